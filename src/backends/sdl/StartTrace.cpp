// TONVALE_TRACE_START: clock_gettime(CLOCK_MONOTONIC) and one fprintf per step.
#include "backends/sdl/StartTrace.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tv {

namespace {

double Seconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double Now() { return Seconds(CLOCK_MONOTONIC); }

struct TTrace {
  bool On = false;
  double Origin = 0;
  TTrace() {
    const char* v = std::getenv("TONVALE_TRACE_START");
    On = v && *v && std::strcmp(v, "0") != 0;
    Origin = Now();
  }
};

}  // namespace

void TraceStart(const char* step) {
  // Made by the first step, main's own: the origin of the milliseconds.
  static const TTrace trace;
  if (!trace.On) return;
  const double now = Now();
  // The calling thread's processor time tells work from waiting (and from a busy machine).
  std::fprintf(stderr, "tonvale start: %8.3f ms, thread cpu %7.3f ms: %s [%.6f]\n",
               (now - trace.Origin) * 1000.0, Seconds(CLOCK_THREAD_CPUTIME_ID) * 1000.0, step, now);
}

}  // namespace tv
