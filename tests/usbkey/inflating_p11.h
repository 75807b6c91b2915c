// What the inflating PKCS#11 module of the key tests inflates (its SetInflated), and its two exports.
#pragma once

enum InflatedAnswer {
  kInflateNothing = 0,
  kInflateLabelLength = 1,    // every length query of a label answers an absurd length
  kInflateSlotCount = 2,      // the slot count answers an absurd number
  kInflateObjectCount = 3,    // a search for one object answers an absurd number found
  kInflateEndlessSearch = 4,  // a search never reports its end
};

// extern "C" void SetInflated(int what);
using SetInflatedFn = void (*)(int what);
// extern "C" long OpenInitialisations(): C_Initialize calls through the module not yet finalised.
using OpenInitialisationsFn = long (*)();
