/*
 * Keeps two atomic pointers, the settings source and a maker function, and routes reads and pushes
 * through them without a lock. The maker is asked only while the source pointer is null.
 */
#include "foundation/TVXSettingsSeam.h"

#include <atomic>
#include "foundation/TVXSeamRegistry.h"

namespace tvx {

namespace {

constinit std::atomic<SettingsSource*> gSource{nullptr};
constinit std::atomic<SettingsSource* (*)()> gMaker{nullptr};

}  // namespace

void setSettingsSource(SettingsSource* source) { gSource.store(source, std::memory_order_release); }

void clearSettingsSource(const SettingsSource* source) {
  SettingsSource* expected = const_cast<SettingsSource*>(source);
  // Swaps in null only if the installed pointer still equals `source`, so a late clear by an old
  // source leaves its replacement alone.
  gSource.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

void setSettingsSourceMaker(SettingsSource* (*maker)()) { gMaker.store(maker, std::memory_order_release); }

SettingsSource* settingsSource() {
  if (SettingsSource* source = gSource.load(std::memory_order_acquire)) return source;
  auto* maker = gMaker.load(std::memory_order_acquire);
  // The maker's result is not stored here: the maker has to install it itself, or the next call
  // runs it again.
  return maker ? maker() : nullptr;
}

Value settingValueForKey(std::string_view key) {
  const SettingsSource* source = settingsSource();
  return source ? source->typedSetting(key) : Value();
}

void setSettingValueForKey(std::string_view key, Value value) {
  if (SettingsSource* source = settingsSource()) source->pushSetting(key, std::move(value));
}

}  // namespace tvx

namespace {
const bool kSeamProbe = tvx::registerSeamProbe("foundation.settingsSourceMaker", [] {
  return tvx::gMaker.load(std::memory_order_acquire) != nullptr;
});
}  // namespace
