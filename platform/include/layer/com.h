// COM classes of the layer: an area registers a factory for its CLSID; CoCreateInstance calls it.
#pragma once

#include "win/ole.h"

namespace layer {

// Makes a new object and returns its interface iid in *object (with a reference), or an HRESULT error.
using ComFactory = HRESULT (*)(REFIID iid, void** object);
void RegisterComClass(const CLSID& clsid, ComFactory factory);

}  // namespace layer
