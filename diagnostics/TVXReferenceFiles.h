// The source-file reference table: a source file that carries a marker (TVX_REFERENCE_FILE_MARKER
// near its top) is listed under the run-time address of its marker function, with the file's tag,
// the last 8 hex digits of the MD5 digest of its name, so that a crash's frame addresses can be
// attributed to the file whose marker is the nearest at or below them. Any thread.
#pragma once

#include <map>
#include <string>

namespace tvx {
using ReferenceFileMarker = std::string (*)(const std::string&);
// Adds a marker to the table; the macro below calls it at static initialisation.
bool registerReferenceFileMarker(ReferenceFileMarker marker, const char* fileName);
}  // namespace tvx

// Defines the marker TVX_<File>_arm64_11_8_0, a function that returns its argument unchanged,
// and lists it.
#define TVX_REFERENCE_FILE_MARKER(File)                                                                       \
  [[gnu::noinline, gnu::used]] std::string TVX_##File##_arm64_11_8_0(const std::string& tag) { return tag; } \
  [[maybe_unused]] const bool kReferenceFileMarker##File =                                                   \
      tvx::registerReferenceFileMarker(&TVX_##File##_arm64_11_8_0, #File);

// Marker address ("%zx": lower-case hex, no "0x") -> the file's tag, built anew at each call by
// calling each marker with its tag.
std::map<std::string, std::string> TVXReferenceFiles();
// The tag of a file name without extension ("TVXPinger" -> the digest's last 8 hex digits).
std::string TVXReferenceFileTag(const std::string& fileName);
