// The test's prefix (tests/support) trusts the demo centre's CA in the machine's ROOT store and the demo
// publisher's code-signing root in its TrustedPublisher store.
#pragma once

// Adds tests/fixtures/center/pki/demo-ca.pem to the ROOT store and codesign-ca.pem to TrustedPublisher.
void TrustDemoCa();
