/*
 * Hands out the folder paths of one process-wide sandbox root. Each getter goes through
 * currentRoot(), which under the mutex picks a default root if none is set and has the folders
 * created once; setRoot() swaps the root and creates its folders at once. Strings handed out
 * earlier keep the old root.
 */
#include "platform/foundation/Sandbox.h"

#include <filesystem>
#include <mutex>

namespace tvx {

namespace {

std::mutex gSandboxMutex;
std::string gRoot;
bool gLaidOut = false;

void layOut(const std::string& root) {
  std::error_code ec;
  // create_directories() also makes parents, so "Library" needs no entry of its own.
  for (const char* sub : {"Documents", "Library/Application Support", "Library/Caches", "Library/Preferences", "tmp"}) {
    std::filesystem::create_directories(std::filesystem::path(root) / sub, ec);
  }
}

std::string currentRoot() {
  std::lock_guard lock(gSandboxMutex);
  if (gRoot.empty()) {
    std::error_code ec;
    gRoot = (std::filesystem::temp_directory_path(ec) / "tvx-sandbox").string();
  }
  if (!gLaidOut) {
    layOut(gRoot);
    gLaidOut = true;
  }
  return gRoot;
}

}  // namespace

void Sandbox::setRoot(const std::string& path) {
  // The getters append "/...", so trailing slashes go: "/a/b//" becomes "/a/b".
  std::string root = path;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  std::lock_guard lock(gSandboxMutex);
  gRoot = root;
  layOut(gRoot);
  gLaidOut = true;
}

std::string Sandbox::root() { return currentRoot(); }
std::string Sandbox::documentsPath() { return currentRoot() + "/Documents"; }
std::string Sandbox::libraryPath() { return currentRoot() + "/Library"; }
std::string Sandbox::applicationSupportPath() { return currentRoot() + "/Library/Application Support"; }
std::string Sandbox::cachesPath() { return currentRoot() + "/Library/Caches"; }
std::string Sandbox::preferencesPath() { return currentRoot() + "/Library/Preferences"; }
std::string Sandbox::temporaryPath() { return currentRoot() + "/tmp"; }

}  // namespace tvx
