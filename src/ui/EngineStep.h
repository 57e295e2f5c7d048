#pragma once
// One engine step of Tw_Main for the re-entry guards (see ui/EngineState.h): a start, a
// stop, a notice handler, a restart or a volume change holds one while it runs. When the
// outermost step ends, whatever was deferred meanwhile runs.
#include "ui/u_Main.h"

namespace tv {

class TEngineStep {
 public:
  explicit TEngineStep(Tw_Main& w) : FWindow(w) { ++FWindow.FEngine.Depth; }
  ~TEngineStep() {
    if (--FWindow.FEngine.Depth == 0) FWindow.RunDeferredEngineRequests();
  }
  TEngineStep(const TEngineStep&) = delete;
  TEngineStep& operator=(const TEngineStep&) = delete;

 private:
  Tw_Main& FWindow;
};

}  // namespace tv
