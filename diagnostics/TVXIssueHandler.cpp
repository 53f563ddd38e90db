/*
 * Writes a text report when the process dies from a fatal signal or an uncaught C++ exception, and
 * reads such a report back into a dictionary. The setters prepare paths and header text in advance
 * as plain C strings in atomics, so the handlers find them ready. Without its path a handler
 * writes nothing. Both handlers write the same layout, key lines, a "stack-start" line and then
 * one line per frame, and afterwards pass the failure on to whatever was installed before. A small
 * binary file carries the number of crashes in a row from one launch to the next. The reader
 * splits on the same tabs and newlines, so a change to the layout has to be made on both sides.
 */
#include "diagnostics/TVXIssueHandler.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <set>
#include <typeinfo>

#include "diagnostics/TVXCrashReporter.h"
#include "diagnostics/TVXReferenceFiles.h"
#include "foundation/TVXReporting.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/UTF8.h"

namespace {

TVX_REFERENCE_FILE_MARKER(TVXIssueHandler)

constexpr int kSignals[] = {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGSYS, SIGTRAP};
constexpr size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];
// Stacks deeper than this are cut off. The handler's own frame takes one of the places.
constexpr int kMaxFrames = 128;
// Crash and count files are the app's private data.
constexpr mode_t kFileMode = 0600;

// Strings the handlers read; replaced whole by the setters.
std::atomic<char*> gSignalPath{nullptr};
std::atomic<char*> gExceptionPath{nullptr};
// While this is null no count can be loaded, and gCount stays at -1.
std::atomic<char*> gCountPath{nullptr};
std::atomic<char*> gEnvironment{nullptr};
std::atomic<char*> gExperimentIDs{nullptr};
std::atomic<char*> gQueryIDs{nullptr};

// Once set, replaced strings are leaked: a handler may be writing the old one.
std::atomic<bool> gHandlerRunning{false};
// Crashes in a row before this launch, or -1 while not loaded. A crash does not raise it in
// memory; only the file gets the next value.
std::atomic<int32_t> gCount{-1};
// One death can pass through both handlers, as when terminateHandler aborts and so raises SIGABRT.
// The flag lets only the first of them write the count file.
std::atomic_flag gCountWritten = ATOMIC_FLAG_INIT;

// Indexed like kSignals. An entry holds a real action only where gSavedActionSet is true.
struct sigaction gSavedActions[kSignalCount];
bool gSavedActionSet[kSignalCount] = {};
std::atomic<bool> gSignalHandlersInstalled{false};
std::terminate_handler gPreviousTerminateHandler = nullptr;
std::atomic<bool> gExceptionHandlerInstalled{false};
// Static, so that signalHandler does not need room for the array on a stack that may be nearly
// used up.
void* gFrames[kMaxFrames];

// Passing null clears the slot.
void replaceString(std::atomic<char*>& slot, const std::string* text) {
  char* fresh = nullptr;
  if (text) {
    fresh = static_cast<char*>(std::malloc(text->size() + 1));
    std::memcpy(fresh, text->data(), text->size());
    fresh[text->size()] = '\0';
  }
  // The copy is finished before it is swapped in, so a reader of the slot gets either the old text
  // or the new one, not a half-written mix.
  char* old = slot.exchange(fresh);
  if (!gHandlerRunning.load()) std::free(old);
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  // {"a", "b"} gives "a,b"; an empty list gives an empty string.
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += ',';
    out += parts[i];
  }
  return out;
}

// ---- Async-signal-safe writing ----------------------------------------------------------------

