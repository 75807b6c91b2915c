// Whether the build trusts the demo PKI (tests/fixtures/pki): only when its certificate folder,
// TAVRIN_CERT_DIR, is resources/certs. A deployer's build does not, so the tests that need a demo-signed
// voucher judged genuine skip there.
#pragma once

inline constexpr bool kDemoPki = TAVRIN_DEMO_PKI;
inline constexpr char kNeedsDemoPki[] =
    "needs the demo PKI trusted, and this build's certificate folder (TAVRIN_CERT_DIR) is not resources/certs";
