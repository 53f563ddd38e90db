// The app's sandbox: a root folder chosen by the host, holding Documents, Library/Application
// Support, Library/Caches, Library/Preferences and tmp. Any thread.
#pragma once

#include <string>

namespace tvx {

class Sandbox {
 public:
  // Makes `path` the sandbox root and creates its standard folders. Until a host calls it,
  // the root is "tvx-sandbox" under the system's temporary directory.
  static void setRoot(const std::string& path);
  static std::string root();

  static std::string documentsPath();
  static std::string libraryPath();
  static std::string applicationSupportPath();
  static std::string cachesPath();
  static std::string preferencesPath();
  static std::string temporaryPath();  // ends without a slash
};

}  // namespace tvx
