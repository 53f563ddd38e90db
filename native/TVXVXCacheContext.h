// The value a media-cache request carries: the ad server's query ID of the ad and the interval
// of its periodic reports. Immutable; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class TVXVXCacheContext : public tvx::Object {
 public:
  TVXVXCacheContext(std::string queryID, int64_t reportIntervalMilliseconds)
      : PRXQueryID_(std::move(queryID)), periodicReportIntervalMs_(reportIntervalMilliseconds) {}

  const std::string& PRXQueryID() const { return PRXQueryID_; }
  int64_t periodicReportIntervalMs() const { return periodicReportIntervalMs_; }

  std::string description() const override { return "<TVXVXCacheContext>"; }

 private:
  const std::string PRXQueryID_;
  const int64_t periodicReportIntervalMs_;
};

// The SDK core page's media-cache call, as the video cache makes it (core's SDK core context).
// The completion runs once, on any queue.
class TVXVXCacheScriptContext {
 public:
  using Completion = std::function<void(const tvx::Value& result, const tvx::ErrorRef& error)>;
  virtual ~TVXVXCacheScriptContext() = default;
  virtual void runVxcacheWithArguments(const tvx::Value& arguments, Completion completion) = 0;
};
// The SDK core context in use now, nil while none has loaded (core installs it at load). Any
// thread.
using TVXVXCacheScriptContextLookup = std::function<std::shared_ptr<TVXVXCacheScriptContext>()>;
void TVXSetVXCacheScriptContextLookup(TVXVXCacheScriptContextLookup lookup);

// The arguments of the SDK core page's media-cache call: the media-cache URL's text, the
// device's disk-usage statistics (empty when they cannot be read), the context's query ID (""
// without a context) and its report interval (0 without one).
inline tvx::Dictionary TVXVXCacheArguments(const std::string& vxcacheURL, const tvx::Dictionary& environment,
                                           const std::shared_ptr<TVXVXCacheContext>& context) {
  return {{"vxcache_url", vxcacheURL},
          {"environment", environment},
          {"prx_query_id", context ? context->PRXQueryID() : std::string()},
          {"periodic_report_interval_ms", context ? context->periodicReportIntervalMs() : int64_t(0)}};
}
