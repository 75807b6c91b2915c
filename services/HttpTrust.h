// The certificates HTTPS transfers verify servers against.
#pragma once

#include "CurlLibrary.h"

// The system's CAs (libcurl's CA folder, else its bundle) plus the certificates of the prefix's ROOT store,
// as the platform trusts its ROOT store. The ROOT store is read for every transfer, so that a certificate
// imported meanwhile counts at once; one store of them is shared by the transfers while it stays the same.
void SetTrustedCertificates(const CurlLibrary& lib, CURL* curl);
