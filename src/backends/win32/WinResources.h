#pragma once
// The program's pictures from the executable's own resources: the bitmaps that the
// resource script (tonvale.rc) compiles in under the numbers of ui/ResourceIds.h. An
// RT_BITMAP resource is a packed DIB (no file header), which the toolkit's BMP loader
// takes as it is.
#include <cstdint>
#include <span>

namespace tv::win {

// The bytes of bitmap resource `id` of this executable; empty when there is none.
std::span<const uint8_t> BitmapResource(int id);

// Makes BitmapResource the toolkit's resource provider.
void RegisterBitmapResources();

}  // namespace tv::win
