#include "backends/win32/RegistrySettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "backends/win32/WinApi.h"

namespace tv::win {
namespace {

// Each test works in its own key under HKEY_CURRENT_USER; two subkeys of it stand in for
// the machine root and the user root.
class RegistrySettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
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
    if (FMachine) ::RegCloseKey(FMachine);
    if (FUser) ::RegCloseKey(FUser);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, FBase.c_str());
    ::RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\tonvale-tests");   // only when empty
  }
  static uintptr_t U(HKEY k) { return reinterpret_cast<uintptr_t>(k); }
  // The raw value under a root's copy of the settings key, as another program sees it.
  bool RawDword(HKEY root, const wchar_t* name, DWORD& out) {
    DWORD type = 0, size = sizeof(out);
    return ::RegGetValueW(root, L"Software\\Brenix Laboratories\\Murello", name, RRF_RT_ANY,
                          &type, &out, &size) == ERROR_SUCCESS &&
           type == REG_DWORD;
  }
  void SetRaw(HKEY root, const wchar_t* name, DWORD type, const void* data, DWORD size) {
    HKEY k;
    ASSERT_EQ(::RegCreateKeyExW(root, L"Software\\Brenix Laboratories\\Murello", 0, nullptr, 0,
                                KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(::RegSetValueExW(k, name, 0, type, static_cast<const BYTE*>(data), size),
              ERROR_SUCCESS);
    ::RegCloseKey(k);
  }

  std::wstring FBase;
  HKEY FMachine = nullptr;
  HKEY FUser = nullptr;
  static constexpr const char* kPath = "\\Software\\Brenix Laboratories\\Murello";
};

TEST_F(RegistrySettingsTest, CreatesTheKeyUnderTheMachineRootAndRoundTripsValues) {
  {
    TRegistrySettings s(U(FMachine), U(FUser));
    ASSERT_TRUE(s.OpenKey(kPath, true));
    EXPECT_EQ(s.OpenRoot(), U(FMachine));
    EXPECT_FALSE(s.ValueExists("Volume"));
    EXPECT_EQ(s.ReadInteger("Volume"), 0);
    s.WriteInteger("Volume", 3200);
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
  SetRaw(FMachine, L"X10", REG_BINARY, &four, sizeof(four));
  TRegistrySettings s(U(FMachine), U(FUser));
  ASSERT_TRUE(s.OpenKey(kPath, true));
  for (const char* name : {"Volume", "Delay", "Equalizer", "X10"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(s.ValueExists(name));
    EXPECT_EQ(s.ReadInteger(name), 0);
    s.WriteInteger(name, 41);
    EXPECT_TRUE(s.ValueExists(name));
    EXPECT_EQ(s.ReadInteger(name), 41);
  }
}

TEST_F(RegistrySettingsTest, WithoutAKeyReadsGiveZeroAndWritesAreLost) {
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
