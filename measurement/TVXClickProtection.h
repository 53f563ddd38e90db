// Click protection and click reporting. A protected ad may open things (browser, store, deep
// links) only after the user has touched its view at least once; a refused open action is told
// to the SDK core script and posted as the ad's auto-click. TVXDidClickURLFromAd announces an
// open action that ran as the ad's click. The touch flag is set on the main thread by the
// gesture system and read on any thread; the functions post on the calling thread.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/GestureRecognizer.h"
#include "foundation/TVXActionNames.h"

namespace tvx {
class View;
}

inline constexpr char TVXNotificationAdDidAutoClick[] = "com.tavrix.ad.auto-click.did";
inline constexpr char TVXNotificationAdDidClick[] = "com.tavrix.ad.click.did";
inline constexpr char TVXNotificationNativeAdDidRecordClick[] = "com.tavrix.mt.ad.click.record.did";

// Action parameters.
inline constexpr char TVXNotificationUserInfoKeyIgnoreClickAction[] = "ig_cl";
inline constexpr char TVXActionParamSendNativeClickCallback[] = "nc";
inline constexpr char TVXActionParamSendPublisherClickCallback[] = "sc";
// Click user info (with the action handler's "url" and "src_url").
inline constexpr char TVXNotificationUserInfoKeySkipClickDelegateCallback[] = "sc";

// Native ads that record their own clicks when an action asks for it with "nc".
class TVXInternalNativeAdClickRecording {
 public:
  virtual ~TVXInternalNativeAdClickRecording() = default;
};

class TVXClickProtection : public tvx::Object, public tvx::GestureRecognizerDelegate {
 public:
  // Protection off and no view: every action is allowed.
  static std::shared_ptr<TVXClickProtection> create();
  // Watches the touches of `view` through a recogniser that never takes part in gesture
  // handling. Main thread only.
  static std::shared_ptr<TVXClickProtection> create(const tvx::ObjectRef& ad, const std::shared_ptr<tvx::View>& view,
                                                    bool autoClickProtectionEnabled,
                                                    std::optional<std::string> debugDialogString);

  // True when protection is off, else whether the view has been touched. Any thread.
  bool shouldAllowClickAction() const;
  // Tells the SDK core script and, while the ad lives, posts its auto-click. Any thread.
  void reportBlockedOpenActionWithNavigationURL(const std::optional<tvx::URL>& navigationURL,
                                                const std::optional<tvx::URL>& sourceURL);

  bool gestureRecognizerShouldReceiveTouch(tvx::GestureRecognizer& recognizer, const tvx::Touch& touch) override;
  bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(tvx::GestureRecognizer& recognizer,
                                                                            tvx::GestureRecognizer& other) override;

  TVXClickProtection(bool autoClickEnabled, std::optional<std::string> debugDialogString, const tvx::ObjectRef& ad)
      : autoClickEnabled_(autoClickEnabled), debugDialogString_(std::move(debugDialogString)), ad_(ad) {}

 private:
  const bool autoClickEnabled_;
  std::atomic<bool> touched_{false};
  const std::optional<std::string> debugDialogString_;
  std::weak_ptr<tvx::Object> ad_;
};

// Asks the protection; a refusal is reported. A nil protection refuses without a report.
bool TVXShouldAllowOpenAction(const std::shared_ptr<TVXClickProtection>& clickProtection,
                              const std::optional<tvx::URL>& navigationURL, const std::optional<tvx::URL>& sourceURL);

// Posts the ad's click for an open action that ran, unless its parameters say "ig_cl"; an
// internal native ad asked with "nc" records the click itself instead.
void TVXDidClickURLFromAd(const std::optional<tvx::URL>& url, const tvx::ObjectRef& ad, const tvx::Value& actionParameters);
