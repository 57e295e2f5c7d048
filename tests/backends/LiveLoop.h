#pragma once
// What the live tests of the sound backends share: a queue dispatching posted notices on
// the test's thread as the window's would, and the engine's road for each block.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "audio/WaveAudio.h"
#include "toolkit/MessageLoop.h"

namespace tv::live {

constexpr uint32_t kRate = 22050;

// Posted messages, dispatched in order on the test's thread, as the window would.
class TQueue final : public IMessageLoop {
 public:
  void Post(IMessageTarget* target, const TMessage& msg) override {
    std::lock_guard<std::mutex> lock(FMutex);
    FQueue.push_back({target, msg});
    FWake.notify_one();
  }
  void ProcessMessages() override {
    for (;;) {
      std::pair<IMessageTarget*, TMessage> item;
      {
        std::lock_guard<std::mutex> lock(FMutex);
        if (FQueue.empty()) return;
        item = FQueue.front();
        FQueue.pop_front();
      }
      item.first->Dispatch(item.second);
    }
  }
  void PumpFor(std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) {
      {
        std::unique_lock<std::mutex> lock(FMutex);
        FWake.wait_until(lock, until, [&] { return !FQueue.empty(); });
      }
      ProcessMessages();
    }
  }
  template <class Pred>
  bool PumpUntil(Pred done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= until) return false;
      PumpFor(std::chrono::milliseconds(5));
    }
    return true;
  }
  void Run() override {}
  void Terminate() override {}
  bool Terminated() const override { return false; }
  void ShowMessage(std::string_view) override {}
  TTimerId StartTimer(uint32_t, std::function<void()>) override { return 0; }
  void StopTimer(TTimerId) override {}

 private:
  std::mutex FMutex;
  std::condition_variable FWake;
  std::deque<std::pair<IMessageTarget*, TMessage>> FQueue;
};

inline uintptr_t TargetOf(IMessageTarget* t) { return reinterpret_cast<uintptr_t>(t); }

// The engine's road for each block: sixteen capture buffers, each full one copied into a
// fresh playback block and handed back; played blocks freed. Checks the notice order.
class TLoopEngine final : public IMessageTarget {
 public:
  TLoopEngine(IWaveAudio& audio, TQueue& queue) : FAudio(audio), FQueue(queue) {}

  void Start(int n) {
    const WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, kRate, 2 * kRate, 2, 16, 0};
    ASSERT_EQ(FAudio.waveOutOpen(&FOut, 0, &f, TargetOf(this), 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    ASSERT_EQ(FAudio.waveInOpen(&FIn, 0, &f, TargetOf(this), 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    FSize = n;
    FBuffers.assign(16, std::vector<char>(2 * static_cast<size_t>(n)));
    FHeaders.assign(16, WAVEHDR{});
    for (uintptr_t i = 0; i < 16; ++i) {
      FHeaders[i].lpData = FBuffers[i].data();
      FHeaders[i].dwBufferLength = 2 * static_cast<uint32_t>(n);
      FHeaders[i].dwUser = i;
      ASSERT_EQ(FAudio.waveInPrepareHeader(FIn, &FHeaders[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
      ASSERT_EQ(FAudio.waveInAddBuffer(FIn, &FHeaders[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    FInCount = 16;
    ASSERT_EQ(FAudio.waveInStart(FIn), MMSYSERR_NOERROR);
  }

  // Both resets must give back every header; a stop that waits longer has lost one.
  void Stop() {
    EXPECT_EQ(FAudio.waveInReset(FIn), MMSYSERR_NOERROR);
    FStopping = true;
    EXPECT_TRUE(FQueue.PumpUntil([&] { return FInCount == 0; }, std::chrono::seconds(5)));
    EXPECT_EQ(FAudio.waveInClose(FIn), MMSYSERR_NOERROR);
    EXPECT_EQ(FAudio.waveOutReset(FOut), MMSYSERR_NOERROR);
    EXPECT_TRUE(FQueue.PumpUntil([&] { return FOutCount == 0; }, std::chrono::seconds(5)));
    EXPECT_EQ(FAudio.waveOutClose(FOut), MMSYSERR_NOERROR);
  }

  void Dispatch(TMessage& m) override {
    auto* h = reinterpret_cast<WAVEHDR*>(m.LParam);
    if (m.Msg == MM_WIM_DATA) {
      EXPECT_EQ(h->dwUser, FNextIn % 16) << "capture buffers out of order";
      ++FNextIn;
      FAudio.waveInUnprepareHeader(FIn, h, sizeof(WAVEHDR));
      if (FStopping) {
        --FInCount;
        return;
      }
      EXPECT_EQ(h->dwBytesRecorded, h->dwBufferLength);
      auto* block = new WAVEHDR{};
      block->lpData = new char[2 * static_cast<size_t>(FSize)];
      block->dwBufferLength = 2 * static_cast<uint32_t>(FSize);
      block->dwUser = FWritten++;
      std::memcpy(block->lpData, h->lpData, block->dwBufferLength);
      const auto* got = reinterpret_cast<const int16_t*>(h->lpData);
      if (std::any_of(got, got + FSize, [](int16_t v) { return v != 0; })) ++FHeard;
      if (FSeed != 0 && FWritten == 1)
        std::fill_n(reinterpret_cast<int16_t*>(block->lpData), FSize, FSeed);
      FAudio.waveInPrepareHeader(FIn, h, sizeof(WAVEHDR));
      FAudio.waveInAddBuffer(FIn, h, sizeof(WAVEHDR));
      FAudio.waveOutPrepareHeader(FOut, block, sizeof(WAVEHDR));
      EXPECT_EQ(FAudio.waveOutWrite(FOut, block, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
      ++FOutCount;
    } else if (m.Msg == MM_WOM_DONE) {
      EXPECT_EQ(h->dwUser, FNextDone) << "played blocks out of order";
      ++FNextDone;
      EXPECT_EQ(FAudio.waveOutUnprepareHeader(FOut, h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
      delete[] h->lpData;
      delete h;
      --FOutCount;
    }
  }

  // The first block played is this value throughout instead of what was captured.
  void Seed(int16_t value) { FSeed = value; }
  uintptr_t Written() const { return FWritten; }
  // Capture buffers that held anything but silence.
  uintptr_t Heard() const { return FHeard; }
  int Outstanding() const { return FOutCount; }

 private:
  IWaveAudio& FAudio;
  TQueue& FQueue;
  HWAVEIN FIn = 0;
  HWAVEOUT FOut = 0;
  int FSize = 0;
  int FInCount = 0, FOutCount = 0;
  bool FStopping = false;
  uintptr_t FNextIn = 0, FNextDone = 0, FWritten = 0, FHeard = 0;
  int16_t FSeed = 0;
  std::vector<std::vector<char>> FBuffers;
  std::vector<WAVEHDR> FHeaders;
};

// Whether `name` is an executable on PATH.
inline bool HaveProgram(const char* name) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "";
  size_t at = 0;
  while (at <= p.size()) {
    const size_t end = std::min(p.find(':', at), p.size());
    const std::filesystem::path f = std::filesystem::path(p.substr(at, end - at)) / name;
    if (!p.substr(at, end - at).empty() && access(f.c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

// Ends the private server a test started (`pid`, 0 once ended) and removes its folder.
inline void EndServer(pid_t& pid, const std::filesystem::path& dir) {
  if (pid > 0) {
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = 0;
  }
  if (!dir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
}

}  // namespace tv::live
