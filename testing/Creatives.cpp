/*
 * Finds the test asset folders on disk and registers their files as responses of the local ad
 * server. Each file is read once, when it is registered, so a later edit on disk does not change
 * what is served. The MRAID script is served from one source file under two paths, with a
 * different marker in front.
 */
#include "testing/Creatives.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tvx::testing {

namespace {
// testing/<folder> of the source tree: beside this file when the compiler named it with an
// absolute path, else found above the test binary (build folders sit in the tree) or the
// working directory.
std::filesystem::path testingFolder(const char* folder) {
  // The overloads taking an error code make a failed probe count as "not there" instead of
  // throwing, so the search moves on to the next candidate.
  std::error_code error;
  std::filesystem::path here(__FILE__);
  if (here.is_absolute() && std::filesystem::is_directory(here.parent_path() / folder, error)) {
    return here.parent_path() / folder;
  }
  for (auto start : {std::filesystem::read_symlink("/proc/self/exe", error).parent_path(), std::filesystem::current_path(error)}) {
    // Climbs towards the root: for a binary in /src/build/bin and the folder "pages" it tries
    // /src/build/bin/testing/pages, /src/build/testing/pages, then /src/testing/pages.
    for (auto dir = start; !dir.empty(); dir = dir.parent_path()) {
      if (std::filesystem::is_directory(dir / "testing" / folder, error)) return dir / "testing" / folder;
      // The root directory is its own parent, so without this check the climb would never end.
      if (dir == dir.parent_path()) break;
    }
  }
  return here.parent_path() / folder;
}

std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void serveFolder(adserver::LocalAdServer& server, const char* folder, const std::string& prefix) {
  std::error_code error;
  const auto root = testingFolder(folder);
  // A folder that cannot be opened gives an end iterator, so nothing is registered and nothing is
  // thrown.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root, error)) {
    if (!entry.is_regular_file()) continue;
    std::string name = entry.path().lexically_relative(root).generic_string();
    std::string body = fileText(entry.path());
    if (entry.path().extension() == ".js") {
      server.respond(prefix + name, adserver::Response::text(body, 200, "application/javascript"));
    } else {
      server.respond(prefix + name, adserver::Response::html(body));
    }
  }
}

}  // namespace

std::string creativeFile(const std::string& name) { return fileText(testingFolder("creatives") / name); }

void serveCreatives(adserver::LocalAdServer& server, const std::string& prefix) { serveFolder(server, "creatives", prefix); }

void serveLandingPages(adserver::LocalAdServer& server, const std::string& prefix) { serveFolder(server, "pages", prefix); }

void serveMRAIDScript(adserver::LocalAdServer& server) {
  const std::string script = creativeFile("mraid/mraid.js");
  const std::string base = "/mads/static/mad/sdk/native/production/mraid/v3/";
  // The marker goes in front of the script so that it is already set when the script's own code
  // runs.
  server.respond(base + "mraid_app_banner.js",
                 adserver::Response::text("window.tvxMRAIDServedBy = 'banner';\n" + script, 200, "application/javascript"));
  server.respond(base + "mraid_app_expanded_banner.js",
                 adserver::Response::text("window.tvxMRAIDServedBy = 'expanded';\nwindow.__tvxMRAIDExpanded = true;\n" + script,
                                          200, "application/javascript"));
}

}  // namespace tvx::testing
