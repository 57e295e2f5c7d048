#pragma once
// Capture-buffer memory from the Windows global heap: GlobalAlloc(GMEM_FIXED), whose
// locked address is the handle itself and stays put until GlobalFree.
#include "audio/WaveAudio.h"

namespace tv::win {

class TWinFixedMemory final : public IFixedMemory {
 public:
  HGLOBAL GlobalAlloc(size_t bytes) override;
  void* GlobalLock(HGLOBAL h) override;
  bool GlobalUnlock(HGLOBAL h) override;
  HGLOBAL GlobalFree(HGLOBAL h) override;
};

}  // namespace tv::win
