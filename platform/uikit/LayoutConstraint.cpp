/*
 * Turns constraints between views and guides into view geometry. Activating a constraint puts a
 * strong reference in the list of the nearest common ancestor and a weak one in the list of each
 * view it names, then marks views for layout; deactivating undoes both, so the two kinds of list
 * must change together. When a view lays out, the solver collects active constraints through its
 * subviews' weak lists, solves the horizontal and then the vertical axis, and writes centres and
 * bounds before layoutSubviews runs.
 */
#include "platform/uikit/LayoutConstraint.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "platform/uikit/View.h"

namespace tvx {

// Layout guides.

Rect LayoutGuide::layoutFrame() const {
  auto owner = owningView();
  if (!owner) return Rect();
  if (kind_ == Kind::SafeArea) return insetRect(owner->bounds(), owner->safeAreaInsets());
  return owner->bounds();
}

Rect LayoutGuide::layoutFrameInView(const View& view) const {
  auto owner = owningView();
  if (!owner) return Rect();
  // The frame is already in the owner's bounds coordinates, so only another view needs a
  // conversion.
  if (owner.get() == &view) return layoutFrame();
  return owner->convertRectToView(layoutFrame(), view.sharedView());
}

// Anchors.

LayoutAnchor LayoutItem::anchor(LayoutAttribute attribute) {
  // shared_from_this needs an item that a shared_ptr already owns, so anchors cannot be taken
  // inside the item's constructor.
  return LayoutAnchor{std::static_pointer_cast<LayoutItem>(shared_from_this()), attribute};
}
LayoutAnchor LayoutItem::leftAnchor() { return anchor(LayoutAttribute::Left); }
LayoutAnchor LayoutItem::rightAnchor() { return anchor(LayoutAttribute::Right); }
LayoutAnchor LayoutItem::topAnchor() { return anchor(LayoutAttribute::Top); }
LayoutAnchor LayoutItem::bottomAnchor() { return anchor(LayoutAttribute::Bottom); }
LayoutAnchor LayoutItem::leadingAnchor() { return anchor(LayoutAttribute::Leading); }
LayoutAnchor LayoutItem::trailingAnchor() { return anchor(LayoutAttribute::Trailing); }
LayoutAnchor LayoutItem::widthAnchor() { return anchor(LayoutAttribute::Width); }
LayoutAnchor LayoutItem::heightAnchor() { return anchor(LayoutAttribute::Height); }
LayoutAnchor LayoutItem::centerXAnchor() { return anchor(LayoutAttribute::CenterX); }
LayoutAnchor LayoutItem::centerYAnchor() { return anchor(LayoutAttribute::CenterY); }

// The anchors' items are locked only now; if the left one is gone, create gets null and returns
// null.
std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintEqualToAnchor(const LayoutAnchor& other, double constant) const {
  return LayoutConstraint::create(item.lock(), attribute, other.item.lock(), other.attribute, 1, constant);
}

std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintEqualToAnchorMultiplier(const LayoutAnchor& other,
                                                                                 double multiplier,
                                                                                 double constant) const {
  return LayoutConstraint::create(item.lock(), attribute, other.item.lock(), other.attribute, multiplier, constant);
}

std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintEqualToConstant(double constant) const {
  return LayoutConstraint::create(item.lock(), attribute, nullptr, LayoutAttribute::NotAnAttribute, 1, constant);
}

// Constraints.

LayoutConstraint::LayoutConstraint(const LayoutItemRef& item1, LayoutAttribute attribute1, const LayoutItemRef& item2,
                                   LayoutAttribute attribute2, double multiplier, double constant)
    : item1_(item1),
      item2_(item2),
      attribute1_(attribute1),
      attribute2_(item2 ? attribute2 : LayoutAttribute::NotAnAttribute),
      multiplier_(multiplier),
      constant_(constant) {}

// The result has no effect on layout until it is activated. A missing first item or attribute
// gives null, which activateConstraints and deactivateConstraints skip.
std::shared_ptr<LayoutConstraint> LayoutConstraint::create(const LayoutItemRef& item1, LayoutAttribute attribute1,
                                                           const LayoutItemRef& item2, LayoutAttribute attribute2,
                                                           double multiplier, double constant) {
  if (!item1 || attribute1 == LayoutAttribute::NotAnAttribute) return nullptr;
  return std::shared_ptr<LayoutConstraint>(new LayoutConstraint(item1, attribute1, item2, attribute2, multiplier, constant));
}

void LayoutConstraint::activateConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
  for (auto& c : constraints) {
    if (c) c->setActive(true);
  }
}

