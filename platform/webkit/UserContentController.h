// User scripts and script message handlers shared by the web views built with one
// configuration. Main thread only (hasHandlerNamed: any thread); changes reach pages from
// their next document load (handlers: at once).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/webkit/WebKitTypes.h"

namespace tvx {

class UserContentController;

class ScriptMessageHandler {
 public:
  virtual ~ScriptMessageHandler() = default;
  // Called on the main thread, after the posting script's turn.
  virtual void userContentControllerDidReceiveScriptMessage(const std::shared_ptr<UserContentController>& controller,
                                                            const ScriptMessage& message) = 0;
  // What the web view calls, with the message to keep: a handler that holds on to its body can
  // move it out. The default hands it to userContentControllerDidReceiveScriptMessage.
  virtual void userContentControllerTakeScriptMessage(const std::shared_ptr<UserContentController>& controller,
                                                      ScriptMessage&& message) {
    userContentControllerDidReceiveScriptMessage(controller, message);
  }
  // Called on the main thread, in order among the messages, when the page dropped messages to
  // this handler's name because too many were on their way (kMaxScriptMessagesInFlight): once
  // for a burst of drops, which ends once every message on its way has been handled. Optional.
  virtual void userContentControllerDidDropScriptMessages(const std::shared_ptr<UserContentController>& controller,
                                                          const std::string& name) {
    (void)controller;
    (void)name;
  }
};

class UserContentController : public Object {
 public:
  static std::shared_ptr<UserContentController> create() { return std::shared_ptr<UserContentController>(new UserContentController()); }

  // Scripts of one injection time run in the order they were added.
  void addUserScript(UserScript script) { scripts_.push_back(std::move(script)); }
  void removeAllUserScripts() { scripts_.clear(); }
  const std::vector<UserScript>& userScripts() const { return scripts_; }

  // The controller holds the handler strongly, as the platform does. Adding a second handler
  // under a name already in use raises kInvalidArgumentException.
  void addScriptMessageHandler(std::shared_ptr<ScriptMessageHandler> handler, const std::string& name);
  void removeScriptMessageHandler(const std::string& name);
  void removeAllScriptMessageHandlers();
  std::shared_ptr<ScriptMessageHandler> handlerForName(const std::string& name) const;
  // Whether a handler has that name now. Any thread (pages ask from their content thread).
  bool hasHandlerNamed(const std::string& name) const;

  // Per-controller attachments (the platform's associated objects), for owners that register once.
  void setAssociatedObject(const std::string& key, ObjectRef object);
  ObjectRef associatedObject(const std::string& key) const;

 private:
  UserContentController() = default;
  std::vector<UserScript> scripts_;
  std::vector<std::pair<std::string, std::shared_ptr<ScriptMessageHandler>>> handlers_;
  mutable std::mutex namesMutex_;  // guards handlers_ against hasHandlerNamed()
  std::vector<std::pair<std::string, ObjectRef>> associated_;
};

}  // namespace tvx
