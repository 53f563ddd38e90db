// Fake mediation adapters for tests and the demo, registered in the class registry by name:
// one that finishes its set-up after a delay, one that fails it, and one that never answers
// (so its set-up times out). The delay runs on the platform clock, so mock time drives it.
// Registration: test thread; set-up calls arrive on any queue.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "mediation/TVXMediationAdapter.h"

namespace tvx::testing {

inline constexpr const char* kFakeReadyAdapter = "TVXFakeReadyAdapter";
inline constexpr const char* kFakeFailingAdapter = "TVXFakeFailingAdapter";
inline constexpr const char* kFakeSilentAdapter = "TVXFakeSilentAdapter";
inline constexpr double kFakeReadyAdapterSetUpDelay = 2.0;         // seconds
inline constexpr const char* kFakeFailureDescription = "The fake network refused to start.";
inline constexpr const char* kFakeErrorDomain = "com.tavrix.testing.fake-adapter";

// A current-interface adapter class whose set-up does what it was made for.
class FakeMediationAdapterClass : public TVXMediationAdapterClass {
 public:
  enum class SetUp {
    Succeed,      // calls the handler without error after `delay` seconds
    Fail,         // calls the handler with a kFakeErrorDomain error after `delay` seconds
    NeverAnswer,  // keeps the handler and never calls it
    Throw,        // throws a tvx::Exception from the set-up call
    None,         // does not implement the set-up operation
  };

  FakeMediationAdapterClass(std::string name, SetUp setUp, double delay = 0, TVXVersionNumber adapterVersion = {1, 2, 3},
                            TVXVersionNumber sdkVersion = {4, 5, 6});

  bool respondsToSelector(std::string_view selector) const override;
  bool instancesRespondToSelector(std::string_view selector) const override;
  TVXVersionNumber adapterVersion() const override { return adapterVersion_; }
  TVXVersionNumber adSDKVersion() const override { return sdkVersion_; }
  void setUpWithConfiguration(std::shared_ptr<TVXMediationServerConfiguration> configuration,
                              SetUpCompletionHandler completionHandler) override;

  int setUpCalls() const { return setUpCalls_.load(); }
  // The configuration of the last set-up call.
  std::shared_ptr<TVXMediationServerConfiguration> lastConfiguration() const;
  // Calls the handler kept by a NeverAnswer set-up now (a late answer), without error.
  void answerLate();

 private:
  SetUp setUp_;
  double delay_;
  TVXVersionNumber adapterVersion_;
  TVXVersionNumber sdkVersion_;
  std::atomic<int> setUpCalls_{0};
  mutable std::mutex mutex_;
  std::shared_ptr<TVXMediationServerConfiguration> lastConfiguration_;
  SetUpCompletionHandler pendingHandler_;
};

// Registers the class under its name with an instance factory; returns it.
std::shared_ptr<FakeMediationAdapterClass> registerFakeAdapter(const std::string& name,
                                                               FakeMediationAdapterClass::SetUp setUp,
                                                               double delay = 0);

// The three standard fakes: ready after kFakeReadyAdapterSetUpDelay, failing at once, silent.
struct FakeAdapters {
  std::shared_ptr<FakeMediationAdapterClass> ready;
  std::shared_ptr<FakeMediationAdapterClass> failing;
  std::shared_ptr<FakeMediationAdapterClass> silent;
};
FakeAdapters registerFakeAdapters();

}  // namespace tvx::testing
