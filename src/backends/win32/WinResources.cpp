// The toolkit's resource provider over kernel32's FindResourceW, LoadResource,
// LockResource and SizeofResource (RT_BITMAP).
#include "backends/win32/WinResources.h"

#include "toolkit/Bitmap.h"
#include "backends/win32/WinApi.h"

namespace tv::win {

std::span<const uint8_t> BitmapResource(int id) {
  if (id <= 0 || id > 0xFFFF) return {};
  HMODULE module = ::GetModuleHandleW(nullptr);
  HRSRC info = ::FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(2) /* RT_BITMAP */);
  if (!info) return {};
  HGLOBAL data = ::LoadResource(module, info);
  const DWORD size = ::SizeofResource(module, info);
  const void* bytes = data ? ::LockResource(data) : nullptr;
  if (!bytes || size == 0) return {};
  // Resources stay mapped for the life of the module.
  return {static_cast<const uint8_t*>(bytes), size_t(size)};
}

void RegisterBitmapResources() { SetResourceProvider(&BitmapResource); }

}  // namespace tv::win
