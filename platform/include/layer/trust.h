// The prefix's certificate stores for the layer's own users: libcurl's CA list, signature checks,
// and the tool and scripts that seed a prefix.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "../win/types.h"
#include "x509.h"

namespace layer {

// The certificates of a system store as the current user sees it (HKCU's, then HKLM's).
std::vector<X509Cert> StoreCertificates(const std::wstring& store);
// Every certificate of the prefix's ROOT store as PEM ("" when there is none), for libcurl's CA list.
std::string RootStorePem();
// Adds one certificate (PEM or DER bytes) to a system store of the machine (HKLM) or the user (HKCU),
// replacing an equal one. false with *error when the bytes are no certificate or the write fails.
bool AddCertificateToStore(const std::wstring& store, bool machine, std::string_view pemOrDer, std::string* error);

// Code signatures (WinVerifyTrust): a signed file is <content><signature><length><magic>, where
// <signature> is a DER CMS SignedData, detached, over <content>, with the signer's certificate (and any
// intermediates) inside; <length> is its size as 4 bytes little-endian; <magic> is kCodeSignMagic.
inline constexpr std::string_view kCodeSignMagic{"VRNQSIG1", 8};

// content followed by its trailer, signed with the certificate and private key (PEM texts).
// false with *error when the certificate or key is unreadable or they do not belong together.
bool SignCode(std::string_view content, std::string_view certPem, std::string_view keyPem, std::string* signedFile,
              std::string* error);
// WinVerifyTrust's result for the bytes of a file, against the certificates of the "TrustedPublisher"
// store (as the user sees it) at the layer's clock. On success *signerDer (when given) holds the signer's
// certificate.
LONG VerifyCode(std::string_view file, std::vector<BYTE>* signerDer = nullptr);

}  // namespace layer
