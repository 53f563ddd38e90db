/*
 * Switches the platform audio session for ad playback and later hands the app's own session back.
 * A call hops to the serial lock queue, where the flags and saved values are checked and updated;
 * when the platform has to change, that block adds an operation to the change queue. Operations
 * get copies of the values they need, so the state itself stays on the lock queue. setMixable
 * records what restoreState and resumeBackgroundAppAudioIfInterrupted later use up.
 */
#include "native/TVXAudioSession.h"

#include "foundation/TVXDispatch.h"
#include "foundation/TVXResettableCache.h"
#include "foundation/TVXSettingsSeam.h"
#include "platform/media/AudioSession.h"

namespace {

// Keeps the error of the last failing step.
void step(bool ok, tvx::ErrorRef& stepError, tvx::ErrorRef& last) {
  // A failure does not stop the later steps. If category and activation fail but mode succeeds,
  // last holds the activation error.
  if (!ok) last = stepError;
  stepError = nullptr;
}

}  // namespace

TVXAudioSession::TVXAudioSession()
    : lockQueue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.audio-session", tvx::DispatchQueue::Type::Serial,
                                                tvx::QoS::UserInitiated)),
      audioSessionQueue_(tvx::OperationQueue::create("com.tavrix.morvik.n.audio-session-changes", tvx::QoS::UserInitiated)) {
  // Two operations at once could mix their category, mode and activation steps, and a restore
  // could overtake the switch it follows.
  audioSessionQueue_->setMaxConcurrentOperationCount(1);
}

std::shared_ptr<TVXAudioSession> TVXAudioSession::sharedInstance() {
  static auto* cache = new tvx::ResettableCache<std::shared_ptr<TVXAudioSession>>(
      "native.audio-session", [] { return std::make_shared<TVXAudioSession>(); });
  return cache->get();
}

void TVXAudioSession::deliver(const tvx::DispatchQueueRef& queue, const Completion& completion, const tvx::ErrorRef& error) {
  // Without a completion no block is queued. With one, it is queued and so does not run inside the
  // lock queue's block or the operation.
  if (!completion) return;
  (queue ? queue : tvx::DispatchQueue::main())->async([completion, error] { completion(error); });
}

void TVXAudioSession::enable() {
  auto self = tvx::sharedFrom(this);
  lockQueue_->async([self] { self->enabled_ = true; });
}

void TVXAudioSession::disable() {
  auto self = tvx::sharedFrom(this);
  lockQueue_->async([self] {
    self->enabled_ = false;
    self->audioSessionStateSaved_ = false;
    self->wasOtherAppAudioInterrupted_ = false;
  });
}

void TVXAudioSession::setMixable(bool mixable, tvx::DispatchQueueRef queue, Completion completion) {
  auto self = tvx::sharedFrom(this);
  lockQueue_->async([self, mixable, queue, completion] {
    if (!self->enabled_) {
      deliver(queue, completion, nullptr);
      return;
    }
    auto platform = tvx::AudioSession::sharedInstance();
    // Read before the operation below activates the session, which may silence the other app. A
    // mixable switch keeps the earlier value, so that app can still be resumed after sound gives
    // way to silent video.
    if (!mixable) self->wasOtherAppAudioInterrupted_ = platform->secondaryAudioShouldBeSilencedHint();
    // Saving once keeps the app's values through several switches: from Playback, a switch to solo
    // ambient and then to ambient still restores Playback.
    if (!self->audioSessionStateSaved_) {
      self->savedAudioSessionCategory_ = platform->category();
      self->savedAudioSessionMode_ = platform->mode();
      self->savedAudioSessionCategoryOption_ = platform->categoryOptions();
      self->audioSessionStateSaved_ = true;
    }
    const std::string category = mixable ? tvx::kAudioSessionCategoryAmbient : tvx::kAudioSessionCategorySoloAmbient;
    const uint64_t options = mixable ? uint64_t{tvx::kAudioSessionCategoryOptionMixWithOthers} : uint64_t{0};
    self->audioSessionQueue_->addOperation([category, options, queue, completion] {
      auto session = tvx::AudioSession::sharedInstance();
      tvx::ErrorRef error, last;
      step(session->setCategory(category, options, &error), error, last);
      step(session->setMode(tvx::kAudioSessionModeDefault, &error), error, last);
      step(session->setActive(true, 0, &error), error, last);
      deliver(queue, completion, last);
    });
  });
}

void TVXAudioSession::restoreState() {
  auto self = tvx::sharedFrom(this);
  lockQueue_->async([self] {
    if (!self->enabled_ || !self->audioSessionStateSaved_) return;
    const std::string category = self->savedAudioSessionCategory_;
    const std::string mode = self->savedAudioSessionMode_;
    const uint64_t options = self->savedAudioSessionCategoryOption_;
    self->wasOtherAppAudioInterrupted_ = false;
    // Cleared as the restore is queued, so a second call does nothing and the next setMixable
    // saves afresh.
    self->audioSessionStateSaved_ = false;
    self->audioSessionQueue_->addOperation([category, mode, options] {
      auto session = tvx::AudioSession::sharedInstance();
      // For an app whose own category is solo ambient, deactivating with notify-others lets the
      // other app's audio go on before that category returns.
      if (tvx::setting(tvx::settings::AudioSessionDeactivationEnabled) && category == tvx::kAudioSessionCategorySoloAmbient &&
          session->secondaryAudioShouldBeSilencedHint()) {
        session->setActive(false, tvx::kAudioSessionSetActiveOptionNotifyOthersOnDeactivation);
      }
      session->setCategory(category, options);
      session->setMode(mode);
    });
  });
}

void TVXAudioSession::resumeBackgroundAppAudioIfInterrupted(tvx::DispatchQueueRef queue, Completion completion) {
  auto self = tvx::sharedFrom(this);
  lockQueue_->async([self, queue, completion] {
    if (!self->enabled_ || !self->wasOtherAppAudioInterrupted_) {
      deliver(queue, completion, nullptr);
      return;
    }
    // Cleared before the change is queued, so two calls in a row deactivate once.
    self->wasOtherAppAudioInterrupted_ = false;
    self->audioSessionQueue_->addOperation([queue, completion] {
      auto session = tvx::AudioSession::sharedInstance();
      tvx::ErrorRef error, last;
      step(session->setCategory(tvx::kAudioSessionCategoryAmbient, 0, &error), error, last);
      step(session->setMode(tvx::kAudioSessionModeDefault, &error), error, last);
      step(session->setActive(false, tvx::kAudioSessionSetActiveOptionNotifyOthersOnDeactivation, &error), error, last);
      deliver(queue, completion, last);
    });
  });
}

void TVXAudioSession::waitUntilIdleForTesting() {
  // The order matters: blocks on the lock queue may still add operations, so they have to finish
  // first.
  lockQueue_->sync([] {});
  audioSessionQueue_->waitUntilAllOperationsAreFinished();
}
