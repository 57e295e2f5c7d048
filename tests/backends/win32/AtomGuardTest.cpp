/*
 * Checks a guard that lets one copy of the program hold a named global atom, with real atoms and a
 * real second process. Each outcome is read in two ways: from IsAlreadyRunning on the guard, and
 * by looking the atom up by name. The last two tests are a pair. DiesWithItsProcess starts this
 * same executable filtered to ChildHolder, hands it the name in an environment variable and steers
 * it through two named events, first ready, then die.
 */
#include "backends/win32/AtomGuard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "backends/win32/WinApi.h"

namespace tv::win {
namespace {

// A name of this test run's own, so a running copy of the program is not disturbed.
std::string GuardName(const char* what) {
  return std::string("tonvale guard test ") + what + " " + std::to_string(::GetCurrentProcessId());
}

// Looking a global atom up does not raise its reference count, so this check leaves the state
// under test unchanged. The name is widened char by char, which holds for ASCII names only.
bool AtomPresent(const std::string& name) {
  const std::wstring w(name.begin(), name.end());
  return ::GlobalFindAtomW(w.c_str()) != 0;
}

TEST(AtomGuard, OneHolderAtATimeAndTheAtomLivesWithTheHolder) {
  const std::string name = GuardName("basic");
  TAtomGuard first(name);
  EXPECT_FALSE(first.IsAlreadyRunning());
  EXPECT_TRUE(AtomPresent(name));

  TAtomGuard second(name);
  EXPECT_TRUE(second.IsAlreadyRunning());
  second.Release();   // the loser releases nothing
  EXPECT_TRUE(AtomPresent(name));

  first.Release();
  EXPECT_FALSE(AtomPresent(name));
  TAtomGuard third(name);
  EXPECT_FALSE(third.IsAlreadyRunning());
  third.Release();
  EXPECT_FALSE(AtomPresent(name));
}

TEST(AtomGuard, AnAtomWithoutALivingHolderIsTakenOver) {
  const std::string name = GuardName("stale");
  const std::wstring w(name.begin(), name.end());
  // This leaves a count of one on the atom. An atom goes only when its count is back at zero, so a
  // takeover that left an extra count behind would fail the last check.
  ATOM left = ::GlobalAddAtomW(w.c_str());   // as a copy that crashed leaves it
  ASSERT_NE(left, 0);
  TAtomGuard guard(name);
  EXPECT_FALSE(guard.IsAlreadyRunning());
  guard.Release();
  EXPECT_FALSE(AtomPresent(name)) << "the taken-over atom is removed once, like our own";
}

// Run in a child process by the test below: take the guard, say so, and die without
// releasing it when told.
TEST(AtomGuard, ChildHolder) {
  const char* name = std::getenv("TONVALE_GUARD_CHILD");
  if (!name) GTEST_SKIP() << "only run as the child of DiesWithItsProcess";
  TAtomGuard guard(name);
  ASSERT_FALSE(guard.IsAlreadyRunning());
  HANDLE ready = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, L"tonvale guard test ready");
  HANDLE die = ::OpenEventW(SYNCHRONIZE, FALSE, L"tonvale guard test die");
  ASSERT_TRUE(ready && die);
  ::SetEvent(ready);
  ::WaitForSingleObject(die, 30000);
  ::TerminateProcess(::GetCurrentProcess(), 9);
}

TEST(AtomGuard, DiesWithItsProcess) {
  const std::string name = GuardName("process");
  // Both events must exist before the child starts, because the child only opens them.
  HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, L"tonvale guard test ready");
  HANDLE die = ::CreateEventW(nullptr, TRUE, FALSE, L"tonvale guard test die");
  ASSERT_TRUE(ready && die);

  wchar_t exe[MAX_PATH];
  ASSERT_GT(::GetModuleFileNameW(nullptr, exe, MAX_PATH), 0u);
  std::wstring cmd = L"\"" + std::wstring(exe) + L"\" --gtest_filter=AtomGuard.ChildHolder";
  const std::wstring wname(name.begin(), name.end());
  // The child inherits this environment. The variable is cleared right after the start, so that
  // ChildHolder still skips itself in the parent.
  ASSERT_TRUE(::SetEnvironmentVariableW(L"TONVALE_GUARD_CHILD", wname.c_str()));
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  const BOOL started = ::CreateProcessW(exe, cmd.data(), nullptr, nullptr, FALSE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
  ::SetEnvironmentVariableW(L"TONVALE_GUARD_CHILD", nullptr);
  ASSERT_TRUE(started);
  ASSERT_EQ(::WaitForSingleObject(ready, 30000), WAIT_OBJECT_0) << "the child did not start";

  {
    TAtomGuard guard(name);
    EXPECT_TRUE(guard.IsAlreadyRunning()) << "the child holds the guard";
  }
  ::SetEvent(die);
  // A process handle is signalled once the process has ended, so the checks below cannot meet a
  // child that is still alive.
  ASSERT_EQ(::WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0);
  EXPECT_TRUE(AtomPresent(name)) << "the child died without removing its atom";

  TAtomGuard guard(name);
  EXPECT_FALSE(guard.IsAlreadyRunning()) << "a dead holder's guard is taken over";
  guard.Release();
  EXPECT_FALSE(AtomPresent(name));

  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  ::CloseHandle(ready);
  ::CloseHandle(die);
}

}  // namespace
}  // namespace tv::win
