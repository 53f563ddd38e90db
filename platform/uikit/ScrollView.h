// A view whose content scrolls: the content offset is the origin of its bounds. Clips to its
// bounds by default. Main thread only.
#pragma once

#include "platform/uikit/View.h"

namespace tvx {

class ScrollView;

class ScrollViewDelegate {
 public:
  virtual ~ScrollViewDelegate() = default;
  virtual void scrollViewDidScroll(ScrollView& /*scrollView*/) {}
};

class ScrollView : public View {
 public:
  static std::shared_ptr<ScrollView> create(const Rect& frame = Rect());

  Point contentOffset() const { return bounds().origin; }
  void setContentOffset(Point offset);
  Size contentSize() const { return contentSize_; }
  void setContentSize(Size size) { contentSize_ = size; }
  EdgeInsets contentInset() const { return contentInset_; }
  void setContentInset(const EdgeInsets& inset) { contentInset_ = inset; }
  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }
  std::shared_ptr<ScrollViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<ScrollViewDelegate>& delegate) { delegate_ = delegate; }
 
 protected:
  explicit ScrollView(const Rect& frame = Rect());

 private:
  Size contentSize_;
  EdgeInsets contentInset_;
  bool scrollEnabled_ = true;
  std::weak_ptr<ScrollViewDelegate> delegate_;
};

}  // namespace tvx
