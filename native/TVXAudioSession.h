// The SDK's hold on the process's audio session: switches it to the ad players' category
// (ambient and mixing for silent video, solo ambient for sound), saves the app's own category,
// mode and options before the first change and gives them back afterwards, and lets the other
// app's audio resume when the SDK silenced it. Any thread: the state lives on the object's lock
// queue, and every change of the platform session runs, in order, on one operation queue that
// runs a single operation at a time. Completions run on the queue given, or the main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/OperationQueue.h"

class TVXAudioSession : public tvx::Object {
 public:
  using Completion = std::function<void(const tvx::ErrorRef& error)>;

  static std::shared_ptr<TVXAudioSession> sharedInstance();

  // The SDK may change the session again.
  void enable();
  // The SDK leaves the session alone; a saved app session is forgotten, not restored.
  void disable();
  // Gives the saved app session back (when enabled and one is saved).
  void restoreState();
  // Ambient with mix-with-others when `mixable`, else solo ambient; saves the app's session
  // first when none is saved. The completion gets the error of the last failing step.
  void setMixable(bool mixable, tvx::DispatchQueueRef queue, Completion completion);
  // When the SDK silenced the other app's audio, switches to ambient and deactivates with
  // notify-others so that it resumes.
  void resumeBackgroundAppAudioIfInterrupted(tvx::DispatchQueueRef queue, Completion completion);

  // Waits until the session changes queued so far have run (tests).
  void waitUntilIdleForTesting();

  std::string description() const override { return "<TVXAudioSession>"; }

  TVXAudioSession();

 private:
  static void deliver(const tvx::DispatchQueueRef& queue, const Completion& completion, const tvx::ErrorRef& error);

  const tvx::DispatchQueueRef lockQueue_;
  const tvx::OperationQueueRef audioSessionQueue_;
  // Lock queue.
  bool audioSessionStateSaved_ = false;
  std::string savedAudioSessionCategory_;
  std::string savedAudioSessionMode_;
  uint64_t savedAudioSessionCategoryOption_ = 0;
  bool enabled_ = true;
  bool wasOtherAppAudioInterrupted_ = false;
};
