// The settings passes over the in-memory store: defaults for a new key, one missing value,
// values of another kind, a key that cannot be opened, writes that are lost.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backends/headless/MemorySettings.h"
#include "ui/Settings.h"

namespace tv {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Runs the read and write passes against a TMemorySettings that each test owns, then checks both
// the values handed out and the store's text log. Reads go through ReadAll, which wraps the data
// in a fresh store and collects the callback's values by index. Because the data outlives that
// store, a test can seed Keys or failure flags beforehand and inspect Log and Find afterwards.
const std::string kKey(kSettingsKey);

TSettingValues ReadAll(TMemorySettings& data) {
  TSettingValues got{};
  // Marks each slot as unreported; zero would not do, since Equalizer and X10 default to 0 and a
  // skipped callback would pass unnoticed.
  got.fill(-999);
  std::vector<int> order;
  TMemorySettingsStore store(data);
  ReadSettings(&store, [&](TSettingIndex i, int32_t v) {
    got[size_t(i)] = v;
    order.push_back(i);
  });
  // Holds for every caller, so even a failed open must report all eight indices once, in order.
  EXPECT_THAT(order, ElementsAre(0, 1, 2, 3, 4, 5, 6, 7));
  return got;
}

TEST(Settings, NewKeyGetsEveryDefaultWrittenThenReadInTableOrder) {
  TMemorySettings data;
  TSettingValues got = ReadAll(data);
  EXPECT_EQ(got, (TSettingValues{3200, 100, 0, 40, 40, 40, 40, 0}));
  // Each row: test, write the default, read back; one open with creation, one close.
  std::vector<std::string> expected{"open " + kKey + " create"};
  // Four entries per row, so eight rows plus the open and the close make 34 log lines.
  for (const auto& row : kSettingRows) {
    std::string n(row.Name);
    expected.insert(expected.end(), {"exists " + n, "write " + n + "=" + std::to_string(row.Default),
                                     "exists " + n, "read " + n});
  }
  expected.push_back("close");
  EXPECT_THAT(data.Log, ElementsAreArray(expected));
  ASSERT_NE(data.Find(kKey, "Equalizer4k"), nullptr);
  EXPECT_EQ(*data.Find(kKey, "Volume"), 3200);
}

TEST(Settings, OnlyTheMissingValueIsWritten) {
  TMemorySettings data;
  // Equalizer2k is the one name left out, and Equalizer holds 7 to show a stored nonzero boolean
  // read as 1.
  data.Keys[kKey] = {{"Volume", {true, 777}}, {"Delay", {true, 5}},     {"Equalizer", {true, 7}},
                     {"Equalizer1k", {true, 0}}, {"Equalizer3k", {true, 80}}, {"Equalizer4k", {true, 200}},
                     {"X10", {true, 1}}};
  TSettingValues got = ReadAll(data);
  // Booleans come out as 0 or 1; range clamping is the sliders' business, not the store's.
  EXPECT_EQ(got, (TSettingValues{777, 5, 1, 0, 40, 80, 200, 1}));
  EXPECT_THAT(data.LogOf("write"), ElementsAre("write Equalizer2k=40"));
}

TEST(Settings, ValueOfAnotherKindIsReplacedByItsDefault) {
  TMemorySettings data;
  // False marks the value as not a number. Its 0 differs from the default of 100, so a result of
  // 100 proves it was replaced.
  data.Keys[kKey]["Delay"] = {false, 0};
  TSettingValues got = ReadAll(data);
  EXPECT_EQ(got[siDelay], 100);
  ASSERT_NE(data.Find(kKey, "Delay"), nullptr);
  EXPECT_EQ(*data.Find(kKey, "Delay"), 100);
}

TEST(Settings, UnopenableKeyOrLostWritesStillGiveUsableDefaults) {
  for (bool failOpen : {true, false}) {
    SCOPED_TRACE(failOpen ? "key cannot be opened" : "writes are lost");
    TMemorySettings data;
    data.FailOpen = failOpen;
    // The key opens here but the write leaves nothing behind, so the default must come from the
    // table row, not from a read back.
    data.FailWrites = !failOpen;
    EXPECT_EQ(ReadAll(data), (TSettingValues{3200, 100, 0, 40, 40, 40, 40, 0}));
    EXPECT_EQ(data.Find(kKey, "Volume"), nullptr);
    EXPECT_TRUE(data.LogOf("read").empty());
  }
  // No settings service at all behaves the same.
  int calls = 0;
  ReadSettings(nullptr, [&](TSettingIndex i, int32_t v) {
    EXPECT_EQ(v, kSettingRows[size_t(i)].Default);
    ++calls;
  });
  EXPECT_EQ(calls, kSettingCount);
}

TEST(Settings, WriteStoresEveryValueInOrderAndCommitsOnClose) {
  TMemorySettings data;
  TMemorySettingsStore store(data);
  // The booleans 5 and -3 are both stored as 1, while the numbers pass unchanged.
  WriteSettings(&store, {65535, 880, 5, 0, 1, 79, 80, -3});
  EXPECT_THAT(data.Log, ElementsAre("open " + kKey + " create", "write Volume=65535", "write Delay=880",
                                    "write Equalizer=1", "write Equalizer1k=0", "write Equalizer2k=1",
                                    "write Equalizer3k=79", "write Equalizer4k=80", "write X10=1", "close"));
  ASSERT_NE(data.Find(kKey, "X10"), nullptr);
  EXPECT_EQ(*data.Find(kKey, "X10"), 1);
  EXPECT_EQ(*data.Find(kKey, "Equalizer"), 1);
  EXPECT_EQ(*data.Find(kKey, "Volume"), 65535);

  TMemorySettings closed;
  closed.FailOpen = true;
  TMemorySettingsStore s2(closed);
  WriteSettings(&s2, {1, 2, 0, 3, 4, 5, 6, 0});
  // After a failed open, neither a write nor a close may follow.
  EXPECT_THAT(closed.Log, ElementsAre("open " + kKey + " create"));
}

}  // namespace
}  // namespace tv