void LayoutConstraint::deactivateConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
  for (auto& c : constraints) {
    if (c) c->setActive(false);
  }
}

// There is no separate flag: a constraint is active while the view holding it lives, so destroying
// that view deactivates it without a call to uninstall.
bool LayoutConstraint::isActive() const { return !installedView_.expired(); }

namespace {
// The view in whose hierarchy an item is placed: a view itself, a guide's owner.
std::shared_ptr<View> hierarchyNode(const LayoutItemRef& item) {
  if (!item) return nullptr;
  if (auto view = std::dynamic_pointer_cast<View>(item)) return view;
  return item->layoutOwnerView();
}

// Climbing from a makes the first match the nearest one. With no second item the answer is a
// itself, so a fixed width is installed on its own view; views in separate trees give null.
std::shared_ptr<View> nearestCommonAncestor(const std::shared_ptr<View>& a, const std::shared_ptr<View>& b) {
  if (!a) return nullptr;
  if (!b) return a;
  for (auto v = a; v; v = v->superview()) {
    if (b->isDescendantOfView(v.get())) return v;
  }
  return nullptr;
}

// The superview is marked, not the view itself, because a view's position and size are solved
// during its superview's layout.
void markAffectedViews(const LayoutItemRef& item) {
  if (auto view = std::dynamic_pointer_cast<View>(item)) {
    if (auto parent = view->superview()) parent->setNeedsLayout();
  }
}
}  // namespace

void LayoutConstraint::setActive(bool active) {
  // Returning early on an unchanged state keeps a second activation from adding the constraint to
  // the lists again.
  if (active == isActive()) return;
  if (!active) {
    uninstall();
    return;
  }
  // Without a common ancestor the constraint silently stays inactive, so views must be joined in
  // one hierarchy before activation.
  auto ancestor = nearestCommonAncestor(hierarchyNode(firstItem()), hierarchyNode(secondItem()));
  if (ancestor) installOn(ancestor);
}

// The ancestor's list keeps the constraint alive, while the weak entries in the named views avoid
// ownership cycles. A constraint naming one view on both sides is entered twice there; the
// solver's seen set and the erase in uninstall both cope with that.
void LayoutConstraint::installOn(const std::shared_ptr<View>& view) {
  auto self = sharedFrom(this);
  view->constraints_.push_back(self);
  installedView_ = view;
  for (auto& item : {firstItem(), secondItem()}) {
    if (auto named = std::dynamic_pointer_cast<View>(item)) named->constraintsNamingView_.push_back(self);
    markAffectedViews(item);
  }
  view->setNeedsLayout();
}

void LayoutConstraint::uninstall() {
  // Held for the whole call, because erasing from the ancestor's list may drop the last other
  // reference to this object.
  auto self = sharedFrom(this);
  auto view = installedView();
  installedView_.reset();
  if (view) {
    auto& list = view->constraints_;
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
    view->setNeedsLayout();
  }
  for (auto& item : {firstItem(), secondItem()}) {
    if (auto named = std::dynamic_pointer_cast<View>(item)) {
      auto& list = named->constraintsNamingView_;
      // Entries whose constraint has died are cleared out on the same pass.
      list.erase(std::remove_if(list.begin(), list.end(),
                                [&](const std::weak_ptr<LayoutConstraint>& w) {
                                  auto c = w.lock();
                                  return !c || c == self;
                                }),
                 list.end());
    }
    markAffectedViews(item);
  }
}

