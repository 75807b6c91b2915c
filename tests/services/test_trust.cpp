/*
 * Installs the demo centre's CA into the prefix's ROOT store and the code-signing root into its
 * TrustedPublisher store, failing the calling test with the layer's error text when either is
 * refused.
 */
#include "test_trust.h"

#include <gtest/gtest.h>
#include <layer/trust.h>

#include "demo_center.h"
#include "prefix_fixture.h"

void TrustDemoCa() {
  ASSERT_FALSE(tavrin::test::Prefix().empty());  // never the machine's own prefix
  std::string error;
  ASSERT_TRUE(layer::AddCertificateToStore(L"ROOT", true, ReadWholeFile(DemoCenter::Fixtures() + "/pki/demo-ca.pem"),
                                           &error))
      << error;
  // The demo publisher's code-signing root.
  ASSERT_TRUE(layer::AddCertificateToStore(L"TrustedPublisher", true,
                                           ReadWholeFile(DemoCenter::Fixtures() + "/pki/codesign-ca.pem"), &error))
      << error;
}
