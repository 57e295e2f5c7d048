/*
 * Tests the settings store against the real registry, with two scratch subkeys playing the machine
 * root and the user root. The fixture creates both roots, plants or reads raw values behind the
 * store's back, and can take write access away from a key. The tests then follow the store's
 * choice of root: the machine key first, the user key when the machine root refuses, and read-only
 * access when neither can be written. Locked keys have to be unlocked before they are deleted,
 * both in TearDown and between the cases of the read-only test.
 */
#include "backends/win32/RegistrySettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ui/Settings.h"
#include "backends/win32/WinApi.h"

#include <sddl.h>

namespace tv::win {
namespace {

// Each test works in its own key under HKEY_CURRENT_USER; two subkeys of it stand in for
// the machine root and the user root.
class RegistrySettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test name and the process id keep tests, and runs going on at the same time, out of each
    // other's keys.
    FBase = L"Software\\tonvale-tests\\" + std::wstring(info->name(), info->name() + strlen(info->name())) +
            L"-" + std::to_wstring(::GetCurrentProcessId());
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, (FBase + L"\\machine").c_str(), 0, nullptr, 0,
                                KEY_ALL_ACCESS, nullptr, &FMachine, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, (FBase + L"\\user").c_str(), 0, nullptr, 0,
                                KEY_ALL_ACCESS, nullptr, &FUser, nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    // The locked keys get full access back first, while the root handles are still open; otherwise
    // the tree could not be deleted and would stay in the user's registry.
    for (HKEY root : FLocked) SetDacl(root, L"D:P(A;;KA;;;WD)");
    // A handle is still null here if SetUp stopped at a failed assertion.
    if (FMachine) ::RegCloseKey(FMachine);
    if (FUser) ::RegCloseKey(FUser);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, FBase.c_str());
    ::RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\tonvale-tests");   // only when empty
  }
  static uintptr_t U(HKEY k) { return reinterpret_cast<uintptr_t>(k); }
  // The raw value under a root's copy of the settings key, as another program sees it.
  bool RawDword(HKEY root, const wchar_t* name, DWORD& out) {
    // A value longer than four bytes makes the call fail, so false covers a missing value, one of
    // another type and one that is too large.
    DWORD type = 0, size = sizeof(out);
    return ::RegGetValueW(root, kSub, name, RRF_RT_ANY,
                          &type, &out, &size) == ERROR_SUCCESS &&
           type == REG_DWORD;
  }
  // Creates the settings key if needed and stores the bytes under any type, which allows values
  // that the store itself would not write.
  void SetRaw(HKEY root, const wchar_t* name, DWORD type, const void* data, DWORD size) {
    HKEY k;
    ASSERT_EQ(::RegCreateKeyExW(root, kSub, 0, nullptr, 0,
                                KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(::RegSetValueExW(k, name, 0, type, static_cast<const BYTE*>(data), size),
              ERROR_SUCCESS);
    ::RegCloseKey(k);
  }

  // Gives the settings key under `root` a DACL in SDDL; its owner may always change it.
  static void SetDacl(HKEY root, const wchar_t* sddl) {
    HKEY k;
    // Only WRITE_DAC is asked for. The owner is granted that even on a locked key, while asking
    // for write access as well would be refused and the key could not be unlocked.
    ASSERT_EQ(::RegOpenKeyExW(root, kSub, 0, WRITE_DAC, &k), ERROR_SUCCESS);
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr));
    EXPECT_EQ(::RegSetKeySecurity(k, DACL_SECURITY_INFORMATION, sd), ERROR_SUCCESS);
    ::LocalFree(sd);
    ::RegCloseKey(k);
  }
  // Leaves the settings key under `root` readable by everyone and writable by no one, as
  // a locked-down machine or user profile has it.
  void LockDown(HKEY root) {
    // The P flag shuts out inherited entries, so that full access granted on a parent key cannot
    // leak in. What remains is read access for everyone.
    SetDacl(root, L"D:P(A;;KR;;;WD)");
    FLocked.push_back(root);
    HKEY k = nullptr;
    ASSERT_EQ(::RegOpenKeyExW(root, kSub, 0, KEY_READ | KEY_WRITE, &k), ERROR_ACCESS_DENIED)
        << "the registry does not enforce the DACL: nothing below would be tested";
    ASSERT_EQ(::RegOpenKeyExW(root, kSub, 0, KEY_READ, &k), ERROR_SUCCESS);
    ::RegCloseKey(k);
  }

  // Roots whose settings key is locked at the moment. The handles are borrowed; FMachine and FUser
  // own them.
  std::vector<HKEY> FLocked;
  std::wstring FBase;
  HKEY FMachine = nullptr;
  HKEY FUser = nullptr;
  // The same key in two spellings: OpenKey is given the leading backslash, the raw registry calls
  // go without it.
  static constexpr const char* kPath = "\\Software\\Brenix Laboratories\\Murello";
  static constexpr const wchar_t* kSub = L"Software\\Brenix Laboratories\\Murello";
};