// An equal value returns early, so setting the same constant repeatedly requests no layout.
// Otherwise the superviews of the named views are marked, since their solver reads the constant.
void LayoutConstraint::setConstant(double constant) {
  if (constant_ == constant) return;
  constant_ = constant;
  for (auto& item : {firstItem(), secondItem()}) markAffectedViews(item);
}

namespace {
const char* attributeName(LayoutAttribute a) {
  switch (a) {
    case LayoutAttribute::Left: return "left";
    case LayoutAttribute::Right: return "right";
    case LayoutAttribute::Top: return "top";
    case LayoutAttribute::Bottom: return "bottom";
    case LayoutAttribute::Leading: return "leading";
    case LayoutAttribute::Trailing: return "trailing";
    case LayoutAttribute::Width: return "width";
    case LayoutAttribute::Height: return "height";
    case LayoutAttribute::CenterX: return "centerX";
    case LayoutAttribute::CenterY: return "centerY";
    default: return "none";
  }
}
}  // namespace

// The second side is left out when there is no second attribute: a fixed width of 40 reads
// "first.width = 40.000000".
std::string LayoutConstraint::description() const {
  std::string s = "<LayoutConstraint first." + std::string(attributeName(attribute1_)) + " = ";
  if (attribute2_ != LayoutAttribute::NotAnAttribute) {
    s += std::to_string(multiplier_) + " * second." + attributeName(attribute2_) + " + ";
  }
  return s + std::to_string(constant_) + ">";
}

// The solver: when a view lays out, the subviews it places by constraints get two unknowns per
// axis (minimum and size) in the view's bounds coordinates. Every active constraint naming them
// is one linear equation; items that are not unknowns contribute their current rectangle.
// Gauss-Jordan elimination solves each axis; unknowns the equations leave free keep their
// intrinsic size or current value, and equations that contradict earlier ones are dropped.
class LayoutSolver {
 public:
  explicit LayoutSolver(View& container) : container_(container) {}

  void solve() {
    std::vector<std::shared_ptr<View>> placed;
    for (auto& sub : container_.subviews_) {
      // Views that still translate their autoresizing mask are not unknowns; a constraint naming
      // one uses its current rectangle.
      if (sub->translatesAutoresizingMask_) continue;
      bool named = std::any_of(sub->constraintsNamingView_.begin(), sub->constraintsNamingView_.end(),
                               [](const std::weak_ptr<LayoutConstraint>& w) { return !w.expired(); });
      if (named) placed.push_back(sub);
    }
    if (placed.empty()) return;
    std::vector<std::shared_ptr<LayoutConstraint>> constraints;
    std::set<LayoutConstraint*> seen;
    for (auto& view : placed) {
      for (auto& weak : view->constraintsNamingView_) {
        auto c = weak.lock();
        // A constraint between two placed siblings is in both their lists, and seen lets it in
        // once.
        if (c && c->isActive() && seen.insert(c.get()).second) constraints.push_back(c);
      }
    }
    for (int axis = 0; axis < 2; ++axis) solveAxis(placed, constraints, axis == 0);
  }

 private:
  // Stands for the sum of coefficients times unknowns, plus constant. The view at index i in
  // placed owns slots 2i for its minimum and 2i + 1 for its size. A term left invalid takes its
  // whole constraint out of the axis.
  struct Term {
    std::vector<double> coefficients;  // per unknown
    double constant = 0;
    bool valid = false;
  };

  static bool horizontal(LayoutAttribute a) {
    return a == LayoutAttribute::Left || a == LayoutAttribute::Right || a == LayoutAttribute::Leading ||
           a == LayoutAttribute::Trailing || a == LayoutAttribute::Width || a == LayoutAttribute::CenterX;
  }

