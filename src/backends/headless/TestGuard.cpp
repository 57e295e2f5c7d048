/*
 * Lets the first check take the shared table's single hold and refuses later ones until a release.
 */
#include "backends/headless/TestGuard.h"

namespace tv {

bool TTestGuard::IsAlreadyRunning() {
  FTable.Log.push_back("check");
  if (FTable.Held) return true;
  FTable.Held = true;
  return false;
}

void TTestGuard::Release() {
  FTable.Log.push_back("release");
  FTable.Held = false;
}

}  // namespace tv
