// Runs the PulseAudio backend the way the engine does, without a window: sixteen capture
// buffers of N samples, each full buffer written as one playback block and handed back,
// each played block freed. Used to measure the backend's delay on a private sound server
// (tools/latency/measure.sh). Prints what the backend did to hold the delay when it ends.
//
//   tonvale-pulse-loop <block samples> [seconds] [restart every seconds]
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include <sys/resource.h>

#include "backends/pulse/PulseWaveAudio.h"

namespace {

// Sound goes round in a loop of messages: the backend posts one to TQueue for a filled capture
// buffer or a finished playback block, main pumps the queue, and TEngine::Dispatch answers with
// the next calls to the backend. The queue's mutex guards the message list alone; TEngine's
// counters and buffers have no lock because only the pumping thread touches them. Start must come
// before the pumping, and Stop pumps by itself until the outstanding buffers are back, so a
// restart is Stop followed by Start on the same backend.
std::atomic<bool> gStop{false};

// Just enough of a message queue: posted messages, dispatched in order on this thread.
class TQueue final : public tv::IMessageLoop {
 public:
  void Post(tv::IMessageTarget* target, const tv::TMessage& msg) override {
    std::lock_guard<std::mutex> lock(FMutex);
    FQueue.push_back({target, msg});
    FWake.notify_one();
  }
  void ProcessMessages() override {
    for (;;) {
      std::pair<tv::IMessageTarget*, tv::TMessage> item;
      {
        std::lock_guard<std::mutex> lock(FMutex);
        if (FQueue.empty()) return;
        item = FQueue.front();
        FQueue.pop_front();
      }
      // The lock is released by now, so a handler may cause another Post without deadlocking on
      // the mutex. A message posted that way is dispatched before this loop returns.
      item.first->Dispatch(item.second);
    }
  }
  // Waits up to `ms` for a message, then dispatches what is there.
  void Pump(int ms) {
    {
      std::unique_lock<std::mutex> lock(FMutex);
      // The predicate makes the wait return at once if a message is already queued, and ignores
      // spurious wake-ups. The inner scope must end before ProcessMessages, which takes the same
      // mutex.
      FWake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !FQueue.empty(); });
    }
    ProcessMessages();
  }
  void Run() override {}
  void Terminate() override {}
  bool Terminated() const override { return false; }
  void ShowMessage(std::string_view text) override {
    std::fprintf(stderr, "message: %.*s\n", static_cast<int>(text.size()), text.data());
  }
  // Timers do not exist here: the callback is dropped and never runs.
  tv::TTimerId StartTimer(uint32_t, std::function<void()>) override { return 0; }
  void StopTimer(tv::TTimerId) override {}

 private:
  std::mutex FMutex;
  std::condition_variable FWake;
  std::deque<std::pair<tv::IMessageTarget*, tv::TMessage>> FQueue;
};

class TEngine final : public tv::IMessageTarget {
 public:
  // Keeps references only, so the backend and the queue must outlive the engine.
  TEngine(tv::IWaveAudio& audio, TQueue& queue) : FAudio(audio), FQueue(queue) {}

