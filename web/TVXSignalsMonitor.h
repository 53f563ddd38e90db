// Answers a page's requests for view and click interaction signals ("getViewSignals",
// "getClickSignals") with the events "qrxViewSignalsReady" and "qrxClickSignalsReady", built
// for the view the ad tracks. Created on the main thread; the actions arrive on the posting
// thread, which is the main thread for the pages that send them.
#pragma once

#include <memory>
#include <string>

#include "foundation/TVXJavascriptEvaluating.h"
#include "foundation/TVXObserverCollection.h"
#include "platform/uikit/View.h"

extern const char* const TVXViewSignalsReadyEvent;   // "qrxViewSignalsReady"
extern const char* const TVXClickSignalsReadyEvent;  // "qrxClickSignalsReady"

class TVXSignalsMonitor : public tvx::Object {
 public:
  // `JSContext` (weak) sends the actions and gets the answers: a web ad view or a script
  // context. `adContent` (may be null) posts the tracked native ad view; `adView` (weak) is
  // the view read until then.
  static std::shared_ptr<TVXSignalsMonitor> create(const tvx::ObjectRef& JSContext, const tvx::ObjectRef& adContent,
                                                   const std::shared_ptr<tvx::View>& adView);

  void sendViewSignalsToJSContextWithEventID(const std::string& eventID);
  void sendClickSignalsToJSContextWithEventID(const std::string& eventID, const std::string& clickString);

  std::shared_ptr<tvx::View> adView() const { return adView_.lock(); }

 private:
  TVXSignalsMonitor() = default;
  void send(const char* event, const std::string& eventID, bool built, const std::string& signals);

  std::weak_ptr<tvx::View> adView_;
  std::weak_ptr<tvx::Object> JSContext_;
  std::shared_ptr<TVXObserverCollection> observers_ = std::make_shared<TVXObserverCollection>();
};
