/*
 * Attaches a two-finger long press to an ad's view and turns its recognition into a call to a
 * process-wide opener. The ad configuration supplies two optional strings, which create() stores
 * before it sends the view to setView() on the main queue. Recognition runs presentDebugDialog(),
 * which finds a controller and passes it to the opener with the stored data. The opener is state
 * shared by the monitors, so the setter, the dialog and the seam probe reach it under one mutex.
 */
#include "diagnostics/TVXDebugGestureMonitor.h"

#include <mutex>

#include "foundation/TVXCollections.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXSeamRegistry.h"
#include "foundation/TVXServerTransactionKeys.h"
#include "foundation/TVXWindowHelpers.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/MainThreadObject.h"

namespace {

// Built on first use, because static initialisers in other source files install an opener and the
// order of initialisation between files is not fixed. The opener below is a local static for the
// same reason.
std::mutex& openerMutex() {
  static std::mutex mutex;
  return mutex;
}

TVXDebugOptionsMenuOpener& installedOpener() {
  static TVXDebugOptionsMenuOpener opener;
  return opener;
}

std::optional<std::string> stringForKey(const tvx::Value& dictionary, const char* key) {
  tvx::Value value = TVXObjectForKeyIfIsKindOfClass(dictionary, key, TVXClass::String);
  if (!value) return std::nullopt;
  return value.stringValue();
}

}  // namespace

TVXDebugOptionsMenuOpener TVXSetDebugOptionsMenuOpener(TVXDebugOptionsMenuOpener opener) {
  std::lock_guard lock(openerMutex());
  // After the swap the parameter holds the replaced opener, so a caller can keep it and put it
  // back later.
  std::swap(installedOpener(), opener);
  return opener;
}

void TVXDebugGestureMonitor::addMonitorToAd(const std::shared_ptr<TVXAdContent>& ad, const tvx::Value& adConfiguration,
                                            const std::shared_ptr<tvx::View>& adView) {
  if (!ad) return;
  ad->addMonitor(create(ad, adView, stringForKey(adConfiguration, TVXAdConfigKeyInitialAdUnitID),
                        stringForKey(adConfiguration, TVXAdConfigKeyDebugDialogString)));
}

std::shared_ptr<TVXDebugGestureMonitor> TVXDebugGestureMonitor::create(const std::shared_ptr<TVXAdContent>& ad,
                                                                       const std::shared_ptr<tvx::View>& adView,
                                                                       std::optional<std::string> adUnitID,
                                                                       std::optional<std::string> debugDialogString) {
  auto monitor = tvx::adoptMainThreadObject(new TVXDebugGestureMonitor(ad, std::move(adUnitID), std::move(debugDialogString)));
  std::weak_ptr<TVXDebugGestureMonitor> weakMonitor = monitor;
  std::weak_ptr<tvx::View> weakView = adView;
  // Off the main thread this may run after the monitor or the view has gone; the weak references
  // then make it do nothing rather than prolong either life.
  TVXDispatchAsyncSafeMainQueue([weakMonitor, weakView] {
    auto view = weakView.lock();
    if (auto self = weakMonitor.lock(); self && view) self->setView(view);
  });
  return monitor;
}

TVXDebugGestureMonitor::TVXDebugGestureMonitor(const std::shared_ptr<TVXAdContent>& ad, std::optional<std::string> adUnitID,
                                               std::optional<std::string> debugDialogString)
    : ad_(ad), adUnitID_(std::move(adUnitID)), debugDialogString_(std::move(debugDialogString)) {}

TVXDebugGestureMonitor::~TVXDebugGestureMonitor() { removeRecognizer(); }

void TVXDebugGestureMonitor::removeRecognizer() {
  if (auto view = view_.lock(); view && recognizer_) view->removeGestureRecognizer(recognizer_);
  recognizer_.reset();
  view_.reset();
}

void TVXDebugGestureMonitor::setView(const std::shared_ptr<tvx::View>& view) {
  TVX_CHECK_MAIN_THREAD();
  if (!view) {
    removeRecognizer();
    return;
  }
  // The recogniser is tested too, because a null view_ alone does not tell whether a gesture is
  // attached.
  if (view == view_.lock() && recognizer_) return;
  removeRecognizer();
  // The monitor owns the recogniser, so a strong reference in its action would form a cycle and
  // the destructor would never run.
  std::weak_ptr<TVXDebugGestureMonitor> weakSelf = tvx::weakFrom(this);
  recognizer_ = TVXTwoFingersLongPressGestureRecognizer::create([weakSelf](tvx::GestureRecognizer&) {
    if (auto self = weakSelf.lock()) self->presentDebugDialog();
  });
  recognizer_->setDelegate(std::static_pointer_cast<TVXDebugGestureMonitor>(shared_from_this()));
  view->addGestureRecognizer(recognizer_);
  view_ = view;
}

void TVXDebugGestureMonitor::presentDebugDialog() {
  TVX_CHECK_MAIN_THREAD();
  auto view = view_.lock();
  tvx::ViewControllerRef top = TVXTopViewControllerForWindow(view ? view->window() : nullptr);
  if (!top) return;
  TVXDebugOptionsMenuOpener opener;
  {
    std::lock_guard lock(openerMutex());
    // The opener is copied under the lock and called after its release, so an opener that installs
    // another one cannot deadlock on this non-recursive mutex.
    opener = installedOpener();
  }
  if (opener) opener({ad_, adUnitID_, debugDialogString_, top});
}

bool TVXDebugGestureMonitor::gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(tvx::GestureRecognizer&,
                                                                                                tvx::GestureRecognizer&) {
  return true;
}

namespace {
const bool kSeamProbe = tvx::registerSeamProbe("debugGesture.menuOpener", [] {
  std::lock_guard lock(openerMutex());
  return bool(installedOpener());
});
}  // namespace
