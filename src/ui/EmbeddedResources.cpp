/*
 * Installs the compiled-in picture lookup as the toolkit's resource provider.
 */
#include "ui/EmbeddedResources.h"

#include "toolkit/Bitmap.h"

namespace tv {

void RegisterEmbeddedResources() { SetResourceProvider(&EmbeddedResource); }

}  // namespace tv
