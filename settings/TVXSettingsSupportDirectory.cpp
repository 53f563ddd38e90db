#include "settings/TVXSettingsSupportDirectory.h"

namespace tvx {

// The sandbox's file manager is not wired yet: the stores run in memory.
std::optional<std::string> settingsSupportDirectoryPath() { return std::nullopt; }

bool settingsExcludeFileFromBackup(const std::string&, bool, std::string*) { return true; }

std::string settingsFileURLString(const std::string& path) { return "file://" + path; }

}  // namespace tvx
