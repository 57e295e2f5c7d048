#pragma once
// Fixed memory for capture buffers from the ordinary heap: the allocator of every platform
// but Windows, where global memory takes its place. A block never moves, so a handle is the
// block's address and locking is the identity. Handles are checked against the live set, so
// freeing a handle twice, or one never handed out, fails (returns the handle) instead of
// corrupting the heap, as GlobalFree does.
#include <cstddef>
#include <unordered_set>

#include "audio/WaveAudio.h"

namespace tv {

class THeapFixedMemory final : public IFixedMemory {
 public:
  THeapFixedMemory() = default;
  THeapFixedMemory(const THeapFixedMemory&) = delete;
  THeapFixedMemory& operator=(const THeapFixedMemory&) = delete;
  ~THeapFixedMemory() override;   // frees whatever is still allocated

  HGLOBAL GlobalAlloc(size_t bytes) override;   // 0 when the memory cannot be had
  void* GlobalLock(HGLOBAL h) override;          // nullptr for an unknown handle
  bool GlobalUnlock(HGLOBAL h) override;         // false for an unknown handle
  HGLOBAL GlobalFree(HGLOBAL h) override;        // 0 on success, `h` for an unknown handle

  size_t LiveBlocks() const { return FLive.size(); }

 private:
  std::unordered_set<HGLOBAL> FLive;
};

}  // namespace tv
