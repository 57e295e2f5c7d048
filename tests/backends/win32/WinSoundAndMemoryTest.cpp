/*
 * Checks two Win32 wrappers: a fixed-memory allocator, whose block is filled to its last byte
 * between lock and free, and the wave calls, whose error codes are compared with winmm's.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "backends/win32/WinFixedMemory.h"
#include "backends/win32/WinWaveAudio.h"

namespace tv::win {
namespace {

TEST(WinFixedMemory, LockedAddressIsWritableAndStableUntilFreed) {
  TWinFixedMemory mem;
  const size_t bytes = 2 * 88000;   // the largest capture block
  const HGLOBAL h = mem.GlobalAlloc(bytes);
  ASSERT_NE(h, 0u);
  auto* p = static_cast<uint8_t*>(mem.GlobalLock(h));
  ASSERT_NE(p, nullptr);
  std::memset(p, 0xA5, bytes);
  EXPECT_EQ(mem.GlobalLock(h), p) << "fixed memory does not move";
  EXPECT_TRUE(mem.GlobalUnlock(h));
  // A fixed block needs no lock to stay in place, so p may still be read after GlobalUnlock, up to
  // GlobalFree.
  EXPECT_EQ(p[bytes - 1], 0xA5);
  EXPECT_EQ(mem.GlobalFree(h), 0u);

  EXPECT_EQ(mem.GlobalAlloc(SIZE_MAX / 2), 0u) << "impossible sizes give no handle";
  EXPECT_EQ(mem.GlobalLock(0), nullptr);
}

// The calls reach winmm and its result codes come back unchanged, whatever devices the
// machine has.
TEST(WinWaveAudio, ForwardsWinmmResults) {
  TWinWaveAudio wave;
  // Mono 16-bit PCM: 2 bytes a frame, so 22050 * 2 = 44100 bytes a second.
  const WAVEFORMATEX fmt{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
  // WAVE_FORMAT_QUERY opens no device, which is why the handle pointer may be null.
  EXPECT_EQ(wave.waveOutOpen(nullptr, 0x7FFF, &fmt, 0, 0, WAVE_FORMAT_QUERY),
            MMSYSERR_BADDEVICEID);
  EXPECT_EQ(wave.waveInOpen(nullptr, 0x7FFF, &fmt, 0, 0, WAVE_FORMAT_QUERY),
            MMSYSERR_BADDEVICEID);
  EXPECT_EQ(wave.waveInClose(0x1234), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(wave.waveOutClose(0x1234), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(wave.waveOutSetVolume(0x1234, 0xFFFFFFFFu), MMSYSERR_INVALHANDLE);
}

}  // namespace
}  // namespace tv::win