  bool Start(int n) {
    FSize = n;
    tv::WAVEFORMATEX f{tv::WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
    // The callback argument, a window handle in the Windows API, carries the message target's
    // address here. Casting to the base first makes the integer the address of that base.
    const auto self = reinterpret_cast<uintptr_t>(static_cast<tv::IMessageTarget*>(this));
    if (FAudio.waveOutOpen(&FOut, 0, &f, self, 0, tv::CALLBACK_WINDOW) ||
        FAudio.waveInOpen(&FIn, 0, &f, self, 0, tv::CALLBACK_WINDOW)) {
      std::fprintf(stderr, "open failed\n");
      return false;
    }
    FStopping = false;
    // The backend gets pointers into both vectors, so they are sized in full before the loop and
    // must not be resized until Stop has drained them. Samples are 16-bit mono, hence two bytes
    // each: n = 441 gives 882-byte buffers of 20 ms.
    FBuffers.assign(16, std::vector<char>(2 * n));
    FHeaders.assign(16, tv::WAVEHDR{});
    for (int i = 0; i < 16; ++i) {
      FHeaders[i].lpData = FBuffers[i].data();
      FHeaders[i].dwBufferLength = 2 * n;
      FHeaders[i].dwUser = i;
      FAudio.waveInPrepareHeader(FIn, &FHeaders[i], sizeof(tv::WAVEHDR));
      FAudio.waveInAddBuffer(FIn, &FHeaders[i], sizeof(tv::WAVEHDR));
    }
    // Setting the count after queuing the buffers is early enough, as messages are dispatched only
    // by a later Pump.
    FInCount = 16;
    FOutCount = 0;
    return FAudio.waveInStart(FIn) == 0;
  }

  void Stop() {
    FAudio.waveInReset(FIn);
    // Set before the first Pump below, so that Dispatch counts the returned buffers down instead
    // of queuing them again, which would keep FInCount from reaching zero.
    FStopping = true;
    while (FInCount > 0) FQueue.Pump(10);
    FAudio.waveInClose(FIn);
    // Playback is reset only after capture has drained, when no new block can be written and
    // FOutCount can only fall.
    FAudio.waveOutReset(FOut);
    while (FOutCount > 0) FQueue.Pump(10);
    FAudio.waveOutClose(FOut);
  }

  void Dispatch(tv::TMessage& m) override {
    auto* h = reinterpret_cast<tv::WAVEHDR*>(m.LParam);
    if (m.Msg == tv::MM_WIM_DATA) {
      FAudio.waveInUnprepareHeader(FIn, h, sizeof(tv::WAVEHDR));
      if (FStopping) {
        --FInCount;
        return;
      }
      auto* block = new tv::WAVEHDR{};
      // The samples need their own copy because the capture buffer goes straight back to be filled
      // again. The block belongs to the backend until MM_WOM_DONE, where it is freed.
      block->lpData = new char[2 * FSize];
      block->dwBufferLength = 2 * FSize;
      std::memcpy(block->lpData, h->lpData, 2 * FSize);
      FAudio.waveInPrepareHeader(FIn, h, sizeof(tv::WAVEHDR));
      FAudio.waveInAddBuffer(FIn, h, sizeof(tv::WAVEHDR));
      FAudio.waveOutPrepareHeader(FOut, block, sizeof(tv::WAVEHDR));
      if (FAudio.waveOutWrite(FOut, block, sizeof(tv::WAVEHDR)) == 0) ++FOutCount;
    } else if (m.Msg == tv::MM_WOM_DONE) {
      FAudio.waveOutUnprepareHeader(FOut, h, sizeof(tv::WAVEHDR));
      delete[] h->lpData;
      delete h;
      --FOutCount;
    }
  }

 private:
  tv::IWaveAudio& FAudio;
  TQueue& FQueue;
  tv::HWAVEIN FIn = 0;
  tv::HWAVEOUT FOut = 0;
  int FSize = 0;
  // Capture buffers not yet returned for good, and playback blocks accepted but not yet done; Stop
  // waits for each to reach zero.
  int FInCount = 0, FOutCount = 0;
  bool FStopping = false;
  std::vector<std::vector<char>> FBuffers;
  std::vector<tv::WAVEHDR> FHeaders;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <block samples> [seconds] [restart every seconds]\n", argv[0]);
    return 2;
  }
  const int n = std::atoi(argv[1]);
  const double seconds = argc > 2 ? std::atof(argv[2]) : 1e9;
  const double restartEvery = argc > 3 ? std::atof(argv[3]) : 0;
  // The handler only sets a flag, so the loop ends normally and the final figures are still
  // printed.
  std::signal(SIGTERM, [](int) { gStop = true; });
  std::signal(SIGINT, [](int) { gStop = true; });

