// The precaches of one web ad: routes the creative's "precache" actions (sent by the ad's
// message source) to one TVXPrecacheResourceMonitor per source, drops the ones whose precache
// was canceled, and hands the video player the buffer of a precached file. The first monitor
// made in a process empties the precache directory. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "foundation/TVXObserverCollection.h"
#include "native/TVXPrecacheResourceMonitor.h"

class TVXPrecacheMonitor : public tvx::Object {
 public:
  // `adView` (held weakly) receives the events; the actions are observed from `messageSource`.
  static std::shared_ptr<TVXPrecacheMonitor> create(std::weak_ptr<TVXJavascriptEvaluating> adView,
                                                    const tvx::ObjectRef& messageSource);

  void handlePrecacheAction(const tvx::Dictionary& parameters);
  // The buffer of the first precache whose file URL has the same absolute string, or null.
  TVXResourceBufferRef resourceBufferForFileSource(const tvx::URL& url) const;
  void removePrecacheResourceMonitor(const std::string& source);

  // The resource monitors by source (for tests).
  const std::map<std::string, TVXPrecacheResourceMonitorRef>& precacheResourceMonitors() const { return monitors_; }
  std::string description() const override { return "<TVXPrecacheMonitor>"; }

  explicit TVXPrecacheMonitor(std::weak_ptr<TVXJavascriptEvaluating> adView);

 private:
  void handleMonitorRemove(const tvx::Notification& notification);

  const std::weak_ptr<TVXJavascriptEvaluating> adView_;
  const std::shared_ptr<TVXObserverCollection> observers_ = std::make_shared<TVXObserverCollection>();
  std::map<std::string, TVXPrecacheResourceMonitorRef> monitors_;
};
