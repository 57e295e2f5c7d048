// IInstanceGuard over kernel32's global atom table (GlobalFindAtomW, GlobalAddAtomW,
// GlobalDeleteAtom) and a named mutex (CreateMutexW).
#include "backends/win32/AtomGuard.h"

#include "backends/win32/WinText.h"
#include "backends/win32/WinApi.h"

namespace tv::win {

TAtomGuard::TAtomGuard(std::string name) : FName(Widen(name)) {}

TAtomGuard::~TAtomGuard() {
  if (FMutex) ::CloseHandle(FMutex);
}

bool TAtomGuard::IsAlreadyRunning() {
  if (FOwned) return false;
  // The mutex lives in the session's namespace, as the global atom table does.
  const std::wstring mutexName = L"Local\\" + FName + L" instance";
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, mutexName.c_str());
  const DWORD err = ::GetLastError();
  if (mutex && err == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mutex);
    return true;
  }
  if (!mutex) {
    // Present but not ours to open: somebody holds it. Any other failure leaves the
    // decision to the atom alone.
    if (err == ERROR_ACCESS_DENIED) return true;
    if (::GlobalFindAtomW(FName.c_str()) != 0) return true;
  }
  FMutex = mutex;
  // An atom already present here was left by a copy that is gone: keep it as ours.
  if (::GlobalFindAtomW(FName.c_str()) == 0) ::GlobalAddAtomW(FName.c_str());
  FOwned = true;
  return false;
}

void TAtomGuard::Release() {
  if (!FOwned) return;
  if (ATOM atom = ::GlobalFindAtomW(FName.c_str())) ::GlobalDeleteAtom(atom);
  if (FMutex) ::CloseHandle(FMutex);
  FMutex = nullptr;
  FOwned = false;
}

}  // namespace tv::win
