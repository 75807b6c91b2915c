// The e-seal decoder on any bytes: a decoded record frees cleanly, a failed one is zero.
#include <cstdlib>
#include <cstring>

#include "eseal.h"
#include "quiet_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SESeal seal{};
  if (eseal_stamp_decode(size, &seal, data) != 0) {
    SESeal zero{};
    if (std::memcmp(&seal, &zero, sizeof seal) != 0) std::abort();
  }
  eseal_stamp_free(&seal);
  return 0;
}
