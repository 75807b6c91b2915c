// verify-voucher is a command-line program: the seal library's error boxes become lines on stderr, so the
// program loads no UI kit.
#include <cstdio>

#include "seal_box.h"

void ShowSealErrorBox(const char* text, const char* caption) { std::fprintf(stderr, "%s: %s\n", caption, text); }