TEST_F(RegistrySettingsTest, CreatesTheKeyUnderTheMachineRootAndRoundTripsValues) {
  {
    // This store lives in a scope of its own, so the second one below can only get its values from
    // the registry.
    TRegistrySettings s(U(FMachine), U(FUser));
    ASSERT_TRUE(s.OpenKey(kPath, true));
    EXPECT_EQ(s.OpenRoot(), U(FMachine));
    EXPECT_FALSE(s.ValueExists("Volume"));
    EXPECT_EQ(s.ReadInteger("Volume"), 0);
    s.WriteInteger("Volume", 3200);
    // A negative number shows that the sign survives being stored in 32 bits.
    s.WriteInteger("Delay", -7);
    s.WriteBool("X10", true);
    s.CloseKey();
  }
  TRegistrySettings s(U(FMachine), U(FUser));
  ASSERT_TRUE(s.OpenKey(kPath, false));
  EXPECT_TRUE(s.ValueExists("Volume"));
  EXPECT_EQ(s.ReadInteger("Volume"), 3200);
  EXPECT_EQ(s.ReadInteger("Delay"), -7);
  EXPECT_TRUE(s.ReadBool("X10"));
  DWORD raw = 0;
  ASSERT_TRUE(RawDword(FMachine, L"X10", raw));
  EXPECT_EQ(raw, 1u);
  EXPECT_FALSE(RawDword(FUser, L"Volume", raw)) << "nothing goes to the user root";
}

TEST_F(RegistrySettingsTest, FallsBackToTheUserRootForReadingAndWritingAlike) {
  // A machine root that refuses the key (a handle that opens nothing), as the machine
  // root does for a user without write access there.
  const uintptr_t refusing = 0x7531;
  {
    TRegistrySettings s(refusing, U(FUser));
    ASSERT_TRUE(s.OpenKey(kPath, true));
    EXPECT_EQ(s.OpenRoot(), U(FUser));
    EXPECT_FALSE(s.ValueExists("Delay"));
    s.WriteInteger("Delay", 250);
    s.CloseKey();
    // Closing also forgets which root was in use.
    EXPECT_EQ(s.OpenRoot(), 0u);
  }
  TRegistrySettings again(refusing, U(FUser));
  ASSERT_TRUE(again.OpenKey(kPath, false));
  EXPECT_TRUE(again.ValueExists("Delay")) << "what was written is what is read";
  EXPECT_EQ(again.ReadInteger("Delay"), 250);
  DWORD raw = 0;
  ASSERT_TRUE(RawDword(FUser, L"Delay", raw));
  EXPECT_EQ(raw, 250u);

  // Once the machine key can be had again, it is the one used.
  TRegistrySettings machine(U(FMachine), U(FUser));
  // The machine key does not exist yet, so it is created here and starts out empty. The 250 under
  // the user root is not carried over.
  ASSERT_TRUE(machine.OpenKey(kPath, true));
  EXPECT_EQ(machine.OpenRoot(), U(FMachine));
  EXPECT_FALSE(machine.ValueExists("Delay"));
}

