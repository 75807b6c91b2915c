// The certificates HTTPS transfers verify servers against.
#pragma once

#include <curl/curl.h>

// The system's CA bundle plus the certificates of the prefix's ROOT store, as the platform trusts its ROOT
// store. Read for every transfer, so that a certificate imported meanwhile counts at once.
void SetTrustedCertificates(CURL* curl);
