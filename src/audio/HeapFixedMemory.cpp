/*
 * Serves blocks from the heap and records each handle in FLive, which the other calls consult
 * before they use a handle as an address.
 */
#include "audio/HeapFixedMemory.h"

#include <new>

namespace tv {

THeapFixedMemory::~THeapFixedMemory() {
  for (HGLOBAL h : FLive) delete[] reinterpret_cast<char*>(h);
}

HGLOBAL THeapFixedMemory::GlobalAlloc(size_t bytes) {
  char* p = new (std::nothrow) char[bytes == 0 ? 1 : bytes];
  if (!p) return 0;
  const auto h = reinterpret_cast<HGLOBAL>(p);
  try {
    // The insert may itself run out of memory; the block is then released and the caller sees an
    // ordinary 0.
    FLive.insert(h);
  } catch (const std::bad_alloc&) {
    delete[] p;
    return 0;
  }
  return h;
}

void* THeapFixedMemory::GlobalLock(HGLOBAL h) {
  return FLive.count(h) ? reinterpret_cast<void*>(h) : nullptr;
}

bool THeapFixedMemory::GlobalUnlock(HGLOBAL h) { return FLive.count(h) != 0; }

HGLOBAL THeapFixedMemory::GlobalFree(HGLOBAL h) {
  if (FLive.erase(h) == 0) return h;
  delete[] reinterpret_cast<char*>(h);
  return 0;
}

}  // namespace tv
