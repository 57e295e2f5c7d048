#pragma once
// The program's pictures compiled into it (every platform but Windows, whose resource
// compiler embeds the same files under the same numbers; see ResourceIds.h).
#include <cstdint>
#include <span>

namespace tv {

// The bytes of the BMP file with this resource number; empty for an unknown number.
std::span<const uint8_t> EmbeddedResource(int id);

// Hands EmbeddedResource to the toolkit as its resource provider, so that bitmaps load
// by number. Call once at start, before the main window is created.
void RegisterEmbeddedResources();

}  // namespace tv
