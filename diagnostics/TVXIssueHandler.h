// The issue handler: plain functions that keep the crash context ready as C strings, install the
// fatal-signal and uncaught-exception handlers, write one crash file from inside them with
// async-signal-safe calls only, count consecutive crashes in a 4-byte file, and read crash files
// and the symbol-table file back at the next launch. Any thread unless said otherwise.
//
// Crash file (UTF-8, one TAB between fields, a line feed after each line, nothing escaped):
//   <environment lines: key TAB value>
//   eids TAB <experiment IDs joined by ",">
//   prx TAB <distinct active query IDs joined by ",">
//   excn TAB <"signal" or the exception's name>
//   excr TAB <the signal's name or the exception's reason>
//   ccc TAB <consecutive crashes before this one; -1 unknown>
//   stack-start TAB
//   <symbol TAB 0x<offset> TAB <image path> TAB 0x<address>>  one per frame, outermost last
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

// Stores the three file paths; a missing URL clears its path.
void TVXIssueHandlerSetFileURLs(const std::optional<tvx::URL>& signalFileURL,
                                const std::optional<tvx::URL>& exceptionFileURL,
                                const std::optional<tvx::URL>& crashCountFileURL);
// The count file path when none is set yet (the count may be asked for before the crash reporter
// names its files).
void TVXIssueHandlerSetCrashCountFileURLIfUnset(const tvx::URL& crashCountFileURL);
// One "key TAB value" line per entry, joined by line feeds.
void TVXIssueHandlerSetEnvironmentInfo(const std::map<std::string, std::string>& info);
void TVXIssueHandlerSetExperimentIDs(const std::vector<std::string>& experimentIDs);
// Keeps the distinct IDs.
void TVXIssueHandlerSetQueryIDs(const std::vector<std::string>& queryIDs);

// The crashes in a row before this launch, loaded from the count file at the first call; -1
// when no count file path is set or the file is shorter than 4 bytes.
int32_t TVXConsecutiveCrashCount();
// Deletes the count file and sets the count to 0.
void TVXIssueHandlerResetConsecutiveCrashCount();

// Install the handlers; call once (the crash reporter does). Each handler hands the crash on to
// the handler installed before it (the default action when there was none).
void TVXRegisterSignalHandlers();
void TVXRegisterExceptionHandler();

// Writes "address:tag" lines of the reference-files table, while crash handling is enabled.
void TVXCacheSymbolTable(const std::optional<tvx::URL>& fileURL);

// The key lines of a crash file (the last field under the first) and, after "stack-start",
// the frame lines as a string array under "_rawStackTrace". nullopt for a missing file, and for
// an empty or unreadable one (with an error event).
std::optional<tvx::Dictionary> TVXIssueHandlerMutableCrashInfoFromFileURL(const std::optional<tvx::URL>& fileURL);
// The whole symbol-table file as text.
std::optional<std::string> TVXIssueHandlerMutableSymbolInfoFromFileURL(const std::optional<tvx::URL>& fileURL);

// The name written for a signal number ("SIGSEGV"...), "UNKNOWN" for the others.
const char* TVXIssueHandlerSignalName(int signalNumber);
