/*
 * Plays the part of an ad SDK from a script: a load takes an answer chosen through Control and
 * turns it into delegate or completion calls. Banner and interstitial loads first hop to the main
 * queue to update the object, then deliver the answer on the scripted callback queue; native loads
 * deliver directly. Showing, tapping and closing change state at once and report through the same
 * queue. Delegate callbacks hold their object weakly, so one freed before its callback runs gets
 * no call. Script holds the shared state behind a mutex, and Control::reset restores it.
 */
#include "platform/partner_sdk/PartnerSDK.h"

#include <deque>
#include <map>
#include <mutex>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/MainThreadObject.h"
#include "platform/uikit/TapGestureRecognizer.h"

namespace tvx::znt {

namespace {

// The mutex is not recursive, so nothing that locks it, Control::deliver included, may be called
// while it is held.
struct Script {
  std::mutex mutex;
  std::string version = kDefaultVersion;
  CallbackQueue queue = CallbackQueue::Main;
  // One-time answers for a kind, used up in the order they were added and ahead of the standing
  // one.
  std::map<AdKind, std::deque<LoadAnswer>> queued;
  // Answers loads once the queue for the kind is empty, and is not used up.
  std::map<AdKind, LoadAnswer> standing;
  std::map<AdKind, int> loads;
  // Weak, so the script does not prolong the life of a unit the app has dropped.
  std::weak_ptr<InterstitialAdUnit> shown;
};

Script& script() {
  static Script* s = new Script;  // outlives the callbacks of exiting threads
  return *s;
}

const bool kResetRegistered = registerResetHook("partner_sdk", [] { Control::reset(); });

// Evaluated for successful answers too, since banner and interstitial loads build their fail
// callback before looking at the kind.
ErrorRef failureError(const LoadAnswer& answer) {
  if (answer.error) return answer.error;
  return Error::withDescription(kErrorDomain, 3, "No ad to show.");
}

// Without a type, all images match. The result keeps the order of the fields and holds new objects
// on each call, so two calls cannot be compared by pointer.
std::vector<std::shared_ptr<NativeImage>> imagesMatching(const NativeAdFields& fields, std::optional<long> type) {
  std::vector<std::shared_ptr<NativeImage>> images;
  for (const auto& [imageType, url] : fields.images) {
    if (!type || imageType == *type) images.push_back(NativeImage::create(url));
  }
  return images;
}

}  // namespace

SDK& SDK::shared() {
  static SDK sdk;
  return sdk;
}

std::string SDK::version() const {
  std::lock_guard lock(script().mutex);
  return script().version;
}

void Control::setVersion(std::string version) {
  std::lock_guard lock(script().mutex);
  script().version = std::move(version);
}

void Control::setCallbackQueue(CallbackQueue queue) {
  std::lock_guard lock(script().mutex);
  script().queue = queue;
}

CallbackQueue Control::callbackQueue() {
  std::lock_guard lock(script().mutex);
  return script().queue;
}

void Control::enqueueAnswer(AdKind kind, LoadAnswer answer) {
  std::lock_guard lock(script().mutex);
  script().queued[kind].push_back(std::move(answer));
}

void Control::setStandingAnswer(AdKind kind, LoadAnswer answer) {
  std::lock_guard lock(script().mutex);
  script().standing[kind] = std::move(answer);
}

int Control::loadCount(AdKind kind) {
  std::lock_guard lock(script().mutex);
  // A kind that has not been loaded gets a fresh entry of 0. Loads are counted in takeAnswer, so
  // those answered with Nothing count too.
  return script().loads[kind];
}

// Must match the initial values in Script. Blocks already queued are not cancelled and can still
// run afterwards.
void Control::reset() {
  std::lock_guard lock(script().mutex);
  script().version = kDefaultVersion;
  script().queue = CallbackQueue::Main;
  script().queued.clear();
  script().standing.clear();
  script().loads.clear();
  script().shown.reset();
}

std::shared_ptr<InterstitialAdUnit> Control::shownInterstitialAdUnit() {
  std::lock_guard lock(script().mutex);
  return script().shown.lock();
}

// With Error then Ad queued and Nothing standing, three loads get Error, Ad and Nothing, and so
// does any later load until the script changes. With neither a queued nor a standing answer, the
// load gets a default LoadAnswer.
LoadAnswer Control::takeAnswer(AdKind kind) {
  std::lock_guard lock(script().mutex);
  ++script().loads[kind];
  auto& queued = script().queued[kind];
  if (!queued.empty()) {
    LoadAnswer answer = std::move(queued.front());
    queued.pop_front();
    return answer;
  }
  auto standing = script().standing.find(kind);
  return standing != script().standing.end() ? standing->second : LoadAnswer();
}

void Control::deliver(std::function<void()> block) {
  // The queue is chosen when this runs. Banner and interstitial successes get here only after
  // their main queue hop, so changing the queue between loadAd and that hop still affects them.
  if (callbackQueue() == CallbackQueue::Background) {
    DispatchQueue::global()->async(std::move(block));
  } else {
    DispatchQueue::main()->async(std::move(block));
  }
}

namespace {

// Tells the object's delegate, on the scripted callback queue, while both still exist.
template <class Object, class Call>
void tellDelegate(Object* object, Call call) {
  std::weak_ptr<Object> weakObject = tvx::weakFrom(object);
  Control::deliver([weakObject, call] {
    // The strong reference keeps the object alive during the call. The delegate is looked up now
    // rather than when the event happened, so one replaced in between does not get the event.
    auto self = weakObject.lock();
    if (!self) return;
    if (auto delegate = self->delegate()) call(*delegate, self);
  });
}

}  // namespace

std::shared_ptr<NativeParameters> NativeParameters::create(Dictionary values) {
  return std::shared_ptr<NativeParameters>(new NativeParameters(std::move(values)));
}

std::shared_ptr<NativeImage> NativeImage::create(std::optional<std::string> url) {
  return std::shared_ptr<NativeImage>(new NativeImage(std::move(url)));
}

std::shared_ptr<NativeData> NativeData::create(std::optional<std::string> value) {
  return std::shared_ptr<NativeData>(new NativeData(std::move(value)));
}

// ---- Banner -----------------------------------------------------------------------------------

std::shared_ptr<AdView> AdView::create(const Rect& frame) { return adoptMainThreadObject(new AdView(frame)); }

void AdView::loadAd() {
  // Taken in the call itself, so answers match the order of loadAd calls and the count is up to
  // date on return.
  LoadAnswer answer = Control::takeAnswer(AdKind::Banner);
  std::weak_ptr<AdView> weakSelf = tvx::weakFrom(this);
  auto receive = [weakSelf] {
    auto self = weakSelf.lock();
    if (!self) return;
    if (auto delegate = self->delegate()) delegate->adViewDidReceiveAdWithAdSize(self, self->frame().size);
  };
  auto fail = [weakSelf, error = failureError(answer)] {
    auto self = weakSelf.lock();
    if (!self) return;
    if (auto delegate = self->delegate()) delegate->adViewDidFailToReceiveAdWith(self, error);
  };
  switch (answer.kind) {
    case LoadAnswer::Kind::Nothing:
      // The load stays unanswered: the delegate hears neither success nor failure.
      return;
    case LoadAnswer::Kind::Error:
      Control::deliver(fail);
      return;
    case LoadAnswer::Kind::Ad:
    case LoadAnswer::Kind::AdThenError:
      break;
  }
  // The creative goes in on the main thread; the answer then comes on the callback queue.
  bool twice = answer.kind == LoadAnswer::Kind::AdThenError;
  DispatchQueue::main()->async([weakSelf, text = answer.bannerText, receive, fail, twice] {
    auto self = weakSelf.lock();
    // If the view is gone by now, the delegate gets no answer at all.
    if (!self) return;
    auto content = Label::create(text);
    content->setFrame(self->bounds());
    self->addSubview(content);
    // Set before the answer is delivered, so a delegate that taps the ad on receipt is not
    // ignored.
    self->loaded_ = true;
    // Both calls share one block so that success comes before the failure; as two blocks on the
    // background queue they could run in either order.
    Control::deliver([receive, fail, twice] {
      receive();
      if (twice) fail();
    });
  });
}

void AdView::tapAd() {
  // Refuses a tap before an ad has loaded or while a modal is open, so one modal is open at a
  // time.
  if (!loaded_ || modal_) return;
  auto delegate = this->delegate();
  if (!delegate) return;
  // Asked directly on the calling thread, while the "will present" call is queued and so can
  // arrive after the presentation has begun. With no controller, modal_ is still set and
  // closeModal still reports the dismissal.
  auto presenter = delegate->adViewPresentationController();
  modal_ = ViewController::create();
  if (presenter) presenter->presentViewController(modal_, true);
  tellDelegate(this, [](auto& delegate, const auto& self) { delegate.adViewWillPresentModal(self); });
}

void AdView::closeModal() {
  if (!modal_) return;
  // Cleared before dismissing, so a nested closeModal returns at the check above and the dismissal
  // is reported once.
  auto modal = std::move(modal_);
  modal_ = nullptr;
  // Skips the dismissal when the modal was not presented or is already gone.
  if (modal->presentingViewController()) modal->dismissViewControllerAnimated(true);
  tellDelegate(this, [](auto& delegate, const auto& self) { delegate.adViewDidDismissModal(self); });
}

// ---- Interstitial -----------------------------------------------------------------------------

std::shared_ptr<InterstitialAdUnit> InterstitialAdUnit::create() {
  return std::shared_ptr<InterstitialAdUnit>(new InterstitialAdUnit());
}

void InterstitialAdUnit::loadAd() {
  LoadAnswer answer = Control::takeAnswer(AdKind::Interstitial);
  std::weak_ptr<InterstitialAdUnit> weakSelf = tvx::weakFrom(this);
  auto receive = [weakSelf] {
    auto self = weakSelf.lock();
    if (!self) return;
    if (auto delegate = self->delegate()) delegate->interstitialDidReceiveAd(self);
  };
  auto fail = [weakSelf, error = failureError(answer)] {
    auto self = weakSelf.lock();
    if (!self) return;
    if (auto delegate = self->delegate()) delegate->interstitialDidFailToReceiveAdWithError(self, error);
  };
  switch (answer.kind) {
    case LoadAnswer::Kind::Nothing:
      return;
    case LoadAnswer::Kind::Error:
      Control::deliver(fail);
      return;
    case LoadAnswer::Kind::Ad:
    case LoadAnswer::Kind::AdThenError:
      break;
  }
  bool twice = answer.kind == LoadAnswer::Kind::AdThenError;
  // Ready on the main thread, where show is called, before the answer goes out.
  DispatchQueue::main()->async([weakSelf, receive, fail, twice] {
    auto self = weakSelf.lock();
    if (!self) return;
    self->ready_ = true;
    // As for the banner, one block keeps the success ahead of the failure. The later failure does
    // not clear ready_, so the unit can still be shown.
    Control::deliver([receive, fail, twice] {
      receive();
      if (twice) fail();
    });
  });
}

void InterstitialAdUnit::showFrom(const std::shared_ptr<ViewController>& viewController) {
  if (!ready_) return;
  // One load allows one show; another needs a further loadAd to complete.
  ready_ = false;
  shown_ = ViewController::create();
  if (viewController) viewController->presentViewController(shown_, true);
  std::weak_ptr<InterstitialAdUnit> weakSelf = tvx::weakFrom(this);
  {
    // The lock ends with this block because tellDelegate goes through Control::deliver, which
    // locks the same mutex to read the queue.
    std::lock_guard lock(script().mutex);
    script().shown = weakSelf;
  }
  tellDelegate(this, [](auto& delegate, const auto& self) { delegate.interstitialWillPresentAd(self); });
}

void InterstitialAdUnit::tapAd() {
  // Reports a click only while the ad is on screen, and leaves it open; close is a separate step.
  if (!shown_) return;
  tellDelegate(this, [](auto& delegate, const auto& self) { delegate.interstitialDidClickAd(self); });
}

void InterstitialAdUnit::close() {
  if (!shown_) return;
  // shown_ is emptied first, so a nested or repeated close does nothing and one dismissal is
  // reported.
  auto shown = std::move(shown_);
  shown_ = nullptr;
  if (shown->presentingViewController()) shown->dismissViewControllerAnimated(true);
  tellDelegate(this, [](auto& delegate, const auto& self) { delegate.interstitialDidDismissAd(self); });
}

// ---- Native -----------------------------------------------------------------------------------

std::shared_ptr<NativeAd> NativeAd::create(NativeAdFields fields) {
  return std::shared_ptr<NativeAd>(new NativeAd(std::move(fields)));
}

std::vector<std::shared_ptr<NativeImage>> NativeAd::images() const { return imagesMatching(fields_, std::nullopt); }

std::vector<std::shared_ptr<NativeImage>> NativeAd::imagesOf(long imageAssetType) const {
  return imagesMatching(fields_, imageAssetType);
}

// Returns the values of the given type in field order, or an empty list when there are none.
std::vector<std::shared_ptr<NativeData>> NativeAd::dataObjectsOf(long dataAssetType) const {
  std::vector<std::shared_ptr<NativeData>> data;
  for (const auto& [type, value] : fields_.data) {
    if (type == dataAssetType) data.push_back(NativeData::create(value));
  }
  return data;
}

bool NativeAd::registerView(const std::shared_ptr<View>& view, const std::vector<std::shared_ptr<View>>& clickableViews) {
  // Returns before anything changes, so an earlier registration stays in force.
  if (!view) return false;
  std::weak_ptr<NativeAd> weakSelf = tvx::weakFrom(this);
  clickableViews_.assign(clickableViews.begin(), clickableViews.end());
  // One recogniser on the tracked view (asset views may take no touches of their own): a tap
  // that lands in a clickable view is a click.
  if (auto old = tapRecognizer_.lock()) {
    // Without this, registering the same view again would leave two recognisers on it and report
    // one tap as two clicks.
    if (auto oldView = old->view()) oldView->removeGestureRecognizer(old);
  }
  // Captures the ad weakly, since the recogniser belongs to the view and may outlive the ad.
  auto recognizer = TapGestureRecognizer::create([weakSelf](GestureRecognizer& tap) {
    auto self = weakSelf.lock();
    if (!self) return;
    for (const auto& weakClickable : self->clickableViews_) {
      auto clickable = weakClickable.lock();
      // The point is converted to the coordinates of the view being tested. The return after the
      // first hit makes a tap on overlapping clickable views count once.
      if (clickable && clickable->pointInside(tap.locationInView(clickable), nullptr)) {
        self->tapAd();
        return;
      }
    }
  });
  view->addGestureRecognizer(recognizer);
  tapRecognizer_ = recognizer;
  // One impression per ad, however often views are registered. The flag is set even when no
  // delegate is there to hear it.
  if (!impressionLogged_) {
    impressionLogged_ = true;
    tellDelegate(this, [](auto& delegate, const auto& self) { delegate.adDidLogImpressionWithAd(self); });
  }
  return true;
}

// Reports the click without any hit test, so it works even before a view is registered.
void NativeAd::tapAd() {
  tellDelegate(this, [](auto& delegate, const auto& self) { delegate.adWasClickedWithAd(self); });
}

void NativeAd::expire() {
  tellDelegate(this, [](auto& delegate, const auto& self) { delegate.adDidExpireWithAd(self); });
}

std::shared_ptr<NativeAdUnit> NativeAdUnit::create() { return std::shared_ptr<NativeAdUnit>(new NativeAdUnit()); }

void NativeAdUnit::loadAd(NativeAdCompletion completion) {
  // Taken before the completion is checked, so a load without one still counts and uses up a
  // queued answer.
  LoadAnswer answer = Control::takeAnswer(AdKind::Native);
  if (!completion) return;
  ErrorRef error = failureError(answer);
  switch (answer.kind) {
    case LoadAnswer::Kind::Ad:
      // The ad is created now and held by the block, so it stays alive until the completion has
      // received it.
      Control::deliver([completion, ad = NativeAd::create(answer.native)] { completion(ad, nullptr); });
      break;
    case LoadAnswer::Kind::Error:
      Control::deliver([completion, error] { completion(nullptr, error); });
      break;
    case LoadAnswer::Kind::Nothing:
      // Unlike the banner and interstitial, Nothing still calls back here, with neither an ad nor
      // an error.
      Control::deliver([completion] { completion(nullptr, nullptr); });
      break;
    case LoadAnswer::Kind::AdThenError:
      // The completion runs twice in one block, first with the ad and then with the error, so it
      // must tolerate a second call.
      Control::deliver([completion, error, ad = NativeAd::create(answer.native)] {
        completion(ad, nullptr);
        completion(nullptr, error);
      });
      break;
  }
}

}  // namespace tvx::znt