void writeBytes(int fd, const char* bytes, size_t length) {
  // write may take only part of the bytes, so the loop carries on from where it stopped. An
  // interrupted call is retried, and other errors end the attempt silently, leaving the report
  // short.
  while (length > 0) {
    ssize_t written = ::write(fd, bytes, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes += written;
    length -= static_cast<size_t>(written);
  }
}

// Null writes nothing, which lets callers pass slots that were never set.
void writeText(int fd, const char* text) {
  if (text) writeBytes(fd, text, std::strlen(text));
}

// A null value still leaves the key, the tab and the newline, so the line can be split as usual.
void writeKeyLine(int fd, const char* key, const char* value) {
  writeText(fd, key);
  writeBytes(fd, "\t", 1);
  writeText(fd, value);
  writeBytes(fd, "\n", 1);
}

// "0x" and 16 lower-case hex digits.
void writeHex64(int fd, uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  char buffer[18] = {'0', 'x'};
  // Takes four bits at a time from the top: the first digit uses a shift of 60 and the last a
  // shift of 0. The value 0x1f comes out as fourteen zeros and "1f" after the prefix.
  for (int i = 0; i < 16; ++i) buffer[2 + i] = kDigits[(value >> (60 - 4 * i)) & 0xf];
  writeBytes(fd, buffer, sizeof buffer);
}

// Decimal, with -2 for any other negative value (-1 is "not loaded").
void writeCount(int fd, int32_t count) {
  if (count == -1) return writeText(fd, "-1");
  if (count < 0) return writeText(fd, "-2");
  // Digits are filled in from the end: 42 puts '2' in the last place and '4' before it, then two
  // bytes are written. The do-while makes 0 print as "0", and the longest int32_t has ten digits,
  // so 16 places suffice.
  char buffer[16];
  size_t at = sizeof buffer;
  uint32_t value = static_cast<uint32_t>(count);
  do {
    buffer[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  writeBytes(fd, buffer + at, sizeof buffer - at);
}

// Four columns: symbol, offset into it, image path and absolute address. An unknown column is left
// empty or zero while its tab stays, so positions do not shift.
void writeFrameLine(int fd, void* address) {
  Dl_info info{};
  const bool found = ::dladdr(address, &info) != 0;
  const uintptr_t value = reinterpret_cast<uintptr_t>(address);
  if (found && info.dli_sname) writeText(fd, info.dli_sname);
  writeBytes(fd, "\t", 1);
  const uintptr_t start = found ? reinterpret_cast<uintptr_t>(info.dli_saddr) : 0;
  // Guards the unsigned subtraction, which would wrap if the symbol started after the address.
  // Address 0x1010 in a symbol at 0x1000 gives offset 0x10.
  writeHex64(fd, start && start <= value ? value - start : 0);
  writeBytes(fd, "\t", 1);
  if (found && info.dli_fname) writeText(fd, info.dli_fname);
  writeBytes(fd, "\t", 1);
  writeHex64(fd, value);
  writeBytes(fd, "\n", 1);
}

void loadCount() {
  if (gCount.load() != -1) return;
  const char* path = gCountPath.load();
  if (!path) return;
  // A file that cannot be opened counts as 0, the usual state after a launch without a crash.
  int32_t value = 0;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    int32_t read = 0;
    ssize_t got = ::read(fd, &read, sizeof read);
    ::close(fd);
    // A file that is too short leaves the count at -1, so it is reported as not loaded rather than
    // as zero.
    if (got != static_cast<ssize_t>(sizeof read)) return;
    value = read;
  }
  int32_t expected = -1;
  // Stores the value only if the count is still unloaded, so a reset that ran in the meantime
  // keeps its 0.
  gCount.compare_exchange_strong(expected, value);
}

// Loads the count, writes count + 1 for the next launch (once per process) and the "ccc" line.
void writeCountStep(int fd) {
  loadCount();
  const int32_t count = gCount.load();
  // With 2 crashes before this one, the file gets 3 while the report says "ccc" 2. An unloaded
  // count starts over at 1.
  const int32_t next = count == -1 ? 1 : count + 1;
  const char* path = gCountPath.load();
  // The path is tested first, so a missing path does not use up the one write.
  if (path && !gCountWritten.test_and_set()) {
    int countFd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kFileMode);
    if (countFd >= 0) {
      ::fchmod(countFd, kFileMode);
      // Raw bytes in the machine's own order, just as loadCount reads them.
      writeBytes(countFd, reinterpret_cast<const char*>(&next), sizeof next);
      ::close(countFd);
    }
  }
  writeBytes(fd, "ccc\t", 4);
  writeCount(fd, count);
  writeBytes(fd, "\n", 1);
}

// Opens the crash file, emptied, with the owner's permissions alone; -1 when it cannot.
int openCrashFile(const char* path) {
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kFileMode);
  // The mode given to open applies only when the file is created, so a file that already exists
  // needs it set here.
  if (fd >= 0) ::fchmod(fd, kFileMode);
  return fd;
}

