// GlobalAlloc/GlobalLock/GlobalUnlock/GlobalFree of kernel32, forwarded.
#include "backends/win32/WinFixedMemory.h"

#include "backends/win32/WinApi.h"

namespace tv::win {

static_assert(sizeof(tv::HGLOBAL) == sizeof(::HGLOBAL));

tv::HGLOBAL TWinFixedMemory::GlobalAlloc(size_t bytes) {
  return reinterpret_cast<tv::HGLOBAL>(::GlobalAlloc(GMEM_FIXED, bytes));
}

void* TWinFixedMemory::GlobalLock(tv::HGLOBAL h) {
  return h ? ::GlobalLock(reinterpret_cast<::HGLOBAL>(h)) : nullptr;
}

// For fixed memory GlobalUnlock reports FALSE with NO_ERROR: the lock count of a fixed
// block is always zero, so that is success, not a failure.
bool TWinFixedMemory::GlobalUnlock(tv::HGLOBAL h) {
  if (!h) return false;
  ::SetLastError(NO_ERROR);
  return ::GlobalUnlock(reinterpret_cast<::HGLOBAL>(h)) || ::GetLastError() == NO_ERROR;
}

tv::HGLOBAL TWinFixedMemory::GlobalFree(tv::HGLOBAL h) {
  if (!h) return 0;
  return reinterpret_cast<tv::HGLOBAL>(::GlobalFree(reinterpret_cast<::HGLOBAL>(h)));
}

}  // namespace tv::win