TEST_F(RegistrySettingsTest, ValuesOfAnotherKindCountAsMissingAndAreOverwritten) {
  const wchar_t text[] = L"3200";
  const uint64_t wide = 3200;
  const uint8_t two[2] = {1, 2};
  const uint32_t four = 3200;
  SetRaw(FMachine, L"Volume", REG_SZ, text, sizeof(text));
  SetRaw(FMachine, L"Delay", REG_QWORD, &wide, sizeof(wide));
  SetRaw(FMachine, L"Equalizer", REG_BINARY, two, sizeof(two));
  // This one has the right size for an integer, so only its type can rule it out.
  SetRaw(FMachine, L"X10", REG_BINARY, &four, sizeof(four));
  TRegistrySettings s(U(FMachine), U(FUser));
  ASSERT_TRUE(s.OpenKey(kPath, true));
  for (const char* name : {"Volume", "Delay", "Equalizer", "X10"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(s.ValueExists(name));
    EXPECT_EQ(s.ReadInteger(name), 0);
    // Writing replaces the type along with the data, so the value counts as present afterwards.
    s.WriteInteger(name, 41);
    EXPECT_TRUE(s.ValueExists(name));
    EXPECT_EQ(s.ReadInteger(name), 41);
  }
}

TEST_F(RegistrySettingsTest, WhenNeitherKeyCanBeWrittenStoredValuesAreStillRead) {
  const uintptr_t refusing = 0x7531;   // a machine root without the key, as for a user
  struct Case {
    const char* what;
    bool machineKey;        // the machine root holds a copy of the key (else it refuses)
    uintptr_t expectRoot;
  };
  const Case cases[] = {
      {"both keys read-only: the machine key's values", true, U(FMachine)},
      {"no machine key, the user key read-only: its values", false, U(FUser)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DWORD volume = 1234, delay = 77, userVolume = 999;
    const wchar_t text[] = L"5";
    if (c.machineKey) {
      SetRaw(FMachine, L"Volume", REG_DWORD, &volume, sizeof volume);
      SetRaw(FMachine, L"Delay", REG_DWORD, &delay, sizeof delay);
      SetRaw(FMachine, L"X10", REG_SZ, text, sizeof text);
      // A different volume under the user root shows which key was read: 999 in the result would
      // mean the wrong one.
      SetRaw(FUser, L"Volume", REG_DWORD, &userVolume, sizeof userVolume);
      LockDown(FMachine);
    } else {
      SetRaw(FUser, L"Volume", REG_DWORD, &volume, sizeof volume);
      SetRaw(FUser, L"Delay", REG_DWORD, &delay, sizeof delay);
      SetRaw(FUser, L"X10", REG_SZ, text, sizeof text);
    }
    LockDown(FUser);
    const uintptr_t machine = c.machineKey ? U(FMachine) : refusing;

    // The program's start and close, each over a store of its own.
    TSettingValues seen{};
    {
      TRegistrySettings s(machine, U(FUser));
      ReadSettings(&s, [&](TSettingIndex i, int32_t v) { seen[size_t(i)] = v; });
    }
    // Volume and Delay come from the key. X10 is stored as a string and the remaining values are
    // absent, so those six show their defaults.
    EXPECT_EQ(seen, (TSettingValues{1234, 77, 0, 40, 40, 40, 40, 0}))
        << "stored values, defaults for the missing and the value of another kind";
    {
      TRegistrySettings s(machine, U(FUser));
      // Every value here differs from what was stored or defaulted, so a write that got through
      // would show up below.
      WriteSettings(&s, TSettingValues{1, 2, 1, 3, 4, 5, 6, 1});
    }
    TRegistrySettings s(machine, U(FUser));
    ASSERT_TRUE(s.OpenKey(kPath, false));
    EXPECT_EQ(s.OpenRoot(), c.expectRoot);
    EXPECT_TRUE(s.ReadOnly());
    EXPECT_EQ(s.ReadInteger("Volume"), 1234) << "nothing was written";
    EXPECT_FALSE(s.ValueExists("Equalizer1k"));
    s.CloseKey();
    for (HKEY root : {FMachine, FUser}) {
      DWORD raw = 0;
      EXPECT_FALSE(RawDword(root, L"Equalizer1k", raw));
      // X10 is still the planted string; a DWORD here would mean that the write had replaced it.
      EXPECT_FALSE(RawDword(root, L"X10", raw));
    }

    // The next case plants its values with full access, so the keys are unlocked and removed
    // first.
    for (HKEY root : FLocked) SetDacl(root, L"D:P(A;;KA;;;WD)");
    // The list must be emptied too, or TearDown would try to unlock keys that are gone and fail.
    FLocked.clear();
    for (HKEY root : {FMachine, FUser}) ::RegDeleteTreeW(root, L"Software");
  }
}

TEST_F(RegistrySettingsTest, WithoutAKeyReadsGiveZeroAndWritesAreLost) {
  // With no root to open, the store still accepts every call. The 5 written below is dropped, not
  // kept in memory, so reading gives 0.
  TRegistrySettings s(0, 0);
  EXPECT_FALSE(s.OpenKey(kPath, true));
  EXPECT_FALSE(s.ValueExists("Volume"));
  s.WriteInteger("Volume", 5);
  EXPECT_EQ(s.ReadInteger("Volume"), 0);
  s.CloseKey();

  TRegistrySettings noCreate(U(FMachine), U(FUser));
  EXPECT_FALSE(noCreate.OpenKey(kPath, false)) << "the key does not exist yet";
}

}  // namespace
}  // namespace tv::win