void writeKeyLines(int fd, const char* name, const char* reason) {
  const char* environment = gEnvironment.load();
  // An empty block is skipped, because its bare newline would be read back as an entry with an
  // empty key.
  if (environment && *environment) {
    writeText(fd, environment);
    writeBytes(fd, "\n", 1);
  }
  writeKeyLine(fd, "eids", gExperimentIDs.load());
  writeKeyLine(fd, "prx", gQueryIDs.load());
  writeKeyLine(fd, "excn", name);
  writeKeyLine(fd, "excr", reason);
  writeCountStep(fd);
  // Has to be the last key line: the reader stops looking for keys here and takes the rest as
  // frames.
  writeKeyLine(fd, "stack-start", nullptr);
}

// sa_handler and sa_sigaction may share storage, so SA_SIGINFO decides which one to look at. An
// ignored signal counts as having no handler, so it is not put back and the default action
// applies.
bool namesHandler(const struct sigaction& action) {
  if (action.sa_flags & SA_SIGINFO) return action.sa_sigaction != nullptr;
  return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

void setDefaultAction(int signalNumber) {
  struct sigaction fallback {};
  sigemptyset(&fallback.sa_mask);
  fallback.sa_handler = SIG_DFL;
  ::sigaction(signalNumber, &fallback, nullptr);
}

void signalHandler(int signalNumber, siginfo_t*, void*) {
  // The handler's calls may change errno, and the interrupted code could still depend on it if a
  // reinstated handler lets the process go on.
  const int savedErrno = errno;
  gHandlerRunning.store(true);
  // A fault inside the handler now ends the process instead of recursing.
  for (int handled : kSignals) setDefaultAction(handled);
  setDefaultAction(signalNumber);

  // Taken before any other work, so the frames below this one are those of the interrupted code.
  const int frameCount = ::backtrace(gFrames, kMaxFrames);
  const char* path = gSignalPath.load();
  if (TVXCrashReporterIssueHandlingEnabled() && path) {
    int fd = openCrashFile(path);
    if (fd >= 0) {
      writeKeyLines(fd, "signal", TVXIssueHandlerSignalName(signalNumber));
      // Frame 0 is this handler itself and is left out.
      for (int i = 1; i < frameCount; ++i) writeFrameLine(fd, gFrames[i]);
      ::close(fd);
    }
  }

  // Earlier handlers return only after the report is closed. Put back sooner, they would receive a
  // fault that happened while writing, in place of the default action.
  for (size_t i = 0; i < kSignalCount; ++i) {
    if (gSavedActionSet[i] && namesHandler(gSavedActions[i])) ::sigaction(kSignals[i], &gSavedActions[i], nullptr);
  }
  // Handed on: the signal is blocked while this handler runs, so it is delivered, to the
  // reinstated handler or to the default action, as soon as the handler returns, whether it
  // came from a fault or was sent.
  ::raise(signalNumber);
  errno = savedErrno;
}

// Name and reason of the exception in flight, if any.
void describeCurrentException(std::string& name, std::string& reason, bool& hasReason) {
  std::exception_ptr current = std::current_exception();
  if (!current) return;
  try {
    // Rethrowing is how the catch clauses get to sort the exception by type. It is caught again at
    // once, so nothing leaves this function.
    std::rethrow_exception(current);
  } catch (const tvx::Exception& exception) {
    name = exception.name();
    reason = exception.reason();
    hasReason = true;
  } catch (const std::exception& exception) {
    reason = exception.what();
    hasReason = true;
  } catch (...) {
  }
  // Exceptions without a name of their own are named after their type. A
  // std::runtime_error("disk") gives that type's name and the reason "disk"; throwing the int 7
  // gives "int" and no reason. If demangling fails, the raw type name is used.
  if (name.empty()) {
    if (const std::type_info* type = abi::__cxa_current_exception_type()) {
      int status = 0;
      char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
      name = demangled && status == 0 ? demangled : type->name();
      std::free(demangled);
    }
  }
}

void terminateHandler() {
  gHandlerRunning.store(true);
  // Called before unwinding, so the stack is still the thrower's.
  void* frames[kMaxFrames];
  const int frameCount = ::backtrace(frames, kMaxFrames);
  const char* path = gExceptionPath.load();
  // The name and reason are built as ordinary strings, since this runs as a normal call on the
  // throwing thread and not inside a signal.
  if (TVXCrashReporterIssueHandlingEnabled() && path) {
    std::string name, reason;
    bool hasReason = false;
    describeCurrentException(name, reason, hasReason);
    int fd = openCrashFile(path);
    if (fd >= 0) {
      writeKeyLines(fd, name.c_str(), hasReason ? reason.c_str() : nullptr);
      for (int i = 1; i < frameCount; ++i) writeFrameLine(fd, frames[i]);
      ::close(fd);
    }
  }
  // The earlier handler normally ends the process; abort covers one that returns. Aborting raises
  // SIGABRT, so with the signal handlers installed the same death also reaches signalHandler and
  // its own file.
  if (gPreviousTerminateHandler) gPreviousTerminateHandler();
  std::abort();
}

// A missing URL becomes an empty path, which the setter turns into a cleared slot.
std::string filePath(const std::optional<tvx::URL>& url) {
  return url ? url->path() : std::string();
}

// Tests start each case with no handler of ours installed and nothing loaded. A handler that
// another library installed over ours since stays.
[[maybe_unused]] const bool kResetHook = tvx::registerResetHook("diagnostics.issue-handler", [] {
  // The exchange makes a second reset skip this part, so saved actions are put back once.
  if (gSignalHandlersInstalled.exchange(false)) {
    for (size_t i = 0; i < kSignalCount; ++i) {
      struct sigaction current {};
      const bool ours = ::sigaction(kSignals[i], nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) &&
                        current.sa_sigaction == signalHandler;
      if (gSavedActionSet[i] && ours) ::sigaction(kSignals[i], &gSavedActions[i], nullptr);
      gSavedActionSet[i] = false;
    }
  }
  if (gExceptionHandlerInstalled.exchange(false) && std::get_terminate() == terminateHandler) {
    std::set_terminate(gPreviousTerminateHandler);
  }
  for (auto* slot : {&gSignalPath, &gExceptionPath, &gCountPath, &gEnvironment, &gExperimentIDs, &gQueryIDs}) {
    replaceString(*slot, nullptr);
  }
  // Back to unloaded with the write flag cleared, so the next case reads and writes its own count
  // file.
  gCount.store(-1);
  gCountWritten.clear();
});

}  // namespace

