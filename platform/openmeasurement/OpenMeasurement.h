// The Open Measurement service: activation, the integration partner, ad session contexts and
// configurations, ad sessions (start, finish, main ad view, friendly obstructions), the
// JavaScript session service and ad events. A stand-in that measures nothing itself: it checks
// its arguments as the service does and records every call in a journal that tests read.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/uikit/View.h"
#include "platform/webkit/WebView.h"

namespace tvx::om {

// The service's version.
inline constexpr char kVersionString[] = "1.5.2";
inline constexpr char kErrorDomain[] = "openmeasurement.error";

enum class CreativeType : int { DefinedByJavaScript = 1, HtmlDisplay = 2, NativeDisplay = 3, Video = 4, Audio = 5 };
enum class ImpressionType : int {
  DefinedByJavaScript = 1,
  Unspecified = 2,
  Loaded = 3,
  BeginToRender = 4,
  OnePixel = 5,
  ViewableImpression = 6,
  AudibleImpression = 7,
  Other = 8,
};
enum class Owner : int { JavaScript = 1, Native = 2, None = 3 };
enum class FriendlyObstructionPurpose : int { CloseAd = 1, NotVisible = 2, Other = 3 };

// The process-wide service object.
class SDK {
 public:
  static SDK& shared();
  // Null while the service is unavailable (see setVersionStringForTesting).
  std::optional<std::string> versionString() const;
  // True once activated; activating again changes nothing. Any thread, as is the version.
  bool activate();
  bool isActive() const;

  // ---- Test hooks (process-wide, reset between tests) ----
  // The version answered; null makes the service unavailable. Default: kVersionString.
  static void setVersionStringForTesting(std::optional<std::string> version);
  // A step that fails with an error from now on.
  enum class Step { Context, Configuration, Session, Service, ServiceSetAdView, ServiceTearDown };
  static void failForTesting(Step step, bool fail = true);
  static bool failsForTesting(Step step);
  // Every call made since the last reset, in order, e.g. "session#2 start",
  // "session#2 obstruction 1 Close button", "service#1 setAdView".
  static std::vector<std::string> journalForTesting();
  static void noteForTesting(std::string entry);
};

class Partner : public Object {
 public:
  // Null for an empty name or version, as the service refuses them.
  static std::shared_ptr<Partner> create(const std::string& name, const std::string& versionString);
  const std::string& name() const { return name_; }
  const std::string& versionString() const { return versionString_; }
  Partner(std::string name, std::string versionString) : name_(std::move(name)), versionString_(std::move(versionString)) {}

 private:
  std::string name_;
  std::string versionString_;
};
using PartnerRef = std::shared_ptr<Partner>;

class AdSessionContext : public Object {
 public:
  // For an HTML ad in a web view, or a web view that only runs the measurement scripts
  // (`javaScriptWebView`). Needs a partner and a web view.
  static std::shared_ptr<AdSessionContext> create(const PartnerRef& partner, const std::shared_ptr<WebView>& webView,
                                                  bool javaScriptWebView, std::optional<std::string> contentURL,
                                                  std::optional<std::string> customReferenceIdentifier, ErrorRef* error);
  const PartnerRef& partner() const { return partner_; }
  std::shared_ptr<WebView> webView() const { return webView_.lock(); }
  bool isJavaScriptWebView() const { return javaScriptWebView_; }
  const std::optional<std::string>& contentURL() const { return contentURL_; }
  const std::optional<std::string>& customReferenceIdentifier() const { return customReferenceIdentifier_; }

  AdSessionContext(PartnerRef partner, const std::shared_ptr<WebView>& webView, bool javaScriptWebView,
                   std::optional<std::string> contentURL, std::optional<std::string> customReferenceIdentifier);

 private:
  PartnerRef partner_;
  std::weak_ptr<WebView> webView_;
  bool javaScriptWebView_;
  std::optional<std::string> contentURL_;
  std::optional<std::string> customReferenceIdentifier_;
};
using AdSessionContextRef = std::shared_ptr<AdSessionContext>;

class AdSessionConfiguration : public Object {
 public:
  // The impression owner must not be None.
  static std::shared_ptr<AdSessionConfiguration> create(CreativeType creativeType, ImpressionType impressionType,
                                                        Owner impressionOwner, Owner mediaEventsOwner,
                                                        bool isolateVerificationScripts, ErrorRef* error);
  CreativeType creativeType;
  ImpressionType impressionType;
  Owner impressionOwner;
  Owner mediaEventsOwner;
  bool isolateVerificationScripts;