  // The attribute as a linear term of the unknowns (or a constant for known items).
  Term term(const LayoutItemRef& item, LayoutAttribute attribute, bool isX,
            const std::vector<std::shared_ptr<View>>& placed) {
    Term t;
    t.coefficients.assign(placed.size() * 2, 0);
    // This must precede the axis test: horizontal() is false for NotAnAttribute, so a fixed width
    // would otherwise be rejected on the horizontal axis.
    if (attribute == LayoutAttribute::NotAnAttribute) {
      t.valid = true;
      return t;
    }
    if (!item) return t;  // an item that is gone: the constraint is skipped
    // The axes are solved apart, so a term belonging to the other one stays invalid.
    if (horizontal(attribute) != isX) return t;
    // Each attribute is minWeight * minimum + sizeWeight * size. With minimum 10 and size 40,
    // right is 10 + 40 = 50 and centerX is 10 + 20 = 30. Leading and trailing weigh the same as
    // left and right.
    double minWeight = 0, sizeWeight = 0;
    switch (attribute) {
      case LayoutAttribute::Left: case LayoutAttribute::Leading: case LayoutAttribute::Top:
        minWeight = 1; break;
      case LayoutAttribute::Right: case LayoutAttribute::Trailing: case LayoutAttribute::Bottom:
        minWeight = 1; sizeWeight = 1; break;
      case LayoutAttribute::CenterX: case LayoutAttribute::CenterY:
        minWeight = 1; sizeWeight = 0.5; break;
      case LayoutAttribute::Width: case LayoutAttribute::Height:
        sizeWeight = 1; break;
      default: return t;
    }
    // A guide casts to null, which placed never holds, so guides take the known-rectangle branch.
    auto it = std::find(placed.begin(), placed.end(), std::dynamic_pointer_cast<View>(item));
    if (it != placed.end()) {
      size_t index = static_cast<size_t>(it - placed.begin()) * 2;
      t.coefficients[index] = minWeight;
      t.coefficients[index + 1] = sizeWeight;
    } else {
      Rect r = item->layoutFrameInView(container_).standardized();
      double min = isX ? r.origin.x : r.origin.y;
      double size = isX ? r.size.width : r.size.height;
      t.constant = minWeight * min + sizeWeight * size;
    }
    t.valid = true;
    return t;
  }

