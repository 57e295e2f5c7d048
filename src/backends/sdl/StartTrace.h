#pragma once
// The moments of the program's start, for measuring how long the window takes to appear
// (scripts/startup-bench.sh). With TONVALE_TRACE_START=1 in the environment each step is
// one line on stderr:
//
//   tonvale start: <ms since main> ms, thread cpu <ms> ms: <step> [<CLOCK_MONOTONIC s>]
//
// with the processor time the calling thread has used so far, and the absolute time so
// that a launcher can measure from its own exec. Without it a step
// costs one test of a flag. Callable from any thread.
namespace tv {

void TraceStart(const char* step);

}  // namespace tv
