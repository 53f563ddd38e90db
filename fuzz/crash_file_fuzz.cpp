// The crash file that the next launch reads back (a stored file is outside input: another
// process, or anything with access to the app's caches, wrote it), and the report made of it.
// What must always hold: an empty or non-UTF-8 file reads as nothing and every other file as a
// map of strings, with the frame lines after "stack-start" as an array of strings under
// "_rawStackTrace", one per line; the report made of it holds only strings under names that are
// neither empty nor private, its reason carries no hexadecimal number and its stack stays below
// the length limit. The same bytes read as the app's provisioning profile give "0" or "1", and
// "1" only when they hold the debugging key and "true".
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "diagnostics/TVXCrashReporter.h"
#include "diagnostics/TVXIssueHandler.h"
#include "foundation/TVXSettingsSeam.h"
#include "fuzz/FuzzSandbox.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/UTF8.h"

namespace tvx::fuzz::crash_file {

namespace {

[[noreturn]] void fail(const std::string& what, size_t size) {
  std::fprintf(stderr, "crash_file_fuzz: %s (input %zu bytes)\n", what.c_str(), size);
  std::abort();
}

bool holdsHexNumber(const std::string& text) {
  for (size_t i = 0; i + 2 < text.size(); ++i) {
    if (text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') && std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      return true;
    }
  }
  return false;
}

}  // namespace

void runOne(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string development = TVXCrashReporter::developmentBuildValueOfProfile(input);
  if (development != "0" && development != "1") fail("a development-build value other than 0 or 1", size);
  if (development == "1" && (input.find("get-task-allow") == std::string::npos || input.find("true") == std::string::npos)) {
    fail("a development build without the debugging key", size);
  }

  auto files = tvx::FileManager::defaultManager();
  const std::string path = files->pathForDirectory(tvx::SearchPathDirectory::Caches) + "/crash_file_fuzz.txt";
  if (!files->writeData(tvx::Data::fromString(input), path, false)) return;

  auto info = TVXIssueHandlerMutableCrashInfoFromFileURL(tvx::URL::fileURL(path));
  const bool readable = !input.empty() && tvx::isValidUTF8(input);
  if (bool(info) != readable) fail(info ? "an empty or non-UTF-8 file was read" : "a UTF-8 file was not read", size);
  if (!info) return;

  for (const auto& [key, value] : *info) {
    if (key == "_rawStackTrace") {
      if (!value.isArray() || value.arrayValue().empty()) fail("frames that are not a non-empty array", size);
      for (const auto& frame : value.arrayValue()) {
        if (!frame.isString() || frame.stringValue().find('\n') != std::string::npos) fail("a frame that is not one line", size);
      }
    } else if (!value.isString()) {
      fail("a key line whose value is not a string", size);
    }
  }

  auto report = TVXCrashReporter::reportParameters(*info);
  if (!report) return;
  if (report->size() < 2) fail("a report of its identifier alone", size);
  for (const auto& [key, value] : *report) {
    if (key.empty() || key[0] == '_') fail("a report field without a public name", size);
    if (!value.isString()) fail("a report field that is not a string", size);
  }
  if (auto reason = report->find("excr"); reason != report->end() && holdsHexNumber(reason->second.stringValue())) {
    fail("a reason that still names a hexadecimal number", size);
  }
  if (auto stack = report->find("excst"); stack != report->end()) {
    const int64_t limit = tvx::setting(tvx::settings::CrashReportMaximumCallStackLength);
    if (static_cast<int64_t>(stack->second.stringValue().size()) >= limit) fail("a stack past the length limit", size);
  }
}

}  // namespace tvx::fuzz::crash_file

#ifndef TVX_FUZZ_REPLAY
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tvx::fuzz::useTemporarySandbox();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tvx::fuzz::crash_file::runOne(data, size);
  return 0;
}
#endif
