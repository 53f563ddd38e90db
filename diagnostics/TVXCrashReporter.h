// The crash reporter: at start-up it prepares Caches/Morvik/crash_reporting, hands the issue
// handler (TVXIssueHandler.h) its file paths, environment and experiment IDs, installs the
// handlers, and then, once per process and only while "cr:should_report" is on, turns the crash
// files of an earlier launch into GET pings to "cr:base_url" and stores this process's symbol
// table for the next report. One shared instance; made on the thread that first asks for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/TVXObserverCollection.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

// Turns crash handling and reporting off for the process (the app's disableSDKCrashReporting).
void TVXCrashReporterDisableHandlingAndReporting();
// "cr:should_handle" as last read, and not disabled. Async-signal-safe.
bool TVXCrashReporterIssueHandlingEnabled();

// The consecutive-crash count (TVXConsecutiveCrashCount) from the count file of the crash
// directory, which it names first when the reporter has not yet: start-up reads the count while
// the settings open, before the reporter exists.
int32_t TVXCrashReporterConsecutiveCrashCount();

class TVXCrashReporter : public tvx::Object {
 public:
  static std::shared_ptr<TVXCrashReporter> sharedInstance();

  TVXCrashReporter();

  // Settings-update thread: experiment IDs and the handling flag, then a report pass on a global
  // queue.
  void updateSettings();
  // Main queue: the environment lines of crash files.
  void storeEnvironmentInfo();
  std::optional<tvx::URL> symbolTableFileURL() const;
  // Runs the report pass once per process, when the settings and the network allow it.
  void reportIssues();
  void reportIssuesInternal();
  void reportURL(const std::optional<tvx::URL>& url);

  // The report parameters of one parsed crash file (the symbol table, when sent, under
  // "symbolTable"), or nullopt when the file gives no report.
  static std::optional<tvx::Dictionary> reportParameters(tvx::Dictionary crashInfo);
  // One raw frame line as "module,symbol+0x<offset>,<address>" ("--" when it has fewer than three
  // fields); the module is "app" for the image named `processImage`.
  static std::string formattedFrame(const std::string& rawFrame, const std::string& processImage);
  // The file name of the image that holds the framework's code, else the process name.
  static std::string processImageName();
  // "1" when the main bundle's embedded.mobileprovision allows debugging, else "0".
  static std::string developmentBuildValue();
  // The same of a profile's bytes: "1" when the element after the key "get-task-allow" (the
  // text between the second and third "<" after it) holds "true".
  static std::string developmentBuildValueOfProfile(std::string_view profile);

 private:
  void start();

  std::shared_ptr<TVXObserverCollection> observers_;
  std::vector<tvx::URL> crashFileURLs_;  // the signal file, then the exception file
  std::atomic_flag hasReported_ = ATOMIC_FLAG_INIT;
  std::atomic_flag started_ = ATOMIC_FLAG_INIT;
};