// Returns string literals and touches no shared state, so signalHandler can call it in the middle
// of a crash.
const char* TVXIssueHandlerSignalName(int signalNumber) {
  switch (signalNumber) {
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGSEGV: return "SIGSEGV";
    case SIGSYS: return "SIGSYS";
    case SIGTRAP: return "SIGTRAP";
    default: return "UNKNOWN";
  }
}

void TVXIssueHandlerSetFileURLs(const std::optional<tvx::URL>& signalFileURL,
                                const std::optional<tvx::URL>& exceptionFileURL,
                                const std::optional<tvx::URL>& crashCountFileURL) {
  std::string paths[] = {filePath(signalFileURL), filePath(exceptionFileURL), filePath(crashCountFileURL)};
  std::atomic<char*>* slots[] = {&gSignalPath, &gExceptionPath, &gCountPath};
  // An empty path clears its slot, and the matching report is then not written. A count that is
  // already loaded stays as it is when the count path changes.
  for (size_t i = 0; i < 3; ++i) replaceString(*slots[i], paths[i].empty() ? nullptr : &paths[i]);
}

void TVXIssueHandlerSetCrashCountFileURLIfUnset(const tvx::URL& crashCountFileURL) {
  const std::string path = crashCountFileURL.path();
  // A path that is already set wins.
  if (path.empty() || gCountPath.load()) return;
  char* fresh = static_cast<char*>(std::malloc(path.size() + 1));
  std::memcpy(fresh, path.c_str(), path.size() + 1);
  char* expected = nullptr;
  // If another thread set the path after the check above, the swap fails and this copy is freed,
  // as nobody else has seen it.
  if (!gCountPath.compare_exchange_strong(expected, fresh)) std::free(fresh);
}