  // Declared before the backend and the engine, so it is destroyed after both.
  TQueue queue;
  tv::TPulseWaveAudio audio(queue);
  tv::WAVEFORMATEX f{tv::WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
  // The query flag asks only whether the format is supported, so no handle or callback is passed.
  if (audio.waveOutOpen(nullptr, 0, &f, 0, 0, tv::WAVE_FORMAT_QUERY) ||
      audio.waveInOpen(nullptr, 0, &f, 0, 0, tv::WAVE_FORMAT_QUERY)) {
    std::fprintf(stderr, "probe failed\n");
    return 1;
  }
  TEngine engine(audio, queue);
  if (!engine.Start(n)) return 1;
  const auto begin = std::chrono::steady_clock::now();
  auto lastStart = begin;
  // TONVALE_LOOP_EVERY=<seconds> prints the running counters that often, to see when
  // corrections happen (at the start or all along).
  const char* every = std::getenv("TONVALE_LOOP_EVERY");
  const double reportEvery = every ? std::atof(every) : 0;
  auto lastReport = begin;
  while (!gStop) {
    queue.Pump(20);
    const auto now = std::chrono::steady_clock::now();
    if (reportEvery > 0 && std::chrono::duration<double>(now - lastReport).count() >= reportEvery) {
      lastReport = now;
      const tv::TPulseStats s = audio.Stats();
      std::fprintf(stderr, "%6.1f s: dropped %lld rewritten %lld dry %lld corrections %lld underruns %lld\n",
                   std::chrono::duration<double>(now - begin).count(),
                   static_cast<long long>(s.droppedSamples), static_cast<long long>(s.rewrittenSamples),
                   static_cast<long long>(s.drySamples), static_cast<long long>(s.corrections),
                   static_cast<long long>(s.underruns));
    }
    // Tested before the restart, so a run that is over does not restart first.
    if (std::chrono::duration<double>(now - begin).count() >= seconds) break;
    if (restartEvery > 0 && std::chrono::duration<double>(now - lastStart).count() >= restartEvery) {
      engine.Stop();
      if (!engine.Start(n)) return 1;
      // Uses the time taken before Stop, so the restart's own duration counts towards the next
      // interval.
      lastStart = now;
    }
  }
  engine.Stop();
  // The share of one core the loop took, both threads, for the whole run.
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  // User and system time added over all threads of the process: 1.2 s of it in a 60 s run prints
  // as 2.00%.
  const double cpu = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                     static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  std::fprintf(stderr, "cpu %.2f s of %.1f s: %.2f%%\n", cpu, wall, 100 * cpu / wall);
  const tv::TPulseStats s = audio.Stats();
  std::fprintf(stderr,
               "block %d: dropped %lld inserted %lld rewritten %lld dry %lld corrections %lld "
               "drift steps %lld floor %lld queue %lld underruns %lld last lateness %lld\n",
               n, static_cast<long long>(s.droppedSamples), static_cast<long long>(s.insertedSamples),
               static_cast<long long>(s.rewrittenSamples), static_cast<long long>(s.drySamples),
               static_cast<long long>(s.corrections), static_cast<long long>(s.driftSteps),
               static_cast<long long>(s.floorSamples), static_cast<long long>(s.queueSamples),
               static_cast<long long>(s.underruns),
               static_cast<long long>(s.lastLateness));
  std::fprintf(stderr, "sound thread %s\n", s.realtime ? "real-time" : "not real-time");
  std::fprintf(stderr, "capture full to waveOutWrite (ms, up to 1 2 4 6 8 12 more):");
  // Counts print in array order, so the bounds in the heading above must match the backend's
  // buckets.
  for (int64_t c : s.handoverMs) std::fprintf(stderr, " %lld", static_cast<long long>(c));
  std::fprintf(stderr, "; longest %.2f ms; longest gap between write requests %.2f ms, reads %.2f ms\n",
               s.handoverMaxMs, s.writeGapMaxMs, s.readGapMaxMs);
  return 0;
}
