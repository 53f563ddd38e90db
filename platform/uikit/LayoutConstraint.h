// Equality layout constraints: item1.attribute1 = multiplier * item2.attribute2 + constant, over
// views and layout guides. Active constraints are installed on the nearest common ancestor of
// their items and solved when a view lays out its subviews. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/uikit/Geometry.h"

namespace tvx {

class View;
class LayoutConstraint;
struct LayoutAnchor;

enum class LayoutAttribute {
  NotAnAttribute = 0,
  Left = 1,
  Right = 2,
  Top = 3,
  Bottom = 4,
  Leading = 5,
  Trailing = 6,
  Width = 7,
  Height = 8,
  CenterX = 9,
  CenterY = 10,
};

// A view or a layout guide: something with a rectangle that constraints can place or read.
class TVX_EXPORT LayoutItem : public Object {
 public:
  // The view whose coordinate space the item's frame is in (the owning view for a guide, the
  // superview for a view) and whose hierarchy it belongs to.
  virtual std::shared_ptr<View> layoutOwnerView() const = 0;
  // The item's frame in the coordinates of `view`'s bounds.
  virtual Rect layoutFrameInView(const View& view) const = 0;

  LayoutAnchor leftAnchor();
  LayoutAnchor rightAnchor();
  LayoutAnchor topAnchor();
  LayoutAnchor bottomAnchor();
  LayoutAnchor leadingAnchor();
  LayoutAnchor trailingAnchor();
  LayoutAnchor widthAnchor();
  LayoutAnchor heightAnchor();
  LayoutAnchor centerXAnchor();
  LayoutAnchor centerYAnchor();

 private:
  LayoutAnchor anchor(LayoutAttribute attribute);
};

using LayoutItemRef = std::shared_ptr<LayoutItem>;

// A rectangle that a view provides for layout (the safe-area guide).
class TVX_EXPORT LayoutGuide : public LayoutItem {
 public:
  enum class Kind { Custom, SafeArea };
  LayoutGuide(const std::shared_ptr<View>& owningView, Kind kind) : owningView_(owningView), kind_(kind) {}

  std::shared_ptr<View> owningView() const { return owningView_.lock(); }
  // In the owning view's bounds coordinates.
  Rect layoutFrame() const;
  std::string identifier() const { return kind_ == Kind::SafeArea ? "UIViewSafeAreaLayoutGuide" : ""; }

  std::shared_ptr<View> layoutOwnerView() const override { return owningView(); }
  Rect layoutFrameInView(const View& view) const override;

 private:
  std::weak_ptr<View> owningView_;
  Kind kind_;
};

// An attribute of an item, the start of a constraint (the platform's layout anchors).
struct TVX_EXPORT LayoutAnchor {
  std::weak_ptr<LayoutItem> item;
  LayoutAttribute attribute = LayoutAttribute::NotAnAttribute;

  std::shared_ptr<LayoutConstraint> constraintEqualToAnchor(const LayoutAnchor& other, double constant = 0) const;
  // Dimension anchors: this = multiplier * other + constant.
  std::shared_ptr<LayoutConstraint> constraintEqualToAnchorMultiplier(const LayoutAnchor& other, double multiplier,
                                                                      double constant = 0) const;
  std::shared_ptr<LayoutConstraint> constraintEqualToConstant(double constant) const;
};

class TVX_EXPORT LayoutConstraint : public Object {
 public:
  // item2 may be empty (with NotAnAttribute) for a constant width or height.
  static std::shared_ptr<LayoutConstraint> create(const LayoutItemRef& item1, LayoutAttribute attribute1,
                                                  const LayoutItemRef& item2, LayoutAttribute attribute2,
                                                  double multiplier = 1, double constant = 0);

  static void activateConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
  static void deactivateConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);

  LayoutItemRef firstItem() const { return item1_.lock(); }
  LayoutItemRef secondItem() const { return item2_.lock(); }
  LayoutAttribute firstAttribute() const { return attribute1_; }
  LayoutAttribute secondAttribute() const { return attribute2_; }
  double multiplier() const { return multiplier_; }
  double constant() const { return constant_; }
  void setConstant(double constant);
  float priority() const { return priority_; }
  void setPriority(float priority) { priority_ = priority; }
  std::string identifier() const { return identifier_; }
  void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }

  // Installs the constraint on the nearest common ancestor of its items (or removes it). A
  // constraint whose items share no ancestor stays inactive.
  bool isActive() const;
  void setActive(bool active);

  // The view that holds the constraint while it is active.
  std::shared_ptr<View> installedView() const { return installedView_.lock(); }

  std::string description() const override;

 private:
  LayoutConstraint(const LayoutItemRef& item1, LayoutAttribute attribute1, const LayoutItemRef& item2,
                   LayoutAttribute attribute2, double multiplier, double constant);  // create()
  friend class View;
  void installOn(const std::shared_ptr<View>& view);
  void uninstall();
  std::weak_ptr<LayoutItem> item1_, item2_;
  LayoutAttribute attribute1_, attribute2_;
  double multiplier_, constant_;
  float priority_ = 1000;
  std::string identifier_;
  std::weak_ptr<View> installedView_;
};

}  // namespace tvx
