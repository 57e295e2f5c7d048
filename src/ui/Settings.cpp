/*
 * Loads and saves the settings table through an ISettingsStore. ReadSettings hands each row's
 * value to `apply` in index order, writing missing defaults back on the way, and WriteSettings
 * stores a whole set; both close the key they opened.
 */
#include "ui/Settings.h"

namespace tv {

namespace {
int32_t AsStored(const TSettingRow& row, int32_t value) {
  return row.Kind == TSettingKind::Boolean ? (value != 0 ? 1 : 0) : value;
}
}  // namespace

void ReadSettings(ISettingsStore* store, const std::function<void(TSettingIndex, int32_t)>& apply) {
  bool open = store && store->OpenKey(kSettingsKey, true);
  for (int i = 0; i < kSettingCount; ++i) {
    const TSettingRow& row = kSettingRows[size_t(i)];
    int32_t value = row.Default;
    if (open) {
      bool exists = store->ValueExists(row.Name);
      if (!exists) {
        if (row.Kind == TSettingKind::Boolean)
          store->WriteBool(row.Name, row.Default != 0);
        else
          store->WriteInteger(row.Name, row.Default);
        // Asked again because a failed write is silent: reading a value that is still missing
        // would give 0 instead of the row's default.
        exists = store->ValueExists(row.Name);
      }
      if (exists)
        value = row.Kind == TSettingKind::Boolean ? int32_t(store->ReadBool(row.Name)) : store->ReadInteger(row.Name);
    }
    // Runs without a store too, so every setting still gets its default.
    apply(TSettingIndex(i), AsStored(row, value));
  }
  if (open) store->CloseKey();
}

void WriteSettings(ISettingsStore* store, const TSettingValues& values) {
  if (!store || !store->OpenKey(kSettingsKey, true)) return;
  for (int i = 0; i < kSettingCount; ++i) {
    const TSettingRow& row = kSettingRows[size_t(i)];
    if (row.Kind == TSettingKind::Boolean)
      store->WriteBool(row.Name, values[size_t(i)] != 0);
    else
      store->WriteInteger(row.Name, values[size_t(i)]);
  }
  store->CloseKey();
}

}  // namespace tv
