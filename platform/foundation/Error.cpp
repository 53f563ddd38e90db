/*
 * Keeps a domain, a code and a user-info dictionary together, and derives readable texts from
 * them: description() embeds localizedDescription(), which reads the dictionary first.
 */
#include "platform/foundation/Error.h"

namespace tvx {

// A userInfo that is not a dictionary is replaced by an empty one, so the key lookups below always
// have a dictionary to work on.
Error::Error(std::string domain, long code, Value userInfo)
    : domain_(std::move(domain)), code_(code), userInfo_(userInfo.isDictionary() ? std::move(userInfo) : Value::dictionary()) {}

std::shared_ptr<Error> Error::withDescription(std::string domain, long code, std::string description) {
  return make(std::move(domain), code, Value::dictionary({{kErrorLocalizedDescriptionKey, std::move(description)}}));
}

std::string Error::localizedDescription() const {
  const Value& d = userInfo_[kErrorLocalizedDescriptionKey];
  if (d.isString()) return d.stringValue();
  // With domain "D" and code 4 the text ends in "(D error 4.)".
  return "The operation couldn\xE2\x80\x99t be completed. (" + domain_ + " error " + std::to_string(code_) + ".)";
}

std::shared_ptr<Error> Error::underlyingError() const { return userInfo_[kErrorUnderlyingErrorKey].objectAs<Error>(); }

std::string Error::description() const {
  return "Error Domain=" + domain_ + " Code=" + std::to_string(code_) + " \"" + localizedDescription() + "\"";
}

std::shared_ptr<Error> Error::withUserInfoValue(const std::string& key, Value value) const {
  Value info = userInfo_;
  info.set(key, std::move(value));
  return make(domain_, code_, std::move(info));
}

}  // namespace tvx