  void solveAxis(const std::vector<std::shared_ptr<View>>& placed,
                 const std::vector<std::shared_ptr<LayoutConstraint>>& constraints, bool isX) {
    size_t n = placed.size() * 2;
    // Rows of [coefficients | right-hand side].
    std::vector<std::vector<double>> rows;
    for (auto& c : constraints) {
      if (horizontal(c->firstAttribute()) != isX) continue;
      Term first = term(c->firstItem(), c->firstAttribute(), isX, placed);
      Term second = term(c->secondItem(), c->secondAttribute(), isX, placed);
      if (!first.valid || !second.valid) continue;
      std::vector<double> row(n + 1, 0);
      double m = c->secondAttribute() == LayoutAttribute::NotAnAttribute ? 0 : c->multiplier();
      for (size_t i = 0; i < n; ++i) row[i] = first.coefficients[i] - m * second.coefficients[i];
      // Unknowns go left and known values right. For a right edge 20 inside a known item spanning
      // 0 to 320, the row reads minimum + size = 1 * 320 - 20 - 0 = 300.
      row[n] = m * second.constant + c->constant() - first.constant;
      rows.push_back(std::move(row));
    }
    // With no equation on this axis the views keep their current geometry; not even intrinsic
    // sizes are applied.
    if (rows.empty()) return;

    // Defaults for unknowns left free.
    std::vector<double> defaults(n);
    for (size_t v = 0; v < placed.size(); ++v) {
      const View& view = *placed[v];
      double size = isX ? view.bounds().size.width : view.bounds().size.height;
      Size intrinsic = view.intrinsicContentSize();
      double intrinsicSide = isX ? intrinsic.width : intrinsic.height;
      // A negative intrinsic side means there is none, and the current size stands.
      if (intrinsicSide >= 0) size = intrinsicSide;
      double center = isX ? view.center().x : view.center().y;
      // Uses the current size, not the intrinsic one, so a free minimum stays at the present edge
      // even when the size changes.
      defaults[v * 2] = center - (isX ? view.bounds().size.width : view.bounds().size.height) / 2;
      defaults[v * 2 + 1] = size;
    }

    // Gauss-Jordan elimination with partial pivoting; inconsistent rows are dropped.
    const double eps = 1e-9;
    // -1 marks an unknown that no equation fixes.
    std::vector<long> pivotRowOfColumn(n, -1);
    size_t r = 0;
    // A view's minimum comes before its size, so a lone equation tying both solves for the
    // minimum. With minimum + size = 300 and an intrinsic width of 50, the size stays free at 50
    // and the minimum becomes 250.
    for (size_t col = 0; col < n && r < rows.size(); ++col) {
      size_t best = r;
      for (size_t i = r; i < rows.size(); ++i) {
        // The strict comparison lets the earlier row win a tie.
        if (std::fabs(rows[i][col]) > std::fabs(rows[best][col])) best = i;
      }
      // No remaining row constrains this column, so it stays free and r does not advance.
      if (std::fabs(rows[best][col]) < eps) continue;
      std::swap(rows[r], rows[best]);
      double p = rows[r][col];
      for (double& x : rows[r]) x /= p;
      // Clearing the column above as well as below leaves each solved unknown depending only on
      // free ones. For width = 100 and then width = 80, the second row becomes 0 = -20; it gets no
      // pivot and is never read.
      for (size_t i = 0; i < rows.size(); ++i) {
        if (i == r || std::fabs(rows[i][col]) < eps) continue;
        double f = rows[i][col];
        for (size_t k = 0; k <= n; ++k) rows[i][k] -= f * rows[r][k];
      }
      pivotRowOfColumn[col] = static_cast<long>(r);
      ++r;
    }

    std::vector<double> values(n);
    // Free unknowns are filled first because the solved ones are computed from them in the next
    // loop.
    for (size_t col = 0; col < n; ++col) {
      if (pivotRowOfColumn[col] < 0) values[col] = defaults[col];
    }
    for (size_t col = 0; col < n; ++col) {
      long pr = pivotRowOfColumn[col];
      if (pr < 0) continue;
      const auto& row = rows[static_cast<size_t>(pr)];
      double v = row[n];
      for (size_t k = 0; k < n; ++k) {
        if (k != col && pivotRowOfColumn[k] < 0) v -= row[k] * values[k];
      }
      values[col] = v;
    }

    for (size_t v = 0; v < placed.size(); ++v) {
      View& view = *placed[v];
      double min = values[v * 2];
      // A negative solution is clamped to zero, and the view then stays at its solved minimum.
      double size = std::max(0.0, values[v * 2 + 1]);
      Point c = view.center();
      Rect b = view.bounds();
      Size old = b.size;
      if (isX) {
        // The centre follows from the solved edge: minimum 250 and size 50 give 275. The bounds
        // origin and the other axis keep their values.
        c.x = min + size / 2;
        b.size.width = size;
      } else {
        c.y = min + size / 2;
        b.size.height = size;
      }
      view.center_ = c;
      view.bounds_ = b;
      // A move alone leaves the view's own subviews valid; only a changed size calls for laying
      // them out again.
      if (old != b.size) view.needsLayout_ = true;
    }
  }

  View& container_;
};

// The solver goes first so that layoutSubviews sees the solved geometry and can adjust it
// afterwards.
void View::performLayout() {
  LayoutSolver(*this).solve();
  layoutSubviews();
}

}  // namespace tvx
