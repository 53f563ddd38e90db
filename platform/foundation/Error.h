// Errors (domain, code, user info) and the exception type raised on misuse of platform or
// framework interfaces. Errors are immutable once made; share them freely across threads.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/foundation/Value.h"

namespace tvx {

// User-info keys with the platform's meaning.
inline constexpr const char* kErrorLocalizedDescriptionKey = "NSLocalizedDescription";
inline constexpr const char* kErrorUnderlyingErrorKey = "NSUnderlyingError";
inline constexpr const char* kErrorFailingURLStringKey = "NSErrorFailingURLStringKey";

// The URL-loading error domain and the codes our URL layer uses.
inline constexpr const char* kURLErrorDomain = "NSURLErrorDomain";
enum URLErrorCode : long {
  kURLErrorUnknown = -1,
  kURLErrorCancelled = -999,
  kURLErrorBadURL = -1000,
  kURLErrorTimedOut = -1001,
  kURLErrorUnsupportedURL = -1002,
  kURLErrorCannotFindHost = -1003,
  kURLErrorCannotConnectToHost = -1004,
  kURLErrorNetworkConnectionLost = -1005,
  kURLErrorHTTPTooManyRedirects = -1007,
  kURLErrorResourceUnavailable = -1008,
  kURLErrorNotConnectedToInternet = -1009,
  kURLErrorBadServerResponse = -1011,
  kURLErrorCannotDecodeContentData = -1016,
  kURLErrorDataLengthExceedsMaximum = -1103,
  kURLErrorSecureConnectionFailed = -1200,
  kURLErrorServerCertificateUntrusted = -1202,
};
inline constexpr const char* kCocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr const char* kPOSIXErrorDomain = "NSPOSIXErrorDomain";

class TVX_EXPORT Error : public Object {
 public:
  Error(std::string domain, long code, Value userInfo = Value());
  static std::shared_ptr<Error> make(std::string domain, long code, Value userInfo = Value()) {
    return std::make_shared<Error>(std::move(domain), code, std::move(userInfo));
  }
  // An error whose user info holds only the localized description.
  static std::shared_ptr<Error> withDescription(std::string domain, long code, std::string description);

  const std::string& domain() const { return domain_; }
  long code() const { return code_; }
  const Value& userInfo() const { return userInfo_; }  // a dictionary (maybe empty)
  // The user info's description when it is a string, else "The operation couldn't be
  // completed. (<domain> error <code>.)".
  std::string localizedDescription() const;
  std::shared_ptr<Error> underlyingError() const;
  std::string description() const override;

  // A copy with one user-info entry added or replaced.
  std::shared_ptr<Error> withUserInfoValue(const std::string& key, Value value) const;

 private:
  std::string domain_;
  long code_;
  Value userInfo_;
};

using ErrorRef = std::shared_ptr<Error>;

// The exception raised by misuse (the platform's named exceptions).
class TVX_EXPORT Exception : public std::runtime_error {
 public:
  Exception(std::string name, std::string reason, Value userInfo = Value())
      : std::runtime_error(name + ": " + reason), name_(std::move(name)), reason_(std::move(reason)),
        userInfo_(std::move(userInfo)) {}
  const std::string& name() const { return name_; }
  const std::string& reason() const { return reason_; }
  const Value& userInfo() const { return userInfo_; }

 private:
  std::string name_;
  std::string reason_;
  Value userInfo_;
};

inline constexpr const char* kInvalidArgumentException = "NSInvalidArgumentException";
inline constexpr const char* kInternalInconsistencyException = "NSInternalInconsistencyException";
inline constexpr const char* kRangeException = "NSRangeException";

}  // namespace tvx
