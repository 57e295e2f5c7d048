// A thread at normal priority that asks to wake every millisecond and writes down each
// time it woke late, on the steady clock: "stall <seconds when it should have woken>
// <ms late>". Run beside the program, it tells a machine that did not schedule ordinary
// threads in time (as happens on small virtual machines) from a program that was busy.
//
//   tonvale-stall-probe <out file> [threshold ms, default 3]
#include <signal.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace {

volatile sig_atomic_t gStop = 0;
extern "C" void OnStop(int) { gStop = 1; }

double Seconds(const timespec& t) { return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <out file> [threshold ms]\n", argv[0]);
    return 2;
  }
  const double threshold = argc > 2 ? std::atof(argv[2]) : 3.0;
  FILE* out = std::fopen(argv[1], "w");
  if (!out) return 1;
  struct sigaction sa{};
  sa.sa_handler = OnStop;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  timespec due{};
  clock_gettime(CLOCK_MONOTONIC, &due);
  while (!gStop) {
    due.tv_nsec += 1000000;
    if (due.tv_nsec >= 1000000000) {
      due.tv_nsec -= 1000000000;
      ++due.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double lateMs = (Seconds(now) - Seconds(due)) * 1000.0;
    if (lateMs > threshold) {
      std::fprintf(out, "stall %.4f %.2f\n", Seconds(due), lateMs);
      std::fflush(out);
    }
    if (lateMs > 1.0) due = now;   // after a stall, go on from now rather than catch up
  }
  std::fclose(out);
  return 0;
}
