// The least the Linux program's two threads can cost on this machine, doing nothing but
// waking: a stand-in for the sound server signals a "node" thread every graph cycle over
// an eventfd, as PipeWire's driver does; the node thread wakes a "window" thread once per
// finished block over another eventfd, and the window thread sleeps in poll(2) on that and
// a second, idle descriptor, as the program's window thread sleeps on the display and its
// wake-up. No sound, no drawing: what the two threads' CPU shares show is the price of the
// wake-ups the block length and the graph's cycle ask for, a floor under the program's.
//
//   tonvale-wake-floor [seconds, default 20] [block samples...]   (default 70 1000 8800)
//
// The cycle is 128 frames at 48000 Hz, blocks are counted at 22050 Hz. With the rights for
// it the node thread runs SCHED_FIFO like the real node's, else as an ordinary thread.
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr int kCycleFrames = 128;
constexpr int kGraphRate = 48000;
constexpr int kRate = 22050;

double ThreadSeconds(pthread_t t) {
  clockid_t id;
  timespec ts{};
  if (pthread_getcpuclockid(t, &id) != 0 || clock_gettime(id, &ts) != 0) return 0;
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void Signal(int fd) {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(fd, &one, sizeof one);
}

void Take(int fd) {
  uint64_t count = 0;
  [[maybe_unused]] const ssize_t n = read(fd, &count, sizeof count);
}

struct TResult {
  double node = 0, window = 0, wall = 0;
  long cycles = 0, blocks = 0;
  bool realtime = false;
};

TResult Run(int block, double seconds) {
  const int cycleFd = eventfd(0, EFD_CLOEXEC), blockFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  const int idleFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  std::atomic<bool> stop{false};
  std::atomic<long> blocks{0};
  TResult r;

  std::thread window([&] {
    pollfd fds[2] = {{idleFd, POLLIN, 0}, {blockFd, POLLIN, 0}};
    while (!stop.load(std::memory_order_relaxed)) {
      if (poll(fds, 2, 100) > 0 && (fds[1].revents & POLLIN)) Take(blockFd);
    }
  });
  std::thread node([&] {
    sched_param p{};
    p.sched_priority = 20;
    r.realtime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
    int64_t frames = 0;   // at the program's rate, since the start
    long cycle = 0;
    while (!stop.load(std::memory_order_relaxed)) {
      Take(cycleFd);
      ++cycle;
      const int64_t now = cycle * kCycleFrames * kRate / kGraphRate;
      if (now / block != frames / block) {
        blocks.fetch_add(1, std::memory_order_relaxed);
        Signal(blockFd);
      }
      frames = now;
    }
  });

  const double period = static_cast<double>(kCycleFrames) / kGraphRate;
  const double t0 = Now(), n0 = ThreadSeconds(node.native_handle()),
               w0 = ThreadSeconds(window.native_handle());
  timespec due{};
  clock_gettime(CLOCK_MONOTONIC, &due);
  long cycles = 0;
  while (Now() - t0 < seconds) {
    due.tv_nsec += static_cast<long>(period * 1e9);
    if (due.tv_nsec >= 1000000000L) {
      due.tv_nsec -= 1000000000L;
      ++due.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
    Signal(cycleFd);
    ++cycles;
  }
  r.wall = Now() - t0;
  r.node = ThreadSeconds(node.native_handle()) - n0;
  r.window = ThreadSeconds(window.native_handle()) - w0;
  r.cycles = cycles;
  r.blocks = blocks.load();
  stop = true;
  Signal(cycleFd);
  Signal(blockFd);
  node.join();
  window.join();
  close(cycleFd);
  close(blockFd);
  close(idleFd);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 20;
  std::vector<int> blocks;
  for (int i = 2; i < argc; ++i) blocks.push_back(std::atoi(argv[i]));
  if (blocks.empty()) blocks = {70, 1000, 8800};
  std::printf("%8s %9s %8s %9s %10s %10s %11s\n", "samples", "cycles/s", "blocks/s", "node %",
              "window %", "together %", "us a wake");
  for (const int block : blocks) {
    if (block <= 0 || seconds <= 0) return 2;
    const TResult r = Run(block, seconds);
    const double wakes = static_cast<double>(r.cycles + r.blocks);
    std::printf("%8d %9.1f %8.1f %9.2f %10.2f %10.2f %11.1f%s\n", block, r.cycles / r.wall,
                r.blocks / r.wall, 100 * r.node / r.wall, 100 * r.window / r.wall,
                100 * (r.node + r.window) / r.wall, 1e6 * (r.node + r.window) / wakes,
                r.realtime ? "" : "   (node thread not real-time)");
  }
  return 0;
}
