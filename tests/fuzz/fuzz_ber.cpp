// The DER splitter, the BER reader's formats and the SM2 signature value on any bytes.
#include <cstdlib>
#include <vector>

#include "ber_decoder.h"
#include "der.h"
#include "quiet_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<TlvNode> nodes;
  // Every decoder gets the same whole input; the node list and the SM2 output are dropped, so only
  // crashes and sanitizer reports count.
  SplitDerTlv(data, static_cast<uint32_t>(size), nodes);
  std::vector<uint8_t> rs;
  DecodeSm2SignatureDer(static_cast<uint32_t>(size), data, rs);

  BerDecoder* d = BerDecoder::Create(static_cast<int>(size), data);
  // A null decoder means Create refused the bytes, so the Scanf calls never run.
  if (!d) return 0;
  // Each out-pointer starts null so the frees below stay no-ops for any buffer a failing Scanf
  // left unset, since std::free(nullptr) does nothing.
  int* arcs = nullptr;
  int count = 0, value = 0, bitCount = 0, textLength = 0, hexLength = 0, tag = 0, elementLength = 0;
  char boolean = 0, classBits = 0;
  char *bits = nullptr, *text = nullptr, *hex = nullptr;
  uint8_t* element = nullptr;
  d->Scanf("{On}", &arcs, &count);
  d->Scanf("[ibBoI", &value, &boolean, &bits, &bitCount, &text, &textLength, &hex, &hexLength);
  d->Scanf("t$x(e)", &tag, &classBits, &element, &elementLength, &value);
  std::free(arcs);
  std::free(bits);
  std::free(text);
  std::free(hex);
  std::free(element);
  BerDecoder::Free(d);
  return 0;
}
