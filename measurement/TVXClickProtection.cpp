/*
 * Holds back an ad's open actions until its view has been touched, and reports what became of
 * them. A plain recogniser on the view asks its delegate about a new touch, and that question
 * alone sets a flag that is not cleared again. TVXShouldAllowOpenAction reads the flag before an
 * action and reports a refusal. TVXDidClickURLFromAd comes after an action that ran and does not
 * consult the protection.
 */
#include "measurement/TVXClickProtection.h"

#include "foundation/TVXNotificationCenter.h"
#include "measurement/TVXMeasurementServices.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/MainThreadObject.h"
#include "platform/uikit/View.h"

namespace {

// The platform's base recogniser, with no gesture of its own.
class PlainGestureRecognizer : public tvx::GestureRecognizer {
 public:
  static std::shared_ptr<PlainGestureRecognizer> create() { return tvx::adoptMainThreadObject(new PlainGestureRecognizer()); }
};

}  // namespace

std::shared_ptr<TVXClickProtection> TVXClickProtection::create() {
  return std::make_shared<TVXClickProtection>(false, std::nullopt, nullptr);
}

std::shared_ptr<TVXClickProtection> TVXClickProtection::create(const tvx::ObjectRef& ad, const std::shared_ptr<tvx::View>& view,
                                                               bool autoClickProtectionEnabled,
                                                               std::optional<std::string> debugDialogString) {
  TVX_CHECK_MAIN_THREAD();
  auto protection = std::make_shared<TVXClickProtection>(autoClickProtectionEnabled, std::move(debugDialogString), ad);
  // Without a view no recogniser is attached here, so an enabled protection goes on refusing.
  if (view) {
    auto recognizer = PlainGestureRecognizer::create();
    recognizer->setDelegate(protection);
    view->addGestureRecognizer(recognizer);
  }
  return protection;
}

bool TVXClickProtection::shouldAllowClickAction() const { return !autoClickEnabled_ || touched_.load(); }

void TVXClickProtection::reportBlockedOpenActionWithNavigationURL(const std::optional<tvx::URL>& navigationURL,
                                                                  const std::optional<tvx::URL>& sourceURL) {
  tvx::Dictionary parameters;
  if (debugDialogString_) parameters["debugDialog"] = tvx::Value(*debugDialogString_);
  if (navigationURL) parameters["navigationURL"] = tvx::Value(navigationURL->absoluteString());
  tvx::reportBlockedOpenAction(parameters);
  if (auto ad = ad_.lock()) {
    tvx::Value info;
    if (navigationURL) info.set(TVXActionUserInfoKeyNavigationURL, tvx::Value(navigationURL->absoluteString()));
    if (sourceURL) info.set(TVXActionUserInfoKeySourceURL, tvx::Value(sourceURL->absoluteString()));
    TVXPostNotification(TVXNotificationAdDidAutoClick, ad, std::move(info));
  }
}

bool TVXClickProtection::gestureRecognizerShouldReceiveTouch(tvx::GestureRecognizer&, const tvx::Touch&) {
  // The flag must be set here: answering false keeps the touch from the recogniser, so no later
  // gesture callback will follow for it.
  touched_ = true;
  return false;
}

bool TVXClickProtection::gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(tvx::GestureRecognizer&,
                                                                                           tvx::GestureRecognizer&) {
  return true;
}

bool TVXShouldAllowOpenAction(const std::shared_ptr<TVXClickProtection>& clickProtection,
                              const std::optional<tvx::URL>& navigationURL, const std::optional<tvx::URL>& sourceURL) {
  if (!clickProtection) return false;
  bool allowed = clickProtection->shouldAllowClickAction();
  if (!allowed) clickProtection->reportBlockedOpenActionWithNavigationURL(navigationURL, sourceURL);
  return allowed;
}

void TVXDidClickURLFromAd(const std::optional<tvx::URL>& url, const tvx::ObjectRef& ad, const tvx::Value& actionParameters) {
  // This test comes first, so "ig_cl" also suppresses the record of a native ad that was asked
  // with "nc".
  if (actionParameters[TVXNotificationUserInfoKeyIgnoreClickAction].boolValue()) return;
  // Both conditions are needed: a native ad without "nc", or another ad with it, falls through to
  // the ordinary click. A null ad fails the cast and falls through too.
  if (dynamic_cast<const TVXInternalNativeAdClickRecording*>(ad.get()) &&
      actionParameters[TVXActionParamSendNativeClickCallback].boolValue()) {
    TVXPostNotification(TVXNotificationNativeAdDidRecordClick, ad);
    return;
  }
  tvx::Value info = tvx::Value::dictionary({});
  if (url) info.set(TVXActionUserInfoKeyNavigationURL, tvx::Value(url->absoluteString()));
  // A missing key and a false one differ: {"sc": false} adds "sc" = true to the click's user info,
  // while a missing key or true adds nothing.
  if (actionParameters.contains(TVXActionParamSendPublisherClickCallback) &&
      !actionParameters[TVXActionParamSendPublisherClickCallback].boolValue())
    info.set(TVXNotificationUserInfoKeySkipClickDelegateCallback, tvx::Value(true));
  TVXPostNotification(TVXNotificationAdDidClick, ad, std::move(info));
}
