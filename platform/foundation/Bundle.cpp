/*
 * Serves the main bundle's info dictionary, the values derived from it and paths to resource
 * files. The dictionary comes from loadMainInfoPlist, from a test, or on first use from the file
 * named by TVX_INFO_PLIST; the directory of a loaded file becomes the bundle path, under which
 * localized dictionaries and resources are sought. State's mutex guards the dictionary and path,
 * and files are read outside the lock.
 */
#include "platform/foundation/Bundle.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Locale.h"

namespace tvx {

struct Bundle::State {
  mutable std::mutex mutex;
  bool loaded = false;
  Value info = Value(Dictionary());
  std::string path;
};

Bundle::Bundle() : state_(std::make_unique<State>()) {}
Bundle::~Bundle() = default;

namespace {

std::optional<Value> readInfoPlist(const std::string& path, ErrorRef* error) {
  auto data = FileManager::defaultManager()->readData(path, error);
  if (!data) return std::nullopt;
  std::string message;
  auto value = parseJSON(data->toString(), &message);
  if (!value || !value->isDictionary()) {
    if (error) {
      *error = Error::withDescription(kCocoaErrorDomain, 3840, "The Info.plist file is not a JSON object: " + path);
    }
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::shared_ptr<Bundle> Bundle::main() {
  // Never destroyed: work still running while the process exits may ask for it.
  static auto* bundle = new std::shared_ptr<Bundle>(std::make_shared<Bundle>());
  return *bundle;
}

bool Bundle::loadMainInfoPlist(const std::string& path, ErrorRef* error) {
  // Parsed before the lock is taken, so a bad file leaves the current dictionary and path
  // untouched.
  auto value = readInfoPlist(path, error);
  if (!value) return false;
  auto& state = *main()->state_;
  std::lock_guard lock(state.mutex);
  state.info = std::move(*value);
  state.path = std::filesystem::path(path).parent_path().string();
  state.loaded = true;
  return true;
}

void Bundle::setMainInfoDictionaryForTesting(Dictionary info, std::string bundlePath) {
  auto& state = *main()->state_;
  std::lock_guard lock(state.mutex);
  state.info = Value(std::move(info));
  if (!bundlePath.empty()) state.path = std::move(bundlePath);
  state.loaded = true;
}

Value Bundle::infoDictionary() const {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->loaded) return state_->info;
  }
  const char* fromEnvironment = std::getenv("TVX_INFO_PLIST");
  auto value = fromEnvironment ? readInfoPlist(fromEnvironment, nullptr) : std::nullopt;
  std::lock_guard lock(state_->mutex);
  // The file was read without the lock, so another thread may have loaded a dictionary meanwhile;
  // that one wins and this read is dropped.
  if (!state_->loaded) {
    if (value) {
      state_->info = std::move(*value);
      state_->path = std::filesystem::path(fromEnvironment).parent_path().string();
    }
    // Set even when the variable is absent or the file unreadable, so later calls return the empty
    // dictionary without trying again.
    state_->loaded = true;
  }
  return state_->info;
}

Value Bundle::objectForInfoDictionaryKey(const std::string& key) const { return infoDictionary()[key]; }

std::string Bundle::bundleIdentifier() const { return objectForInfoDictionaryKey(kBundleIdentifierKey).stringValue(); }
std::string Bundle::shortVersionString() const {
  return objectForInfoDictionaryKey(kBundleShortVersionKey).stringValue();
}
std::string Bundle::buildVersion() const { return objectForInfoDictionaryKey(kBundleVersionKey).stringValue(); }

std::string Bundle::bundlePath() const {
  // Called for its side effect of filling path, and before locking, since it takes the same
  // non-recursive mutex.
  infoDictionary();
  std::lock_guard lock(state_->mutex);
  if (!state_->path.empty()) return state_->path;
  std::error_code ec;
  return std::filesystem::current_path(ec).string();
}

Dictionary Bundle::localizedInfoDictionary() const {
  std::vector<std::string> folders;
  for (const std::string& language : Locale::preferredLanguages()) {
    // Language tags become folder names, so one that could lead outside the bundle is skipped;
    // "pt-BR" adds "pt-BR" and then "pt".
    if (language.empty() || language.find('/') != std::string::npos || language.find("..") != std::string::npos) continue;
    folders.push_back(language);
    auto dash = language.find('-');
    if (dash != std::string::npos && dash > 0) folders.push_back(language.substr(0, dash));
  }
  folders.push_back("Base");
  const std::string root = bundlePath();
  for (const std::string& folder : folders) {
    std::string path = root + "/" + folder + ".lproj/InfoPlist.json";
    if (!FileManager::defaultManager()->fileExistsAtPath(path)) continue;
    auto value = readInfoPlist(path, nullptr);
    // The first folder that has the file decides: if it doesn't parse, the result is empty and
    // later folders aren't tried.
    return value ? value->dictionaryValue() : Dictionary();
  }
  return {};
}

std::optional<std::string> Bundle::pathForResource(const std::string& name, const std::string& extension) const {
  // A slash in either part would let the path name another directory.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos || extension.find('/') != std::string::npos) {
    return std::nullopt;
  }
  std::string path = bundlePath() + "/" + name + (extension.empty() ? "" : "." + extension);
  if (!FileManager::defaultManager()->fileExistsAtPath(path)) return std::nullopt;
  return path;
}

}  // namespace tvx
