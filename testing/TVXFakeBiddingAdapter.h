// Fake bidding adapters for tests, registered in the class registry by name: a test scripts what
// a class's instances answer when asked for signals (a signals string after a delay, an error,
// no answer at all, or an exception) and reads back what they were given. The delay runs on the
// platform clock, so mock time drives it.
// Scripting and reading: any thread; signal calls arrive on a global queue.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "TavrixMobileAds/TVXMediationAdConfiguration.h"
#include "TavrixMobileAds/TVXMediationAdapter.h"

namespace tvx::testing {

inline constexpr const char* kFakeBiddingErrorDomain = "com.tavrix.testing.fake-bidder";

class FakeBiddingAdapterClass : public TVXRTBAdapterClass {
 public:
  enum class Signals {
    Answer,       // the signals string after `delay` seconds
    Fail,         // a kFakeBiddingErrorDomain error with `errorCode` after `delay` seconds
    NeverAnswer,  // keeps the handler
    Throw,        // throws a tvx::Exception from the call
  };
  struct Script {
    Signals signals = Signals::Answer;
    std::string signalsString = "fake-signals";
    double delay = 0;
    long errorCode = 7;
  };

  FakeBiddingAdapterClass(std::string name, Script script, TVXVersionNumber adapterVersion = {3, 2, 1},
                          TVXVersionNumber sdkVersion = {9, 8, 7});

  TVXVersionNumber adapterVersion() const override { return adapterVersion_; }
  TVXVersionNumber adSDKVersion() const override { return sdkVersion_; }

  void setScript(Script script);
  Script script() const;
  int signalCalls() const { return signalCalls_.load(); }
  // The parameters of the last signal call.
  std::shared_ptr<TVXRTBRequestParameters> lastParameters() const;
  // Answers a NeverAnswer call now with the scripted string (a late answer).
  void answerLate();

  // The instances' signal call.
  void collectSignals(std::shared_ptr<TVXRTBRequestParameters> parameters, TVXRTBSignalCompletionHandler handler);

 private:
  TVXVersionNumber adapterVersion_;
  TVXVersionNumber sdkVersion_;
  std::atomic<int> signalCalls_{0};
  mutable std::mutex mutex_;
  Script script_;
  std::shared_ptr<TVXRTBRequestParameters> lastParameters_;
  TVXRTBSignalCompletionHandler pending_;
};

// Registers the class under its name with a factory of bidding instances that follow its
// script; returns it.
std::shared_ptr<FakeBiddingAdapterClass> registerFakeBiddingAdapter(const std::string& name,
                                                                    FakeBiddingAdapterClass::Script script = {});

}  // namespace tvx::testing
