// Integer reads of pushed setting text: a value comes back only for text that is wholly one
// decimal number, plain integers read exactly (or saturate), and nothing else ever reads.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "settings/TVXSettingsValueConversion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (text.find('\0') != std::string::npos) return 0;
  const auto read = tvx::settingsWholeIntegerValue(tvx::Value(text));
  const size_t first = text.find_first_not_of(" \t\n\r\f\v");
  const std::string trimmed = first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(" \t\n\r\f\v") - first + 1);
  if (!read) return 0;
  // Something was read: the whole text is one finite decimal number.
  if (trimmed.empty() || trimmed.find_first_of("0123456789") == std::string::npos) std::abort();
  if (trimmed.find_first_not_of("0123456789+-.eE") != std::string::npos) std::abort();
  char* end = nullptr;
  (void)std::strtod(trimmed.c_str(), &end);
  if (end != trimmed.c_str() + trimmed.size()) std::abort();
  // Plain integers read exactly, or saturate when out of range.
  if (trimmed.find_first_of(".eE") == std::string::npos) {
    errno = 0;
    const long long exact = std::strtoll(trimmed.c_str(), &end, 10);
    if (*read != exact) std::abort();
  }
  return 0;
}
