// The prefix's certificate stores for the layer's own users: libcurl's CA list, signature checks,
// and the tool and scripts that seed a prefix.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "x509.h"

namespace layer {

// The certificates of a system store as the current user sees it (HKCU's, then HKLM's).
std::vector<X509Cert> StoreCertificates(const std::wstring& store);
// Every certificate of the prefix's ROOT store as PEM ("" when there is none), for libcurl's CA list.
std::string RootStorePem();
// Adds one certificate (PEM or DER bytes) to a system store of the machine (HKLM) or the user (HKCU),
// replacing an equal one. false with *error when the bytes are no certificate or the write fails.
bool AddCertificateToStore(const std::wstring& store, bool machine, std::string_view pemOrDer, std::string* error);

}  // namespace layer