// {a: 1, b: 2} becomes two lines, "a", tab, "1" and "b", tab, "2", with no newline at the end
// since writeKeyLines adds it. Keys and values are not escaped, so they have to be free of tabs
// and newlines to read back unchanged.
void TVXIssueHandlerSetEnvironmentInfo(const std::map<std::string, std::string>& info) {
  std::string block;
  for (const auto& [key, value] : info) {
    if (!block.empty()) block += '\n';
    block += key + "\t" + value;
  }
  replaceString(gEnvironment, &block);
}

void TVXIssueHandlerSetExperimentIDs(const std::vector<std::string>& experimentIDs) {
  std::string text = joined(experimentIDs);
  replaceString(gExperimentIDs, &text);
}

void TVXIssueHandlerSetQueryIDs(const std::vector<std::string>& queryIDs) {
  // The set drops repeats and sorts: b, a, b becomes "a,b".
  std::set<std::string> distinct(queryIDs.begin(), queryIDs.end());
  std::string text = joined(std::vector<std::string>(distinct.begin(), distinct.end()));
  replaceString(gQueryIDs, &text);
}

// Gives -1 when no path is set or the file is too short, so callers have to allow for a negative
// result.
int32_t TVXConsecutiveCrashCount() {
  loadCount();
  return gCount.load();
}

void TVXIssueHandlerResetConsecutiveCrashCount() {
  loadCount();
  // Removing the file makes the next launch start from 0. The 0 in memory makes a crash later in
  // this launch count as the first.
  if (const char* path = gCountPath.load()) ::unlink(path);
  gCount.store(0);
}

void TVXRegisterSignalHandlers() {
  // Registering again would save signalHandler as its own predecessor, and the raise at its end
  // would then come back to it.
  if (gSignalHandlersInstalled.exchange(true)) return;
  // Loads and sets up the unwinder now, so the handler's first backtrace allocates nothing.
  void* warm[3];
  ::backtrace(warm, 3);
  for (size_t i = 0; i < kSignalCount; ++i) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO;
    action.sa_sigaction = signalHandler;
    // The action that was in place is kept for two uses: the handler hands the signal on to it,
    // and the reset hook puts it back.
    if (::sigaction(kSignals[i], &action, &gSavedActions[i]) == 0) {
      gSavedActionSet[i] = true;
    } else {
      // A failure affects this signal alone; the loop still registers the others.
      gSavedActionSet[i] = false;
      TVXPostErrorEvent(nullptr, "Error registering signal handler for signal %d", kSignals[i]);
    }
  }
}

void TVXRegisterExceptionHandler() {
  // A second call would record terminateHandler as the previous one and make it call itself.
  if (gExceptionHandlerInstalled.exchange(true)) return;
  gPreviousTerminateHandler = std::set_terminate(terminateHandler);
}

