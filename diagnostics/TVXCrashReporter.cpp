/*
 * Carries a crash from one launch to a ping from a later one. The first sharedInstance() call runs
 * start(), which names the crash files, subscribes to settings notifications, applies the current
 * settings and, if a setting asks for it, installs the handlers. Both notifications lead to
 * reportIssues() on a global queue, which checks its gates, lets one pass through and passes
 * control to reportIssuesInternal(). There a crash file is parsed, deleted, turned into query
 * parameters by reportParameters() and pinged. Two process-wide atomic flags, one for disabling
 * and one for the handling setting, are shared with the free functions.
 */
#include "diagnostics/TVXCrashReporter.h"

#include <dlfcn.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "TavrixMobileAds/TavrixMobileAds.h"
#include "core/TVXApplication.h"
#include "core/TVXSDKCoreContext.h"
#include "diagnostics/TVXIssueHandler.h"
#include "diagnostics/TVXReferenceFiles.h"
#include "foundation/TVXCacheDirectory.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXEventContext.h"
#include "foundation/TVXPinger.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXResettableCache.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXURLUtilities.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/RegularExpression.h"
#include "settings/TVXSQLStorage.h"
#include "settings/TVXSettings.h"
#include "signals/TVXDevice.h"

namespace {

TVX_REFERENCE_FILE_MARKER(TVXCrashReporter)

constexpr char kDirectoryName[] = "crash_reporting";

// Goes one way during a process: nothing but the reset hook below clears it.
std::atomic<bool> gDisabled{false};
// Stays false until the first updateSettings() copies the setting in.
std::atomic<bool> gHandlingEnabled{false};

// The variable exists for its initializer, which registers the hook during static initialization.
// Without the hook, a test that disables reporting would leave it disabled for the tests after it.
[[maybe_unused]] const bool kFlagsResetHook = tvx::registerResetHook("diagnostics.crash-reporter-flags", [] {
  gDisabled.store(false);
  gHandlingEnabled.store(false);
});

std::optional<tvx::URL> crashDirectoryURL() {
  tvx::ErrorRef error;
  auto url = TVXCacheDirectoryURL(kDirectoryName, &error);
  if (!url) {
    TVXPostErrorEvent(nullptr, "Couldn't create crash reporting cache directory. Handling and reporting disabled. %@",
                      error);
  }
  return url;
}

// Elements that are not strings are dropped without a placeholder, so the result can be shorter
// than the input.
std::vector<std::string> strings(const tvx::Array& values) {
  std::vector<std::string> out;
  for (const auto& value : values) {
    if (value.isString()) out.push_back(value.stringValue());
  }
  return out;
}

// Empty fields are kept, so positions stay meaningful: "a\t\tb" gives three parts, a trailing
// separator gives a last empty part, and an empty text gives one empty part.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

std::string lastPathComponent(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A "0x" hex text as a number; 0 when it is none.
uint64_t hexValue(const std::string& text) {
  if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return 0;
  // Parsing stops at the first character that is not a hex digit, and a value too large for 64
  // bits becomes the largest one.
  return std::strtoull(text.c_str() + 2, nullptr, 16);
}

// Null patterns are skipped, and an empty list matches nothing.
bool stringMatchesAnyPattern(const std::string& text, const std::vector<std::shared_ptr<tvx::RegularExpression>>& patterns) {
  for (const auto& pattern : patterns) {
    if (pattern && pattern->numberOfMatches(text) > 0) return true;
  }
  return false;
}

// The field names of a report; forwarded user-defaults pairs never replace them.
bool isReportField(const std::string& name) {
  // A field added to the reports needs its name here too, or a forwarded pair of the same name
  // would overwrite it in reportParameters().
  static const char* const kFields[] = {"os",   "proc", "appid", "api",  "bn",    "device", "js", "dev-build",
                                        "eids", "prx",  "excn",  "excr", "ccc",   "exclc",  "excst",
                                        "symbolTable", "id"};
  for (const char* field : kFields) {
    if (name == field) return true;
  }
  return false;
}

}  // namespace

void TVXCrashReporterDisableHandlingAndReporting() { gDisabled.store(true); }

// The disabled flag wins: a later settings update may store true in the handling flag and the
// answer is still false.
bool TVXCrashReporterIssueHandlingEnabled() { return gHandlingEnabled.load() && !gDisabled.load(); }

int32_t TVXCrashReporterConsecutiveCrashCount() {
  // Silent: this runs while the settings open, before events can be posted.
  if (auto directory = TVXCacheDirectoryURL(kDirectoryName)) {
    TVXIssueHandlerSetCrashCountFileURLIfUnset(directory->appendingPathComponent("crash_count.dat"));
  }
  return TVXConsecutiveCrashCount();
}

std::shared_ptr<TVXCrashReporter> TVXCrashReporter::sharedInstance() {
  // Allocated once and not deleted, so the cache stays usable while static objects are destroyed
  // at exit.
  static auto* cache = new tvx::ResettableCache<std::shared_ptr<TVXCrashReporter>>(
      "diagnostics.crash-reporter", [] { return std::make_shared<TVXCrashReporter>(); });
  auto reporter = cache->get();
  // Set up outside the cache's lock: a settings update may ask for the reporter meanwhile.
  if (!reporter->started_.test_and_set()) reporter->start();
  return reporter;
}

TVXCrashReporter::TVXCrashReporter() : observers_(std::make_shared<TVXObserverCollection>()) {}

void TVXCrashReporter::start() {
  if (gDisabled.load()) return;
  auto directory = crashDirectoryURL();
  if (!directory) return;
  const tvx::URL exceptionURL = directory->appendingPathComponent("exception_handling.txt");
  const tvx::URL signalURL = directory->appendingPathComponent("signal_handling.txt");
  const tvx::URL countURL = directory->appendingPathComponent("crash_count.dat");
  // Filled before the observers and the first report pass exist, because the pass reads this list
  // on another queue without a lock.
  crashFileURLs_ = {signalURL, exceptionURL};

  std::weak_ptr<TVXCrashReporter> weakSelf = tvx::weakFrom(this);
  // Subscribed before the direct updateSettings() call below, so a change announced between the
  // two is not missed. The callbacks hold the reporter weakly because the reporter itself owns the
  // observers.
  observers_->addObserverForName(TVXNotificationDidUpdateSettings, TVXObserverCollection::allObjects(), nullptr,
                                 [weakSelf](const tvx::Notification&) {
                                   if (auto self = weakSelf.lock()) self->updateSettings();
                                 });
  updateSettings();
  // The count starts again once the SDK core script has delivered its settings. The script's
  // settings come at every launch once the SDK may use the network, while the settings store
  // announces only a change: a pass refused at creation for want of the network runs then.
  observers_->addObserverForName(TVXNotificationDidUpdateSDKCoreSettings, TVXObserverCollection::allObjects(), nullptr,
                                 [weakSelf](const tvx::Notification&) {
                                   TVXIssueHandlerResetConsecutiveCrashCount();
                                   if (auto self = weakSelf.lock()) {
                                     // The strong capture keeps the reporter alive until the
                                     // queued pass has run.
                                     tvx::DispatchQueue::global(tvx::QoS::Default)->async([self] { self->reportIssues(); });
                                   }
                                 });

  if (tvx::setting(tvx::settings::CrashReportShouldInitializeHandlers)) {
    // The paths are handed over before the handlers are registered, so a crash right after
    // registration already has its files named. The handling flag was set by updateSettings()
    // above for the same reason.
    TVXIssueHandlerSetFileURLs(signalURL, exceptionURL, countURL);
    TVXDispatchAsyncSafeMainQueue([weakSelf] {
      if (auto self = weakSelf.lock()) self->storeEnvironmentInfo();
    });
    TVXRegisterExceptionHandler();
    TVXRegisterSignalHandlers();
  }
}

void TVXCrashReporter::updateSettings() {
  TVXIssueHandlerSetExperimentIDs(strings(TVXSettingsExperimentIDs()));
  gHandlingEnabled.store(tvx::setting(tvx::settings::CrashReportHandlingEnabled));
  std::weak_ptr<TVXCrashReporter> weakSelf = tvx::weakFrom(this);
  tvx::DispatchQueue::global(tvx::QoS::Default)->async([weakSelf] {
    if (auto self = weakSelf.lock()) self->reportIssues();
  });
}

std::string TVXCrashReporter::processImageName() {
  static const std::string name = [] {
    Dl_info info{};
    // Looks up the image containing this very function: the framework's binary when it is linked
    // dynamically, the app's executable when it is linked statically. The result is computed once,
    // and the process name stands in when the lookup fails or gives an empty path.
    if (::dladdr(reinterpret_cast<void*>(&TVXCrashReporter::processImageName), &info) && info.dli_fname &&
        *info.dli_fname) {
      return lastPathComponent(info.dli_fname);
    }
    return tvx::ProcessInfo::processName();
  }();
  return name;
}

std::string TVXCrashReporter::developmentBuildValue() {
  auto path = tvx::Bundle::main()->pathForResource("embedded", "mobileprovision");
  if (!path) return "0";
  tvx::ErrorRef error;
  auto data = tvx::FileManager::defaultManager()->readData(*path, &error);
  if (!data) {
    if (error) TVXPostErrorEvent(nullptr, "Error reading embedded.mobileprovision: %@", error->localizedDescription());
    return "0";
  }
  return developmentBuildValueOfProfile(data->toString());
}

std::string TVXCrashReporter::developmentBuildValueOfProfile(std::string_view bytes) {
  constexpr std::string_view kKey = "get-task-allow";
  size_t at = bytes.find(kKey);
  if (at == std::string_view::npos) return "0";
  at += kKey.size();
  // For "get-task-allow</key><true/><key>" the marks fall on the "<" of "</key>", "<true/>" and
  // the next "<key>", so the text examined is "<true/>". The third mark keeps a "true" further on
  // from counting.
  size_t marks[3];
  for (size_t& mark : marks) {
    mark = bytes.find('<', at);
    if (mark == std::string_view::npos) return "0";
    at = mark + 1;
  }
  return bytes.substr(marks[1], marks[2] - marks[1]).find("true") != std::string_view::npos ? "1" : "0";
}

void TVXCrashReporter::storeEnvironmentInfo() {
  // An absent device or application, or an empty value, becomes "error", so the field still
  // appears in the report.
  auto orError = [](std::string value) { return value.empty() ? std::string("error") : value; };
  auto device = TVXDevice::sharedInstance();
  auto application = TVXApplication::sharedInstance();
  std::map<std::string, std::string> info = {
      {"os", orError(device ? device->systemVersion() : "")},
      {"proc", processImageName()},
      {"appid", orError(application ? application->mainBundleIdentifier() : "")},
      {"api", orError(application ? application->version() : "")},
      {"bn", orError(application ? application->buildNumber() : "")},
      {"device", orError(device ? device->deviceSubmodel() : "")},
      {"js", TVXSDKVersionString},
      {"dev-build", developmentBuildValue()},
  };
  TVXIssueHandlerSetEnvironmentInfo(info);
}

std::optional<tvx::URL> TVXCrashReporter::symbolTableFileURL() const {
  auto directory = crashDirectoryURL();
  if (!directory) return std::nullopt;
  return directory->appendingPathComponent("symbol_table.txt");
}

void TVXCrashReporter::reportIssues() {
  // These checks come before the flag below is taken. A pass refused here leaves the flag clear,
  // and a later notification can try again.
  if (!tvx::setting(tvx::settings::CrashReportReportingEnabled) || gDisabled.load() || !TVXCanUseNetwork()) return;
  if (hasReported_.test_and_set()) return;
  reportIssuesInternal();
}

std::string TVXCrashReporter::formattedFrame(const std::string& rawFrame, const std::string& processImage) {
  const auto fields = split(rawFrame, '\t');
  if (fields.size() < 3) return "--";
  const std::string image = lastPathComponent(fields[2]);
  const std::string module = image == processImage ? "app" : image;
  // The longest text is "+0x", sixteen digits, a comma and sixteen digits: 36 characters and the
  // terminator.
  char numbers[64];
  std::string out = module + "," + fields[0];
  if (fields.size() > 3 && !fields[3].empty()) {
    std::snprintf(numbers, sizeof numbers, "+0x%" PRIx64 ",%" PRIx64, hexValue(fields[1]), hexValue(fields[3]));
  } else {
    std::snprintf(numbers, sizeof numbers, "+0x%" PRIx64, hexValue(fields[1]));
  }
  return out + numbers;
}

// Works on its own copy of the parsed file: formats the frames, looks for signs of the SDK in them
// and in the reason, limits the stack, adds the identifier and forwarded pairs, and last strips
// what cannot be a query parameter.
std::optional<tvx::Dictionary> TVXCrashReporter::reportParameters(tvx::Dictionary info) {
  if (info.empty()) return std::nullopt;
  const std::string processImage = info.count("proc") && info["proc"].isString() ? info["proc"].stringValue() : "";

  std::vector<std::string> frames;
  if (auto raw = info.find("_rawStackTrace"); raw != info.end() && raw->second.isArray()) {
    for (const auto& line : raw->second.arrayValue()) {
      const std::string text = line.isString() ? line.stringValue() : "";
      // The first empty or non-string line ends the stack; lines after it are ignored.
      if (text.empty()) break;
      std::string frame = formattedFrame(text, processImage);
      // A malformed frame is posted as an error but kept as "--", so the frames after it keep
      // their depth.
      if (frame == "--") TVXPostErrorEvent(nullptr, "Invalid stack trace frame. %@", text);
      frames.push_back(std::move(frame));
    }
  }

  std::vector<std::shared_ptr<tvx::RegularExpression>> patterns;
  const std::string patternText = tvx::setting(tvx::settings::CrashReportSDKRelatedSymbolPatterns);
  // Splitting an empty setting would yield one empty pattern instead of none.
  if (!patternText.empty()) {
    for (const auto& pattern : split(patternText, ',')) patterns.push_back(tvx::RegularExpression::create(pattern));
  }
  bool sdkRelated = false;
  for (const auto& frame : frames) {
    // Patterns are tried on the formatted text, module and offset included. The first match,
    // nearest the top of the stack, is the one sent as "exclc".
    if (stringMatchesAnyPattern(frame, patterns)) {
      info["exclc"] = frame;
      sdkRelated = true;
      break;
    }
  }
  if (auto reason = info.find("excr"); reason != info.end() && reason->second.isString()) {
    static const auto hexNumber = tvx::RegularExpression::create("0[xX][a-fA-F0-9]+");
    // Hex numbers are masked before the patterns are tried, so "got 0x1a2b and 0XFF" is matched
    // and sent as "got # and #".
    std::string cleaned = hexNumber->stringByReplacingMatches(reason->second.stringValue(), "#");
    if (!cleaned.empty()) {
      info["excr"] = cleaned;
      if (stringMatchesAnyPattern(cleaned, patterns)) sdkRelated = true;
    }
  }
  if (tvx::setting(tvx::settings::CrashReportOnlySDKRelatedIssues) && !sdkRelated) return std::nullopt;

  const int64_t maxStack = tvx::setting(tvx::settings::CrashReportMaximumCallStackLength);
  // Starting at -1 cancels the separator counted for the first frame. With a limit of 600, five
  // frames of 100 characters reach 504 and are kept; a sixth would reach 605, so the loop stops.
  // The limit itself is not allowed.
  int64_t length = -1;
  std::string stack;
  size_t fitted = 0;
  for (const auto& frame : frames) {
    length += static_cast<int64_t>(frame.size()) + 1;
    if (length >= maxStack) break;
    if (fitted++) stack += '\n';
    stack += frame;
  }
  if (fitted) info["excst"] = stack;

  info["id"] = tvx::setting(tvx::settings::CrashReportGen204Identifier);
  for (const auto& [name, value] : TVXLocalStoragePairsToForwardToLogs()) {
    if (!isReportField(name)) info[name] = value;
  }

  // Removes names starting with "_", such as "_rawStackTrace", the empty key that a file's final
  // line feed leaves, and values that are not strings. This runs after the forwarded pairs are
  // added, so it applies to them as well.
  for (auto it = info.begin(); it != info.end();) {
    if (it->first.empty() || it->first[0] == '_' || !it->second.isString()) {
      it = info.erase(it);
    } else {
      ++it;
    }
  }
  // The identifier was added above whatever the file held, so a single entry means there is
  // nothing to report.
  if (info.size() <= 1) return std::nullopt;
  return info;
}

void TVXCrashReporter::reportIssuesInternal() {
  const bool withSymbols = tvx::setting(tvx::settings::CrashReportShouldSendSymbols);
  std::optional<tvx::URL> symbolURL = withSymbols ? symbolTableFileURL() : std::nullopt;
  std::optional<std::string> symbolTable;
  // Read before the loop because the table on disk belongs to the launch that stored it; the call
  // after the loop overwrites it with this process's table.
  if (withSymbols && symbolURL) symbolTable = TVXIssueHandlerMutableSymbolInfoFromFileURL(symbolURL);

  for (const auto& fileURL : crashFileURLs_) {
    auto info = TVXIssueHandlerMutableCrashInfoFromFileURL(fileURL);
    tvx::ErrorRef error;
    // Removed before the parse result is even checked, so a file that is unreadable or filtered
    // out does not come back at the next launch. A missing file is the normal case and posts no
    // error.
    if (!tvx::FileManager::defaultManager()->removeItemAtPath(fileURL.path(), &error) && error &&
        error->code() != tvx::kFileNoSuchFileError) {
      TVXPostErrorEvent(nullptr, "Error removing previous crash report. Error: %@", error);
    }
    if (!info) continue;
    if (symbolTable) (*info)["symbolTable"] = *symbolTable;
    auto parameters = reportParameters(std::move(*info));
    if (!parameters) continue;
    auto base = TVXURLFromString(tvx::setting(tvx::settings::CrashReportURLBase));
    reportURL(TVXURLByAddingQueryParameters(base, *parameters));
  }
  // Stored even when no crash was found, so that a crash of this process can be reported with the
  // matching table.
  if (withSymbols && symbolURL) TVXCacheSymbolTable(symbolURL);
}

void TVXCrashReporter::reportURL(const std::optional<tvx::URL>& url) {
  if (!url) return;
  TVXPinger::sharedInstance()->pingURL(url, TVXEventContext::rootContext(), nullptr, nullptr);
}
