// The system share sheet, as a stand-in: it keeps the items it was made with and the view its
// popover is anchored at, and shows nothing of its own. Main thread only.
#pragma once

#include <memory>

#include "platform/foundation/Value.h"
#include "platform/uikit/ViewController.h"

namespace tvx {

class ActivityViewController : public ViewController {
 public:
  static std::shared_ptr<ActivityViewController> create(Array activityItems);

  const Array& activityItems() const { return items_; }
  // The popover's anchor (used when the presentation style is the popover style).
  std::shared_ptr<View> popoverSourceView() const { return popoverSourceView_.lock(); }
  void setPopoverSourceView(const std::shared_ptr<View>& view) { popoverSourceView_ = view; }

 private:
  explicit ActivityViewController(Array items) : items_(std::move(items)) {}
  Array items_;
  std::weak_ptr<View> popoverSourceView_;
};

}  // namespace tvx
