// An alert or action sheet: a view controller with a title, a message and actions. A test
// picks an action with tapActionForTesting(). Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/ViewController.h"

namespace tvx {

class TVX_EXPORT AlertAction : public Object {
 public:
  enum class Style : long { Default = 0, Cancel = 1, Destructive = 2 };
  using Handler = std::function<void(const std::shared_ptr<AlertAction>&)>;

  static std::shared_ptr<AlertAction> create(std::string title, Style style, Handler handler = nullptr);

  const std::string& title() const { return title_; }
  Style style() const { return style_; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }

 private:
  AlertAction(std::string title, Style style, Handler handler)
      : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}
  friend class AlertController;
  std::string title_;
  Style style_;
  Handler handler_;
  bool enabled_ = true;
};

class TVX_EXPORT AlertController : public ViewController {
 public:
  enum class Style : long { ActionSheet = 0, Alert = 1 };

  static std::shared_ptr<AlertController> create(std::string title, std::string message, Style style);

  const std::string& message() const { return message_; }
  Style preferredStyle() const { return style_; }
  void addAction(const std::shared_ptr<AlertAction>& action);
  const std::vector<std::shared_ptr<AlertAction>>& actions() const { return actions_; }

  // Test hook: dismisses the alert and then runs the action's handler. False for a missing or
  // disabled action.
  bool tapActionForTesting(size_t index);

 private:
  AlertController(std::string title, std::string message, Style style);
  std::string message_;
  Style style_;
  std::vector<std::shared_ptr<AlertAction>> actions_;
};

}  // namespace tvx
