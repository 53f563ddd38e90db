/*
 * Exercises the reporter with real crashes: a forked child installs the handlers and dies, and the
 * parent then reads the files it left or plays the next launch and inspects the pings that reach a
 * local ad server. prepareLaunch() sets up the issue handler without starting the shared reporter,
 * so that nextLaunchReports() can be the first to create it. The remaining tests feed hand-written
 * crash files, frames and provisioning profiles straight to the parser and the reporter's static
 * functions.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/TVXApplication.h"
#include "core/TVXSDKCoreContext.h"
#include "diagnostics/TVXActiveQueryIDManager.h"
#include "diagnostics/TVXCrashReporter.h"
#include "diagnostics/TVXIssueHandler.h"
#include "diagnostics/TVXReferenceFiles.h"
#include "foundation/TVXCacheDirectory.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXStartupSeams.h"
#include "platform/foundation/Error.h"
#include "settings/TVXSQLStorage.h"
#include "settings/TVXSettings.h"
#include "testing/AdServerTest.h"
#include "testing/EventRecorder.h"

namespace {

using tvx::Dictionary;
using tvx::Value;

enum class Crash { Segmentation, Abort, UncaughtException };

// Kept out of line so that it has a frame of its own, which the first test finds by address. The
// message gives the reason filter an SDK name to match and two hex numbers to mask.
[[gnu::noinline]] void throwFromTVXAdLoader() { throw tvx::Exception("TVXTestException", "TVXAdLoader got 0x1a2b and 0XFF"); }
// The volatile pointer hides the target from the compiler, which might otherwise inline the call
// or reason from the fact that it throws.
void (*volatile gThrow)() = throwFromTVXAdLoader;
// An exception leaving a noexcept function ends the process before any unwinding.
[[gnu::noinline]] void throwUncaught() noexcept { gThrow(); }

[[gnu::noinline]] void crash(Crash kind) {
  switch (kind) {
    case Crash::Segmentation: {
      // The pointer is volatile as well as what it points to, so the compiler must read it at run
      // time and cannot treat the store as a known null write and drop it.
      volatile int* volatile address = nullptr;
      *address = 1;
      break;
    }
    case Crash::Abort:
      ::raise(SIGABRT);
      break;
    case Crash::UncaughtException:
      throwUncaught();
      break;
  }
}

// A missing file reads as an empty string, the same as an empty one.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Gives 0 when the file is missing, so a comparison with 0600 fails in that case too.
mode_t fileMode(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 0777;
}

// Supplies the sandboxed crash directory, a server that answers the report pings, and helpers that
// play the crashing launch and the launch after it.
class CrashReporterTest : public tvx::testing::AdServerTest {
 protected:
  void SetUp() override {
    AdServerTest::SetUp();
    directory_ = TVXCacheDirectoryURL("crash_reporting")->path();
    tvx::setSetting(tvx::settings::CrashReportURLBase, server().urlFor("/pagead/gen_204"));
    // Without this the network check in reportIssues() could refuse the pass, as no test here
    // starts the SDK.
    tvx::setSetting(tvx::settings::AllowNetworkTrafficBeforeSDKInitialized, true);
    server().respond("/pagead/gen_204", tvx::adserver::Response::text(""));
  }

  std::string path(const char* name) const { return directory_ + "/" + name; }
  std::string signalFile() const { return path("signal_handling.txt"); }
  std::string exceptionFile() const { return path("exception_handling.txt"); }
  std::string countFile() const { return path("crash_count.dat"); }

  // What a launch's start-up hands the issue handler before anything crashes: the files, the
  // environment, the experiment IDs and the handling flag.
  void prepareLaunch() {
    // Made directly instead of through sharedInstance(), so start() does not run: no observers and
    // no handlers in the test process. Its list of crash files stays empty, so a pass queued by
    // updateSettings() has no file to consume.
    auto reporter = std::make_shared<TVXCrashReporter>();
    reporter->updateSettings();
    reporter->storeEnvironmentInfo();
    TVXIssueHandlerSetFileURLs(tvx::URL::fileURL(signalFile()), tvx::URL::fileURL(exceptionFile()),
                               tvx::URL::fileURL(countFile()));
  }

  // A launch that installs the handlers and crashes: a child process, waited for. Its status.
  int crashingLaunch(Crash kind) {
    // Done in the parent because a forked child inherits the memory but only the calling thread;
    // work queued for other threads would not run there.
    prepareLaunch();
    pid_t child = ::fork();
    if (child == 0) {
      // Registered in the child alone, which leaves the signal handling of the test process
      // untouched.
      TVXRegisterExceptionHandler();
      TVXRegisterSignalHandlers();
      crash(kind);
      ::_exit(0);
    }
    // Waiting for the child's end means its crash files are finished before a test reads them.
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
  }

  Dictionary parsed(const std::string& file) {
    return TVXIssueHandlerMutableCrashInfoFromFileURL(tvx::URL::fileURL(file)).value_or(Dictionary{});
  }

  int32_t countInFile() {
    std::string bytes = readFile(countFile());
    // A value no real count takes, and distinct from the -1 that stands for an unknown count, so a
    // file of the wrong size cannot pass for either.
    int32_t value = -100;
    if (bytes.size() == sizeof value) std::memcpy(&value, bytes.data(), sizeof value);
    return value;
  }

  // The report pass of the next launch: the shared reporter, made as start-up makes it.
  std::vector<tvx::adserver::RecordedRequest> nextLaunchReports(size_t expected) {
    // Switched on just before the reporter is made, so the launches prepared earlier in a test
    // leave the crash files alone.
    tvx::setSetting(tvx::settings::CrashReportReportingEnabled, true);
    TVXCrashReporter::sharedInstance();
    // With nothing expected there is no request to wait for. Running until idle then gives an
    // unwanted ping the time to arrive and be seen in the returned list.
    if (expected) {
      EXPECT_TRUE(server().waitForRequests("/pagead/gen_204", expected));
    }
    EXPECT_TRUE(runUntilIdle());
    return server().requestsForPath("/pagead/gen_204");
  }

  std::string directory_;
};

TEST_F(CrashReporterTest, ARealCrashLeavesAPrivateCrashFileAndEndsTheProcessByItsOwnSignal) {
  struct Case {
    Crash kind;
    const char* file;
    const char* name;
    const char* reason;
    // The signal that must end the child; 0 leaves it unchecked, as for the exception, which ends
    // through std::terminate.
    int endingSignal;
  } cases[] = {
      {Crash::Segmentation, "signal_handling.txt", "signal", "SIGSEGV", SIGSEGV},
      {Crash::Abort, "signal_handling.txt", "signal", "SIGABRT", SIGABRT},
      {Crash::UncaughtException, "exception_handling.txt", "TVXTestException", "TVXAdLoader got 0x1a2b and 0XFF", 0},
  };
  // Set before the launches because prepareLaunch() copies the IDs to the issue handler, where
  // they are joined as "e1,e2".
  tvx::setSetting(tvx::settings::ExperimentIDs, tvx::Array{"e1", "e2"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    ::unlink(signalFile().c_str());
    ::unlink(exceptionFile().c_str());
    ::unlink(countFile().c_str());
    const int status = crashingLaunch(c.kind);
    // A clean exit with 0 would mean that crash() returned and the child reached _exit(0).
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The sanitizers' own handlers take the fault over after ours and end the process
    // themselves; without them the signal reaches the default action.
    if (!tvx::testing::kSanitizedBuild && c.endingSignal) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.endingSignal) << status;
    }
    const std::string file = path(c.file);
    // Owner read and write, nothing for group or others.
    EXPECT_EQ(fileMode(file), 0600u);
    EXPECT_EQ(fileMode(countFile()), 0600u);
    // The count file already includes this crash, while "ccc" below holds the number before it: 1
    // here, "0" there.
    EXPECT_EQ(countInFile(), 1);

    Dictionary info = parsed(file);
    EXPECT_EQ(info["excn"].stringValue(), c.name);
    EXPECT_EQ(info["excr"].stringValue(), c.reason);
    EXPECT_EQ(info["eids"].stringValue(), "e1,e2");
    EXPECT_EQ(info["prx"].stringValue(), "");
    EXPECT_EQ(info["ccc"].stringValue(), "0");
    EXPECT_EQ(info["appid"].stringValue(), tvx::testing::kTestBundleIdentifier);
    EXPECT_EQ(info["js"].stringValue(), "zeph-sdk-i-v11.8.0");
    EXPECT_EQ(info["proc"].stringValue(), TVXCrashReporter::processImageName());
    const auto& frames = info["_rawStackTrace"].arrayValue();
    // At least two frames and the closing empty line, which comes from the file's final line feed.
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames.back().stringValue(), "");
    // Every frame line has its four fields, and the crashing function is among them (the test
    // binary exports no symbols, so it is found by its address).
    const uintptr_t crashing = c.kind == Crash::UncaughtException ? reinterpret_cast<uintptr_t>(&throwFromTVXAdLoader)
                                                                     : reinterpret_cast<uintptr_t>(&crash);
    bool found = false;
    // Stops one short of the end to leave out that empty line.
    for (size_t i = 0; i + 1 < frames.size(); ++i) {
      const std::string line = frames[i].stringValue();
      EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 3) << line;
      // The 3 skips the tab and the "0x" of the last field, so "\t0x4005d0" is parsed from
      // "4005d0".
      const uintptr_t address = std::strtoull(line.substr(line.rfind('\t') + 3).c_str(), nullptr, 16);
      // An address recorded while a function runs lies past its first byte, hence the strict
      // comparison. The 4096 bytes are a generous bound on the function's size.
      found = found || (address > crashing && address < crashing + 4096);
    }
    EXPECT_TRUE(found);
  }
}

TEST_F(CrashReporterTest, TheNextLaunchReportsTheCrashWithItsEnvironmentAndSymbolTable) {
  // The launch before the crash reported and left its symbol table.
  tvx::setSetting(tvx::settings::CrashReportHandlingEnabled, true);
  // Has to follow the setting above, since updateSettings() copies it into the flag at the time of
  // the call.
  prepareLaunch();
  // Parent, child and the later report pass share one binary and one address layout, so the table
  // written here can be compared with both the one sent and the one stored afterwards.
  TVXCacheSymbolTable(tvx::URL::fileURL(path("symbol_table.txt")));
  const std::string symbolTable = readFile(path("symbol_table.txt"));
  ASSERT_FALSE(symbolTable.empty());
  crashingLaunch(Crash::Segmentation);

  auto reports = nextLaunchReports(1);
  ASSERT_EQ(reports.size(), 1u);
  const auto& report = reports[0];
  EXPECT_EQ(report.queryValue("excn"), "signal");
  EXPECT_EQ(report.queryValue("excr"), "SIGSEGV");
  EXPECT_EQ(report.queryValue("ccc"), "0");
  EXPECT_EQ(report.queryValue("appid"), tvx::testing::kTestBundleIdentifier);
  EXPECT_EQ(report.queryValue("js"), "zeph-sdk-i-v11.8.0");
  EXPECT_EQ(report.queryValue("dev-build"), "0");
  EXPECT_EQ(report.queryValue("id"), "pelk-apps-report-exception");
  EXPECT_EQ(report.queryValue("symbolTable"), symbolTable);
  // These values depend on the machine and build, so their presence is all that is checked.
  for (const char* key : {"os", "proc", "api", "bn", "device", "excst"}) {
    EXPECT_TRUE(report.queryValue(key).has_value()) << key;
  }
  // After the signal's return trampoline, the crashing frame: the process's own code (a
  // sanitizer's handler runs ours from frames of its own).
  const std::string stack = report.queryValue("excst").value_or("");
  EXPECT_FALSE(stack.empty());
  if (!tvx::testing::kSanitizedBuild) {
    // Takes the four characters after the first line feed, the start of the second frame.
    EXPECT_EQ(stack.substr(stack.find('\n') + 1, 4), "app,") << stack;
  }
  EXPECT_FALSE(report.queryValue("_rawStackTrace"));
  // Reported once: the file is gone and this process's table is stored for the next report.
  EXPECT_FALSE(std::ifstream(signalFile()).good());
  EXPECT_EQ(readFile(path("symbol_table.txt")), symbolTable);
}

TEST_F(CrashReporterTest, APassRefusedForWantOfTheNetworkRunsWhenTheSDKCoreDeliversItsSettings) {
  crashingLaunch(Crash::Abort);
  tvx::setSetting(tvx::settings::AllowNetworkTrafficBeforeSDKInitialized, false);
  // The pass is refused by the network check before hasReported_ is taken, which is why the file
  // survives and the second attempt below can still run.
  EXPECT_TRUE(nextLaunchReports(0).empty());
  EXPECT_TRUE(std::ifstream(signalFile()).good());

  // The store announces no settings update when nothing changed; the SDK core's settings come.
  tvx::setSetting(tvx::settings::AllowNetworkTrafficBeforeSDKInitialized, true);
  TVXPostNotification(TVXNotificationDidUpdateSDKCoreSettings, TVXApplication::sharedInstance());
  ASSERT_TRUE(server().waitForRequests("/pagead/gen_204", 1));
  EXPECT_EQ(server().requestsForPath("/pagead/gen_204")[0].queryValue("excr"), "SIGABRT");
}

// The frames need not match for this report to pass the SDK-only filter: the reason names
// TVXAdLoader, and it is matched after its hex numbers have become "#".
TEST_F(CrashReporterTest, AnUncaughtExceptionIsReportedAsTheSDKsWithItsNumbersHidden) {
  tvx::setSetting(tvx::settings::CrashReportOnlySDKRelatedIssues, true);
  crashingLaunch(Crash::UncaughtException);
  auto reports = nextLaunchReports(1);
  bool found = false;
  for (const auto& report : reports) {
    // The report is picked by its exception name rather than its position, so another report in
    // the list does no harm.
    if (report.queryValue("excn") != "TVXTestException") continue;
    found = true;
    EXPECT_EQ(report.queryValue("excr"), "TVXAdLoader got # and #");
  }
  EXPECT_TRUE(found);
}

// "ccc" lags the file by one: two crashes write "0" and then "1" while the file goes to 2. After
// the reset the series begins again at "0" and 1.
TEST_F(CrashReporterTest, ConsecutiveCrashesCountAcrossLaunchesAndResetWhenTheSDKCoreDeliversSettings) {
  crashingLaunch(Crash::Segmentation);
  EXPECT_EQ(parsed(signalFile())["ccc"].stringValue(), "0");
  crashingLaunch(Crash::Abort);
  EXPECT_EQ(parsed(signalFile())["ccc"].stringValue(), "1");
  EXPECT_EQ(countInFile(), 2);

  EXPECT_EQ(tvx::startupServices().consecutiveCrashCount(), 2);

  // The shared reporter must exist before the notification is posted, as its start() subscribes
  // the observer that resets the count.
  TVXCrashReporter::sharedInstance();
  TVXPostNotification(TVXNotificationDidUpdateSDKCoreSettings, TVXApplication::sharedInstance());
  EXPECT_TRUE(runUntil([] { return TVXConsecutiveCrashCount() == 0; }));
  EXPECT_FALSE(std::ifstream(countFile()).good());
  crashingLaunch(Crash::Segmentation);
  EXPECT_EQ(parsed(signalFile())["ccc"].stringValue(), "0");
  EXPECT_EQ(countInFile(), 1);
}

TEST_F(CrashReporterTest, CrashesInARowResetTheStoredSettingsWhenTheNextLaunchOpensThem) {
  TVXSettings::sharedInstance()->addEntriesFromDictionary(
      {{"cld:crashes_needed_before_clearing", "2"}, {"cr:identifier", "before-the-loop"}});
  // The entries must have reached storage, because the reset hooks below drop the settings object
  // that holds them in memory.
  TVXSettings::sharedInstance()->waitForPendingWrites();
  auto nextLaunchIdentifier = [&] {
    // Lets pending work finish first, so nothing queued by the old process state runs against the
    // new one.
    EXPECT_TRUE(runUntilIdle());
    tvx::runResetHooks();  // a new process over the same app folder
    return TVXSettings::sharedInstance()->stringForKey("cr:identifier");
  };
  crashingLaunch(Crash::Segmentation);
  EXPECT_EQ(nextLaunchIdentifier(), "before-the-loop");  // one crash: below the threshold
  crashingLaunch(Crash::Abort);
  EXPECT_EQ(nextLaunchIdentifier(), "pelk-apps-report-exception");  // two: the stored settings go
}

// An unknown count is recorded as "-1" in the crash file, but the count file restarts at 1, not at
// -1 plus one.
TEST_F(CrashReporterTest, ACountFileShorterThanFourBytesLeavesTheCountUnknown) {
  std::ofstream(countFile(), std::ios::binary) << "ab";
  EXPECT_EQ(TVXConsecutiveCrashCount(), -1);
  crashingLaunch(Crash::Segmentation);
  EXPECT_EQ(parsed(signalFile())["ccc"].stringValue(), "-1");
  EXPECT_EQ(countInFile(), 1);
}

TEST_F(CrashReporterTest, TheCrashFileNamesTheQueryIDsOfTheAdsAlive) {
  auto manager = TVXActiveQueryIDManager::sharedInstance();
  ASSERT_TRUE(manager);
  manager->addQueryID("q1");
  manager->addQueryID("q2");
  manager->addQueryID("q1");
  manager->addQueryID("gone");
  manager->removeQueryID("gone");
  // Two entries for q1 and one for q2: the manager keeps duplicates, while the crash file names an
  // ID once.
  EXPECT_EQ(manager->activeQueryIDs().size(), 3u);
  crashingLaunch(Crash::Segmentation);
  EXPECT_EQ(parsed(signalFile())["prx"].stringValue(), "q1,q2");
}

// Reporting is off by default, so reportIssues() returns before it reads or removes a file.
TEST_F(CrashReporterTest, WithDefaultSettingsFilesStayAndNothingIsSent) {
  crashingLaunch(Crash::Segmentation);
  TVXCrashReporter::sharedInstance();
  EXPECT_TRUE(runUntilIdle());
  EXPECT_EQ(server().requestCount("/pagead/gen_204"), 0u);
  EXPECT_TRUE(std::ifstream(signalFile()).good());
}

TEST_F(CrashReporterTest, AfterDisablingNothingIsWrittenSentOrStored) {
  // Must precede the fork, so that the child inherits the disabled flag and its handlers write
  // nothing.
  tvx::startupServices().disableCrashReporting();
  crashingLaunch(Crash::Segmentation);
  EXPECT_FALSE(std::ifstream(signalFile()).good());
  EXPECT_FALSE(std::ifstream(countFile()).good());

  // A file left by a launch before: neither sent nor removed, and no symbol table.
  std::ofstream(signalFile()) << "excn\tsignal\nexcr\tSIGSEGV\nstack-start\t\n";
  // The helper turns reporting on, yet start() returns at the disabled flag before it names the
  // files or queues a pass.
  EXPECT_TRUE(nextLaunchReports(0).empty());
  EXPECT_TRUE(std::ifstream(signalFile()).good());
  EXPECT_FALSE(std::ifstream(path("symbol_table.txt")).good());
}

// Parses hand-written crash files from the sandbox, with no server and no crash.
class CrashFileTest : public tvx::testing::PlatformTest {
 protected:
  std::optional<Dictionary> read(const std::string& text) {
    const std::string file = sandboxPath() + "/crash.txt";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // parser opens the file.
    std::ofstream(file, std::ios::binary) << text;
    return TVXIssueHandlerMutableCrashInfoFromFileURL(tvx::URL::fileURL(file));
  }
};

// Lines before "stack-start" become key and value, and a line without a tab serves as both. What
// follows "stack-start" is kept raw as an array, including the empty string after a final line
// feed.
TEST_F(CrashFileTest, KeyLinesAndFramesParseBack) {
  struct Case {
    const char* text;
    Dictionary expected;
  } cases[] = {
      {"os\t17.0\neids\t\nprx\t\nexcn\tsignal\nexcr\tSIGSEGV\nccc\t0\nstack-start\t\nf\t0x0\t/a\t0x1\n",
       {{"os", "17.0"},
        {"eids", ""},
        {"prx", ""},
        {"excn", "signal"},
        {"excr", "SIGSEGV"},
        {"ccc", "0"},
        {"_rawStackTrace", Value::array({"f\t0x0\t/a\t0x1", ""})}}},
      // A reason holding a line feed: its second line is a line of its own; the empty line after
      // the final line feed is stored under the empty key.
      {"excr\tfirst\nsecond part\nexcn\tX\n", {{"excr", "first"}, {"second part", "second part"}, {"excn", "X"}, {"", ""}}},
      // A later key replaces an earlier one; the last field is the value.
      {"a\t1\na\t2\tthree\n", {{"a", "three"}, {"", ""}}},
      // Frames only.
      {"stack-start\t\nf\t0x0\t/a\t0x1", {{"_rawStackTrace", Value::array({"f\t0x0\t/a\t0x1"})}}},
      // stack-start on the last line: no frames.
      {"excn\tX\nstack-start\t", {{"excn", "X"}}},
      // A key line cannot stand in for the frames, with or without frames after it.
      {"_rawStackTrace\nexcn\tX", {{"excn", "X"}}},
      {"_rawStackTrace\tf\nstack-start\t\nf\t0x0\t/a\t0x1", {{"_rawStackTrace", Value::array({"f\t0x0\t/a\t0x1"})}}},
  };
  for (const auto& c : cases) {
    auto info = read(c.text);
    ASSERT_TRUE(info) << c.text;
    EXPECT_EQ(*info, c.expected) << c.text;
  }
}

TEST_F(CrashFileTest, MissingEmptyAndUnreadableFiles) {
  tvx::testing::EventRecorder events;
  EXPECT_FALSE(TVXIssueHandlerMutableCrashInfoFromFileURL(tvx::URL::fileURL(sandboxPath() + "/none.txt")));
  EXPECT_FALSE(TVXIssueHandlerMutableCrashInfoFromFileURL(std::nullopt));
  // Waits for posted events to be delivered, since an early look at the recorder could pass for
  // the wrong reason.
  events.settle();
  EXPECT_TRUE(events.errorMessages().empty());
  EXPECT_FALSE(read(""));
  // The bytes 0xff and 0xfe cannot occur in UTF-8, so the text cannot be decoded.
  EXPECT_FALSE(read("excn\t\xff\xfe\n"));
  events.settle();
  // Of the two failed reads above, exactly one posts an error.
  EXPECT_EQ(events.errorMessages().size(), 1u);
}

// The process image is "host", so "/bin/host" becomes "app" while the library keeps its file name.
// An empty address drops the last part, empty symbol and image fields still make a frame, and two
// fields do not.
TEST(CrashReportParameters, FramesReasonsAndLimits) {
  struct Case {
    const char* raw;
    const char* formatted;
  } frames[] = {
      {"main\t0x0000000000000010\t/bin/host\t0x00000000004005d0", "app,main+0x10,4005d0"},
      {"TVXAdLoader_load\t0x0000000000000abc\t/lib/libTavrixMobileAds.so.11\t", "libTavrixMobileAds.so.11,TVXAdLoader_load+0xabc"},
      {"\t0x0000000000000000\t\t0x0000000000000001", ",+0x0,1"},
      {"only\ttwo", "--"},
  };
  for (const auto& f : frames) EXPECT_EQ(TVXCrashReporter::formattedFrame(f.raw, "host"), f.formatted) << f.raw;
}

// Needed because reportParameters() reads settings and storage; formattedFrame() above reads
// neither and does with a plain TEST.
class CrashReportParametersTest : public tvx::testing::PlatformTest {};

TEST_F(CrashReportParametersTest, StackLengthSDKOnlyAndEmptyReports) {
  // Frames of 100 characters: five fit below 600 (504 with separators), a sixth would not.
  const std::string symbol(100 - std::string("m,+0x0,1").size(), 's');
  tvx::Array raw;
  for (int i = 0; i < 7; ++i) raw.push_back("" + symbol + "\t0x0\t/x/m\t0x1");
  raw.push_back("");
  auto report = TVXCrashReporter::reportParameters({{"_rawStackTrace", raw}, {"excn", "signal"}});
  ASSERT_TRUE(report);
  // Five frames of 100 characters and four line feeds.
  EXPECT_EQ((*report)["excst"].stringValue().size(), 504u);
  EXPECT_FALSE(report->count("_rawStackTrace"));
  EXPECT_FALSE(report->count("exclc"));

  // Nothing of the SDK's in frames or reason: dropped when only the SDK's crashes are reported.
  tvx::setSetting(tvx::settings::CrashReportOnlySDKRelatedIssues, true);
  EXPECT_FALSE(TVXCrashReporter::reportParameters({{"_rawStackTrace", raw}, {"excr", "SIGSEGV"}}));
  // The frames still match nothing; the SDK name in the reason is enough to keep the report.
  auto sdk = TVXCrashReporter::reportParameters({{"_rawStackTrace", raw}, {"excr", "in TVXPinger at 0xdead"}});
  ASSERT_TRUE(sdk);
  EXPECT_EQ((*sdk)["excr"].stringValue(), "in TVXPinger at #");

  // An identifier alone is no report; a frames-only file is.
  tvx::setSetting(tvx::settings::CrashReportOnlySDKRelatedIssues, false);
  // The input is not empty, but its one line ends the stack at once, leaving just the identifier.
  EXPECT_FALSE(TVXCrashReporter::reportParameters({{"_rawStackTrace", Value::array({""})}}));
  EXPECT_TRUE(TVXCrashReporter::reportParameters({{"_rawStackTrace", raw}}));
}

TEST_F(CrashReportParametersTest, ForwardedPairsAreAddedButNeverReplaceTheReportsOwnFields) {
  // The app's watched defaults as cached in the storage; the setting names which go out.
  TVXSQLStorage::sharedInstance()->setSynchronousStringForKey(R"({"watched":"w","mimic":"m"})", "cached_defaults");
  // Maps a watched default to the name it is sent under: "watched" goes out as "fwd", while
  // "mimic" asks for "appid", a name the report already uses.
  tvx::setSettingValueForKey("log_fwd_ud", Value::dictionary({{"watched", "fwd"}, {"mimic", "appid"}}));
  auto report = TVXCrashReporter::reportParameters({{"appid", "com.tavrix.testapp"}, {"excn", "signal"}});
  ASSERT_TRUE(report);
  EXPECT_EQ((*report)["fwd"].stringValue(), "w");
  EXPECT_EQ((*report)["appid"].stringValue(), "com.tavrix.testapp");
}

TEST_F(CrashReportParametersTest, ADevelopmentBuildIsOneWhoseProfileAllowsDebugging) {
  struct Case {
    const char* profile;
    const char* value;
  } cases[] = {
      {"<key>get-task-allow</key>\n<true/>\n<key>next</key>", "1"},
      {"<key>get-task-allow</key><false/><key>true</key>", "0"},  // "true" only past the value
      {"<key>get-task-allow</key><true/>", "0"},                  // no third "<"
      {"<key>other</key><true/><key>x</key>", "0"},
      {"", "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(TVXCrashReporter::developmentBuildValueOfProfile(c.profile), c.value) << c.profile;

  EXPECT_EQ(TVXCrashReporter::developmentBuildValue(), "0");  // no profile in the bundle
  const std::string bundle = infoPlistPath().substr(0, infoPlistPath().rfind('/'));
  // The bundle is the folder that holds Info.plist. The profile is read afresh at each call, so
  // the file written here changes the answer from "0" to "1".
  std::ofstream(bundle + "/embedded.mobileprovision") << cases[0].profile;
  EXPECT_EQ(TVXCrashReporter::developmentBuildValue(), "1");
}

// Addresses are stored without a "0x" prefix and tags are eight characters long. The tag looked
// for belongs to the marker at the top of the reporter's source.
TEST(ReferenceFiles, MarkersMapToTheTagsOfTheirFiles) {
  auto table = TVXReferenceFiles();
  ASSERT_FALSE(table.empty());
  bool found = false;
  for (const auto& [address, tag] : table) {
    EXPECT_EQ(address.find("0x"), std::string::npos);
    EXPECT_EQ(tag.size(), 8u);
    found = found || tag == TVXReferenceFileTag("TVXCrashReporter");
  }
  EXPECT_TRUE(found);
}

}  // namespace
