// The SDK's folder under Application Support, where the three key/value stores keep their
// database files, and the backup exclusion of those files. Any thread; blocking file calls.
#pragma once

#include <optional>
#include <string>

namespace tvx {

// The folder's path, created when missing; nullopt after an error event.
std::optional<std::string> settingsSupportDirectoryPath();
// Marks the file as excluded from backup; false with the error's text in *error otherwise.
bool settingsExcludeFileFromBackup(const std::string& path, bool errorAsDescription, std::string* error);
// The file URL text of a path, for messages.
std::string settingsFileURLString(const std::string& path);

}  // namespace tvx