void TVXCacheSymbolTable(const std::optional<tvx::URL>& fileURL) {
  if (!TVXCrashReporterIssueHandlingEnabled()) return;
  auto table = TVXReferenceFiles();
  if (table.empty()) return;
  std::string text;
  // One "address:tag" line per entry, each ending in a newline.
  for (const auto& [address, tag] : table) text += address + ":" + tag + "\n";
  tvx::ErrorRef error;
  // A missing or empty path is reported in the same way as a failed write, but without an error to
  // show.
  if (!fileURL || fileURL->path().empty() ||
      !tvx::FileManager::defaultManager()->writeData(tvx::Data::fromString(text), fileURL->path(), false, &error)) {
    TVXPostErrorEvent(nullptr, "Error while writing symbol table to file. Error: %@", error);
  }
}

std::optional<tvx::Dictionary> TVXIssueHandlerMutableCrashInfoFromFileURL(const std::optional<tvx::URL>& fileURL) {
  if (!fileURL) return std::nullopt;
  tvx::ErrorRef error;
  auto data = tvx::FileManager::defaultManager()->readData(fileURL->path(), &error);
  if (!data) {
    // No file is the normal case after a launch that did not crash, so it gives nothing and posts
    // no event.
    if (error && error->code() == tvx::kFileReadNoSuchFileError) return std::nullopt;
    TVXPostErrorEvent(nullptr, "Error reading contents of previous crash report. Error: %@", error);
    return std::nullopt;
  }
  std::string text = data->toString();
  // An empty file is passed over quietly, while bytes that are not UTF-8 are reported. Both yield
  // no report.
  if (text.empty() || !tvx::isValidUTF8(text)) {
    if (!text.empty()) {
      TVXPostErrorEvent(nullptr, "Error reading contents of previous crash report. Error: %@",
                        tvx::Error::withDescription(tvx::kCocoaErrorDomain, tvx::kFileReadUnknownError, "The file is not UTF-8 text."));
    }
    return std::nullopt;
  }
  std::vector<std::string> lines;
  // Splits on newlines and keeps empty pieces, so text that ends in a newline yields one last
  // empty line.
  for (size_t start = 0;;) {
    size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  tvx::Dictionary info;
  std::optional<size_t> frameStart;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const size_t firstTab = line.find('\t');
    // A line without a tab becomes both key and value, because substr with npos takes the whole
    // line.
    const std::string key = line.substr(0, firstTab);
    if (key == "stack-start") {
      frameStart = i + 1;
      break;
    }
    // The frames' slot is only ever the frames after "stack-start".
    if (key == "_rawStackTrace") continue;
    const size_t lastTab = line.rfind('\t');
    // The value is what follows the last tab, so "ccc", tab, "2" gives ccc the string "2". Values
    // stay strings, and a repeated key keeps its last value.
    info[key] = lastTab == std::string::npos ? line : line.substr(lastTab + 1);
  }
  // The entry is set only when lines follow "stack-start", and those lines go in unparsed, in the
  // order they were written.
  if (frameStart && *frameStart < lines.size()) {
    tvx::Array frames;
    for (size_t i = *frameStart; i < lines.size(); ++i) frames.push_back(lines[i]);
    info["_rawStackTrace"] = frames;
  }
  return info;
}

// Returns the text whole and leaves parsing to the caller. Unlike the crash reader, it posts no
// event on failure, and an empty file gives an empty string rather than nothing.
std::optional<std::string> TVXIssueHandlerMutableSymbolInfoFromFileURL(const std::optional<tvx::URL>& fileURL) {
  if (!fileURL) return std::nullopt;
  auto data = tvx::FileManager::defaultManager()->readData(fileURL->path());
  if (!data) return std::nullopt;
  std::string text = data->toString();
  if (!tvx::isValidUTF8(text)) return std::nullopt;
  return text;
}
