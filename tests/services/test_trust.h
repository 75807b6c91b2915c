// The test's prefix (tests/support) trusts the demo centre's CA in the machine's ROOT store.
#pragma once

// Adds tests/fixtures/center/pki/demo-ca.pem to the ROOT store of the current test's prefix.
void TrustDemoCa();
