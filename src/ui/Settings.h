#pragma once
// The eight persisted settings of the main window: their names, kinds, defaults and
// order, and the two passes over a settings store (read at creation, write at close).
//
// Every value is a 32-bit integer; a Boolean is stored as 0 or 1 and read as true when
// it is not 0. The table's order is the order of reading and of writing.
//
// Decisions where the stored data can let the window down:
// - A key that cannot be opened (no access, no storage) gives the defaults, so the window
//   still starts with usable settings; nothing is read or written through it, and the
//   close still completes.
// - A value of another kind counts as missing (the store says so), so its default is
//   written over it and then read back.
// - A default whose write is lost (a key opened without write access) is applied as it
//   is, rather than the 0 that reading a missing value gives: a volume of 0 or a delay of
//   1 step would look like a broken program.
#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "ui/PlatformServices.h"

namespace tv {

inline constexpr std::string_view kSettingsKey = "\\Software\\Brenix Laboratories\\Murello";

enum class TSettingKind { Integer, Boolean };

struct TSettingRow {
  std::string_view Name;
  TSettingKind Kind;
  int32_t Default;
};

enum TSettingIndex { siVolume, siDelay, siEqualizer, siEqualizer1k, siEqualizer2k, siEqualizer3k,
                     siEqualizer4k, siX10, kSettingCount };

// Equalizer3k holds the 4000 Hz band and Equalizer4k the 8000 Hz band: the names count
// the bands, not kilohertz.
inline constexpr std::array<TSettingRow, kSettingCount> kSettingRows = {{
    {"Volume", TSettingKind::Integer, 3200},
    {"Delay", TSettingKind::Integer, 100},
    {"Equalizer", TSettingKind::Boolean, 0},
    {"Equalizer1k", TSettingKind::Integer, 40},
    {"Equalizer2k", TSettingKind::Integer, 40},
    {"Equalizer3k", TSettingKind::Integer, 40},
    {"Equalizer4k", TSettingKind::Integer, 40},
    {"X10", TSettingKind::Boolean, 0},
}};

using TSettingValues = std::array<int32_t, kSettingCount>;

// Opens the key with creation allowed; for each row in order writes the default when the
// value is missing, reads the value and hands it to `apply` (Booleans as 0 or 1); closes
// the key. `store` may be null (no settings service): every row then gets its default.
void ReadSettings(ISettingsStore* store, const std::function<void(TSettingIndex, int32_t)>& apply);

// Opens the key with creation allowed, writes the eight values in order (Booleans as 0
// or 1) and closes the key. Writes nothing when the key cannot be opened or `store` is null.
void WriteSettings(ISettingsStore* store, const TSettingValues& values);

}  // namespace tv
