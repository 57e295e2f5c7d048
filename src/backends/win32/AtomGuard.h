#pragma once
// The single-instance guard: the global atom of the given name, as other tools look for
// it, plus a named mutex held by the running copy. The mutex decides: CreateMutexW
// creating it or finding it is one atomic step, and it vanishes with the last process
// holding it, so a copy that crashed or was killed loses the guard. An atom found without
// a living mutex holder is stale (left by such a copy) and is taken over instead of
// locking every later start out.
#include <string>

#include "ui/PlatformServices.h"

namespace tv::win {

class TAtomGuard final : public IInstanceGuard {
 public:
  explicit TAtomGuard(std::string name);
  ~TAtomGuard() override;

  bool IsAlreadyRunning() override;
  // Removes the atom and lets the mutex go; only a guard that was won releases anything.
  void Release() override;

 private:
  std::wstring FName;
  void* FMutex = nullptr;
  bool FOwned = false;
};

}  // namespace tv::win
