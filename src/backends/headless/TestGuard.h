#pragma once
// The single-instance guard of the tests: one shared table stands for the system's,
// so two guards made over it behave as two copies of the program.
#include <string>
#include <vector>

#include "ui/PlatformServices.h"

namespace tv {

struct TTestGuardTable {
  bool Held = false;
  std::vector<std::string> Log;   // "check", "release"
};

class TTestGuard : public IInstanceGuard {
 public:
  explicit TTestGuard(TTestGuardTable& table) : FTable(table) {}
  bool IsAlreadyRunning() override;
  void Release() override;

 private:
  TTestGuardTable& FTable;
};

}  // namespace tv
