// Uniform type identifiers of media types: the identifier the platform prefers for a MIME type
// (parameters and case ignored), as a resource loader reports content types. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tvx {

// nullopt for a MIME type without a known identifier.
std::optional<std::string> preferredTypeIdentifierForMIMEType(std::string_view mimeType);

}  // namespace tvx