  AdSessionConfiguration(CreativeType c, ImpressionType i, Owner io, Owner mo, bool isolate)
      : creativeType(c), impressionType(i), impressionOwner(io), mediaEventsOwner(mo), isolateVerificationScripts(isolate) {}
};
using AdSessionConfigurationRef = std::shared_ptr<AdSessionConfiguration>;

struct FriendlyObstruction {
  std::weak_ptr<View> view;
  FriendlyObstructionPurpose purpose;
  std::string detailedReason;
};

// Every session the process made since the last reset, in order (see sessionsForTesting).
class AdSession : public Object {
 public:
  enum class State { Created, Started, Finished };

  static std::shared_ptr<AdSession> create(const AdSessionConfigurationRef& configuration,
                                           const AdSessionContextRef& context, ErrorRef* error);
  // Start once; finish ends the session for good (a finished session ignores every call).
  void start();
  void finish();
  void setMainAdView(const std::shared_ptr<View>& view);
  // A null view or one already declared is refused.
  bool addFriendlyObstruction(const std::shared_ptr<View>& view, FriendlyObstructionPurpose purpose,
                              const std::string& detailedReason, ErrorRef* error);

  int identifier() const { return identifier_; }
  State state() const { return state_; }
  std::shared_ptr<View> mainAdView() const { return mainAdView_.lock(); }
  const std::vector<FriendlyObstruction>& friendlyObstructions() const { return obstructions_; }
  const AdSessionConfigurationRef& configuration() const { return configuration_; }
  const AdSessionContextRef& context() const { return context_; }

  static std::vector<std::shared_ptr<AdSession>> sessionsForTesting();

  AdSession(int identifier, AdSessionConfigurationRef configuration, AdSessionContextRef context)
      : identifier_(identifier), configuration_(std::move(configuration)), context_(std::move(context)) {}

 private:
  std::string tag() const;
  int identifier_;
  AdSessionConfigurationRef configuration_;
  AdSessionContextRef context_;
  State state_ = State::Created;
  std::weak_ptr<View> mainAdView_;
  std::vector<FriendlyObstruction> obstructions_;
};
using AdSessionRef = std::shared_ptr<AdSession>;

// Ad events of a native session: loaded and the impression, each once, only while it runs.
class AdEvents : public Object {
 public:
  // One per session.
  static std::shared_ptr<AdEvents> create(const AdSessionRef& session, ErrorRef* error);
  bool loaded(ErrorRef* error);
  bool impressionOccurred(ErrorRef* error);
  explicit AdEvents(AdSessionRef session) : session_(std::move(session)) {}

 private:
  bool record(bool& done, const char* what, ErrorRef* error);
  AdSessionRef session_;
  bool loaded_ = false;
  bool impression_ = false;
};

// Measurement run by the scripts of a web view, the service in the page doing the session's
// part.
class JavaScriptSessionService : public Object {
 public:
  static std::shared_ptr<JavaScriptSessionService> create(const PartnerRef& partner, const std::shared_ptr<WebView>& webView,
                                                          bool isHTMLAdView, ErrorRef* error);
  bool setAdView(const std::shared_ptr<View>& view, ErrorRef* error);
  bool addFriendlyObstruction(const std::shared_ptr<View>& view, FriendlyObstructionPurpose purpose,
                              const std::string& detailedReason, ErrorRef* error);
  // The completion runs later on the main queue, with an error when the teardown failed.
  void tearDownWithCompletion(std::function<void(bool success, const ErrorRef& error)> completion);

  int identifier() const { return identifier_; }
  const PartnerRef& partner() const { return partner_; }
  bool isHTMLAdView() const { return isHTMLAdView_; }
  bool isTornDown() const { return tornDown_; }
  std::shared_ptr<View> adView() const { return adView_.lock(); }
  const std::vector<FriendlyObstruction>& friendlyObstructions() const { return obstructions_; }

  static std::vector<std::shared_ptr<JavaScriptSessionService>> servicesForTesting();

  JavaScriptSessionService(int identifier, PartnerRef partner, bool isHTMLAdView)
      : identifier_(identifier), partner_(std::move(partner)), isHTMLAdView_(isHTMLAdView) {}

 private:
  std::string tag() const;
  int identifier_;
  PartnerRef partner_;
  bool isHTMLAdView_;
  bool tornDown_ = false;
  std::weak_ptr<View> adView_;
  std::vector<FriendlyObstruction> obstructions_;
};
using JavaScriptSessionServiceRef = std::shared_ptr<JavaScriptSessionService>;

}  // namespace tvx::om
