#include "test_trust.h"

#include <gtest/gtest.h>
#include <layer/trust.h>

#include "demo_center.h"

void TrustDemoCa() {
  std::string error;
  ASSERT_TRUE(layer::AddCertificateToStore(L"ROOT", true, ReadWholeFile(DemoCenter::Fixtures() + "/pki/demo-ca.pem"),
                                           &error))
      << error;
}
