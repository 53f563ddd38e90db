// The block layout's tree walk: every element stacks below its previous in-flow sibling;
// heights come from style or attributes, else from the children; text adds one line.
// Content thread.
#include "platform/webkit/engine/Layout.h"

#include <js/Array.h>
#include <js/Conversions.h>
#include <js/GCVector.h>
#include <js/Interrupt.h>
#include <js/MapAndSet.h>
#include <js/PropertyAndElement.h>
#include <js/Proxy.h>
#include <js/Realm.h>
#include <js/String.h>
#include <js/shadow/String.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/webkit/engine/StyleText.h"

namespace tvx::engine {

namespace {

// A non-blank text node counts as one such line, however long its text or narrow its box: nothing
// is wrapped.
constexpr double kLineHeight = 16;
// Elements that take no room unless their style gives a display.
constexpr std::string_view kHiddenTags[] = {"head", "script", "style", "meta", "link", "title", "template", "noscript", "base"};
// Also the size of isHiddenTag's buffer, so it must stay at least the length of the longest entry
// above ("template" and "noscript" have 8 letters); a longer tag added there would never match.
constexpr size_t kLongestHiddenTag = 8;

// Each value but the last is an index into kLayoutIdNames and into Walk's ids_, so the enum and
// the names must keep the same order.
enum LayoutId {
  kChildren, kAttrs, kTag, kData, kStyleObject, kName, kValue,  // of nodes and attributes
  kDisplay, kPos, kLeft, kTop, kWidth, kHeight,                 // of a layout style
  kLayoutIdCount
};
constexpr const char* kLayoutIdNames[] = {"_children", "_attrs", "_tag", "_data", "_style", "name", "value",
                                          "display",   "pos",    "left", "top",   "width",  "height"};

// Calls f(chars, length) with the string's Latin-1 or two-byte characters (read in place when
// the string is linear, as most are).
template <typename F>
bool withChars(JSContext* cx, JS::HandleString s, F&& f) {
  JSString* str = s;
  if (!JS::shadow::AsShadowString(str)->isLinear()) {
    JSLinearString* made = JS_EnsureLinearString(cx, s);
    if (!made) return false;
    str = JS_FORGET_STRING_LINEARNESS(made);
  }
  JSLinearString* linear = JS_ASSERT_STRING_IS_LINEAR(str);
  // From here to the end of f nothing may collect: the characters belong to the string and could
  // move or go. So f must not allocate JS things or call into script.
  JS::AutoCheckCannotGC nogc;
  size_t length = JS::GetLinearStringLength(linear);
  if (JS::LinearStringHasLatin1Chars(linear)) f(JS::GetLatin1LinearStringChars(nogc, linear), length);
  else f(JS::GetTwoByteLinearStringChars(nogc, linear), length);
  return true;
}

// The return value tells failure, not inequality; the answer is in *match.
bool equals(JSContext* cx, JS::HandleString s, std::string_view ascii, bool* match) {
  *match = false;
  // Comparing lengths first spares a rope from being flattened when it cannot match anyway.
  if (JS::GetStringLength(s) != ascii.size()) return true;
  return withChars(cx, s, [&](const auto* c, size_t n) { *match = equalsExactly(c, n, ascii); });
}

// Lays out a subtree depth first with an explicit stack, so a deep tree costs heap and not native
// stack. run() opens an element, which fixes its position and width on the way down; its children
// then move its cy, and close() settles its height on the way up and passes it to the parent. The
// bool methods return false only for an error, which ends the walk; a missing or odd property just
// gives the default.
class Walk {
 public:
  Walk(JSContext* cx, JS::HandleObject index, JS::HandleValue styleOf, JS::HandleObject elementPrototype,
       JS::HandleObject textPrototype)
      : cx_(cx),
        realm_(JS::GetCurrentRealmOrNull(cx)),
        index_(cx, index),
        styleOf_(cx, styleOf),
        elementPrototype_(cx, elementPrototype),
        textPrototype_(cx, textPrototype),
        ids_(cx),
        openElements_(cx),
        kids_(cx),
        object_(cx),
        proto_(cx),
        direct_(cx),
        knownPrototypes_(cx) {}

  bool run(JS::HandleObject root, double width, JS::MutableHandleValue result) {
    // The property names are atomized once per walk and rooted in ids_, so that the reads made for
    // each node need no lookup by text. NonIntAtom holds because none of the names is an array
    // index.
    for (const char* name : kLayoutIdNames) {
      JSString* atom = JS_AtomizeString(cx_, name);
      if (!atom) return false;
      if (!ids_.append(JS::PropertyKey::NonIntAtom(atom))) {
        JS_ReportOutOfMemory(cx_);
        return false;
      }
    }
    // The map may arrive with entries from before; open() tells a new key from a known one by
    // whether the size grows past this.
    entries_ = JS::MapSize(cx_, index_);
    Kind kind = Kind::Other;
    JS::RootedValue v(cx_, JS::ObjectValue(*root));
    JS::RootedObject node(cx_), kids(cx_);
    if (!kindOf(v, &kind, &node)) return false;
    // A root that is not an element opens nothing, so the loop is skipped and the result is an
    // empty array.
    if (kind == Kind::Element && !open(node, 0, 0, width)) return false;
    size_t sinceInterruptCheck = 0;
    while (!open_.empty()) {
      kids = kids_.back();
      uint32_t length = 0;
      // The length is read again at each step because styleOf's script can change the array
      // between two children.
      if (kids && !JS::GetArrayLength(cx_, kids, &length)) return false;
      if (open_.back().next < length) {
        uint32_t i = open_.back().next++;
        if (!JS_GetElement(cx_, kids, i, &v) || !kindOf(v, &kind, &node)) return false;
        // Good only until open() pushes onto open_, which may move the elements; what open() needs
        // is passed by value.
        const Open& parent = open_.back();
        if (kind == Kind::Element) {
          if (++sinceInterruptCheck == 1024) {
            sinceInterruptCheck = 0;
            // One native call can cover a huge tree, so the time limit and the end of the page
            // must be able to stop it here too. A false from the interrupt hook ends the walk.
            if (!JS_CheckForInterrupt(cx_)) return false;
          }
          bool none = parent.none;
          // Children of an element without display are still opened, from 0, 0 and width 0, so
          // that they get an index and a box as well.
          if (!open(node, none ? 0 : parent.x, none ? 0 : parent.cy, none ? 0 : parent.width)) return false;
        } else if (kind == Kind::Text && !parent.none) {
          bool blank = true;
          if (!isBlankText(node, &blank)) return false;
          if (!blank) {
            // Both move together: cy is a position, content a height. With y = 100, two texts give
            // cy = 132 and content = 32, and an element after them starts at 132.
            open_.back().cy += kLineHeight;
            open_.back().content += kLineHeight;
          }
        }
        continue;
      }
      close();
    }
    // A plain array: a typed array's classes would be set up in the realm for this alone.
    JS::RootedValueVector values(cx_);
    // The reservation is what allows the infallible appends below.
    if (!values.reserve(boxes_.size())) {
      JS_ReportOutOfMemory(cx_);
      return false;
    }
    for (double d : boxes_) values.infallibleAppend(JS::NumberValue(d));
    JS::RootedObject array(cx_, JS::NewArrayObject(cx_, values));
    if (!array) return false;
    result.setObject(*array);
    return true;
  }

 private:
  enum class Kind { Other, Element, Text };

  // An element whose children are being laid out.
  struct Open {
    uint32_t index = 0;  // of its box
    uint32_t next = 0;   // its next child
    // Takes no room: its box is all zeros and its children do not move it.
    bool none = false;
    Flow flow = Flow::Static;
    double x = 0, y = 0, width = 0;
    // Unset means that the content gives the height; a set 0 stays 0.
    std::optional<double> height;
    double cy = 0, content = 0;  // where the next in-flow child goes; the height of those so far
  };

  // Proxies are refused first, since reading from one could run its handler.
  bool own(JSObject* object) const { return !js::IsProxy(object) && JS::GetObjectRealmOrNull(object) == realm_; }

  // Elements and text nodes of this realm, told apart by their prototypes.
  bool kindOf(JS::HandleValue v, Kind* kind, JS::MutableHandleObject node) {
    *kind = Kind::Other;
    if (!v.isObject() || !own(&v.toObject())) return true;
    node.set(&v.toObject());
    bool ordinary = false;
    // Asks for the prototype without running a getPrototypeOf trap; an object that is not ordinary
    // stays Other.
    if (!JS_GetPrototypeIfOrdinary(cx_, node, &ordinary, &direct_)) return false;
    if (!ordinary || !direct_) return true;
    // Most nodes share a few prototypes (one per element class): their kinds are kept.
    for (size_t i = 0; i < knownPrototypes_.length(); ++i) {
      if (knownPrototypes_[i] != direct_) continue;
      *kind = knownKinds_[i];
      return true;
    }
    Kind found = Kind::Other;
    // The climb starts at the node's prototype, not at the node. With direct_ two levels below
    // elementPrototype_, the third round finds it; a chain that ends without a match is Other,
    // which is kept as well.
    object_ = direct_;
    for (;;) {
      if (object_ == elementPrototype_ || object_ == textPrototype_) {
        found = object_ == elementPrototype_ ? Kind::Element : Kind::Text;
        break;
      }
      if (!JS_GetPrototypeIfOrdinary(cx_, object_, &ordinary, &proto_)) return false;
      if (!ordinary || !proto_) break;
      object_ = proto_;
    }
    // Past the limit a prototype is simply climbed each time. The two lists are appended to
    // together, since an index found in one is used in the other.
    if (knownPrototypes_.length() < kMaxKnownPrototypes) {
      if (!knownPrototypes_.append(direct_)) {
        JS_ReportOutOfMemory(cx_);
        return false;
      }
      knownKinds_.push_back(found);
    }
    *kind = found;
    return true;
  }

  // The array of the object's property, or null.
  bool arrayOf(JS::HandleObject object, LayoutId id, JS::MutableHandleObject array) {
    array.set(nullptr);
    JS::RootedValue v(cx_);
    if (!JS_GetPropertyById(cx_, object, ids_[id], &v)) return false;
    if (!v.isObject() || !own(&v.toObject())) return true;
    JS::RootedObject candidate(cx_, &v.toObject());
    bool isArray = false;
    if (!JS::IsArrayObject(cx_, candidate, &isArray)) return false;
    if (isArray) array.set(candidate);
    return true;
  }

  // Text whose data is empty or not a string counts as blank and adds no line.
  bool isBlankText(JS::HandleObject text, bool* blank) {
    *blank = true;
    JS::RootedValue v(cx_);
    if (!JS_GetPropertyById(cx_, text, ids_[kData], &v)) return false;
    if (!v.isString()) return true;
    JS::RootedString data(cx_, v.toString());
    return withChars(cx_, data, [&](const auto* c, size_t n) {
      *blank = std::all_of(c, c + n, [](auto ch) { return isScriptSpace(static_cast<char16_t>(ch)); });
    });
  }

  bool isHiddenTag(JS::HandleObject el, bool* hidden) {
    *hidden = false;
    JS::RootedValue v(cx_);
    if (!JS_GetPropertyById(cx_, el, ids_[kTag], &v)) return false;
    // The length limit keeps the copy below within its buffer.
    if (!v.isString() || JS::GetStringLength(v.toString()) > kLongestHiddenTag) return true;
    JS::RootedString tag(cx_, v.toString());
    return withChars(cx_, tag, [&](const auto* c, size_t n) {
      char name[kLongestHiddenTag];
      // A character outside ASCII becomes NUL, which no tag has. Cut to a byte instead, U+0173
      // would turn into "s", and with "tyle" after it pass for "style".
      for (size_t i = 0; i < n; ++i) name[i] = c[i] < 0x80 ? static_cast<char>(c[i]) : '\0';
      *hidden = std::find(std::begin(kHiddenTags), std::end(kHiddenTags), std::string_view(name, n)) != std::end(kHiddenTags);
    });
  }

  // The style object that styleOf gave.
  bool readStyle(JS::HandleValue given, LayoutStyle* style) {
    *style = LayoutStyle();
    if (!given.isObject() || !own(&given.toObject())) return true;
    JS::RootedObject s(cx_, &given.toObject());
    JS::RootedValue v(cx_);
    JS::RootedString text(cx_);
    if (!JS_GetPropertyById(cx_, s, ids_[kDisplay], &v)) return false;
    if (v.isString()) {
      text = v.toString();
      // An empty display counts as none given, which leaves the choice to isHiddenTag; "block" on
      // a script element makes it visible.
      style->hasDisplay = JS::GetStringLength(text) > 0;
      if (!equals(cx_, text, "none", &style->none)) return false;
    } else {
      style->hasDisplay = JS::ToBoolean(v);
    }
    if (!JS_GetPropertyById(cx_, s, ids_[kPos], &v)) return false;
    if (v.isString()) {
      text = v.toString();
      if (!withChars(cx_, text, [&](const auto* c, size_t n) { style->flow = flowOf(c, n); })) return false;
    }
    // Lengths are taken where they are numbers.
    auto offset = [](const JS::Value& value) { return offsetOf(value.isNumber() ? std::optional(value.toNumber()) : std::nullopt); };
    if (!JS_GetPropertyById(cx_, s, ids_[kLeft], &v)) return false;
    style->left = offset(v);
    if (!JS_GetPropertyById(cx_, s, ids_[kTop], &v)) return false;
    style->top = offset(v);
    if (!JS_GetPropertyById(cx_, s, ids_[kWidth], &v)) return false;
    // Anything but a number leaves the width unset, so that open() goes on to the attribute; the
    // height works alike.
    if (v.isNumber()) style->width = v.toNumber();
    if (!JS_GetPropertyById(cx_, s, ids_[kHeight], &v)) return false;
    if (v.isNumber()) style->height = v.toNumber();
    return true;
  }

  // The script may change prototypes meanwhile: the kinds known go.
  bool callStyleOf(JS::HandleObject el, LayoutStyle* style) {
    JS::RootedValueArray<1> a(cx_);
    a[0].setObject(*el);
    JS::RootedValue r(cx_);
    knownPrototypes_.clear();
    knownKinds_.clear();
    return JS::Call(cx_, JS::UndefinedHandleValue, styleOf_, a, &r) && readStyle(r, style);
  }

  // The element's layout style, and its width and height attributes: its style object's, else
  // its style attribute's (the first attribute of each name counts).
  bool styleOf(JS::HandleObject el, LayoutStyle* style, std::optional<double>* widthAttr, std::optional<double>* heightAttr) {
    JS::RootedValue v(cx_);
    if (!JS_GetPropertyById(cx_, el, ids_[kStyleObject], &v)) return false;
    // Only whether there is a style object matters here; styleOf_ gets the element and works out
    // the style.
    bool styleObject = JS::ToBoolean(v);
    JS::RootedObject attrs(cx_), attr(cx_);
    JS::RootedString name(cx_), text(cx_);
    if (!arrayOf(el, kAttrs, &attrs)) return false;
    uint32_t count = 0;
    if (attrs && !JS::GetArrayLength(cx_, attrs, &count)) return false;
    bool seenStyle = false, seenWidth = false, seenHeight = false;
    for (uint32_t i = 0; i < count && !(seenStyle && seenWidth && seenHeight); ++i) {
      if (!JS_GetElement(cx_, attrs, i, &v)) return false;
      if (!v.isObject() || !own(&v.toObject())) continue;
      attr = &v.toObject();
      if (!JS_GetPropertyById(cx_, attr, ids_[kName], &v)) return false;
      if (!v.isString()) continue;
      name = v.toString();
      size_t length = JS::GetStringLength(name);
      // "style" and "width" have 5 letters, "height" has 6; other names are dropped before any
      // comparison.
      if (length != 5 && length != 6) continue;
      bool isStyle = false, isWidth = false, isHeight = false;
      if (!equals(cx_, name, "style", &isStyle) || !equals(cx_, name, "width", &isWidth) ||
          !equals(cx_, name, "height", &isHeight))
        return false;
      if ((isStyle && seenStyle) || (isWidth && seenWidth) || (isHeight && seenHeight)) continue;
      if (!isStyle && !isWidth && !isHeight) continue;
      if (!JS_GetPropertyById(cx_, attr, ids_[kValue], &v)) return false;
      if (isStyle) {
        // Marked as seen even if the value is not a string, so that a later duplicate cannot take
        // its place.
        seenStyle = true;
        // Kept and parsed only after the loop, as a style object makes this text irrelevant.
        if (v.isString()) text = v.toString();
        continue;
      }
      (isWidth ? seenWidth : seenHeight) = true;
      if (!v.isString()) continue;
      JS::RootedString value(cx_, v.toString());
      std::optional<double>* out = isWidth ? widthAttr : heightAttr;
      if (!withChars(cx_, value, [&](const auto* c, size_t n) { *out = pxOf(c, n); })) return false;
    }
    if (styleObject) return callStyleOf(el, style);
    if (!text) {
      *style = LayoutStyle();
      return true;
    }
    return withChars(cx_, text, [&](const auto* c, size_t n) { *style = layoutStyleOfText(c, n); });
  }

  // Starts the element's box; its children follow.
  bool open(JS::HandleObject el, double x, double y, double width) {
    // A new index for the element; an element met again (one a script put in two places) takes
    // the new one, unless it is open: then it is inside itself and passed over.
    uint32_t index = static_cast<uint32_t>(boxes_.size() / 4);
    JS::RootedValue key(cx_, JS::ObjectValue(*el)), v(cx_, JS::Int32Value(static_cast<int32_t>(index)));
    if (!JS::MapSet(cx_, index_, key, v)) return false;
    uint32_t entries = JS::MapSize(cx_, index_);
    // An unchanged size means the key was there already, from before or from this walk. Only then
    // are the open elements searched, so a tree without repeats never pays for it.
    if (entries == entries_) {
      for (size_t i = 0; i < openElements_.length(); ++i) {
        if (openElements_[i].get() != el.get()) continue;
        v.setInt32(static_cast<int32_t>(open_[i].index));
        // Puts back the index it had and returns without pushing: its children are not walked
        // again, which would never end, and the new index stays free for the next element.
        return JS::MapSet(cx_, index_, key, v);
      }
    }
    entries_ = entries;
    // The box is claimed before the children open, so that they get later indices; close() fills
    // it in.
    boxes_.resize(boxes_.size() + 4, 0.0);
    LayoutStyle style;
    std::optional<double> widthAttr, heightAttr;
    if (!styleOf(el, &style, &widthAttr, &heightAttr)) return false;
    bool none = style.none;
    if (!style.hasDisplay && !isHiddenTag(el, &none)) return false;
    JS::RootedObject kids(cx_);
    // Read after styleOf, whose script may have replaced the children.
    if (!arrayOf(el, kChildren, &kids)) return false;
    Open o;
    o.index = index;
    o.none = none;
    o.flow = style.flow;
    if (!none) {
      o.x = x;
      o.y = y;
      // An Out box takes left and top as they are, not from the parent's position; a Relative one
      // is shifted from its place in the flow.
      if (style.flow == Flow::Out) {
        o.x = style.left;
        o.y = style.top;
      } else if (style.flow == Flow::Relative) {
        o.x += style.left;
        o.y += style.top;
      }
      // A width of 0 in the style is still a width and wins; the parent's is used only when
      // neither style nor attribute gives one.
      o.width = style.width ? *style.width : widthAttr ? *widthAttr : width;
      o.height = style.height ? style.height : heightAttr;
      // Children stack from the shifted position, so they move along with a Relative parent.
      o.cy = o.y;
    }
    // kids_, openElements_ and open_ grow and shrink together; the search above relies on equal
    // positions.
    if (!kids_.append(kids) || !openElements_.append(el)) {
      JS_ReportOutOfMemory(cx_);
      return false;
    }
    open_.push_back(o);
    return true;
  }

  // Ends the innermost open element's box; an in-flow box moves its parent's next child down.
  void close() {
    Open done = open_.back();
    open_.pop_back();
    kids_.popBack();
    openElements_.popBack();
    // A given height wins over the content: 20 with three lines of text (48) gives 20, and the
    // parent moves by 20.
    double height = done.none ? 0 : done.height.value_or(done.content);
    double* box = &boxes_[4 * static_cast<size_t>(done.index)];
    box[0] = done.none ? 0 : done.x;
    box[1] = done.none ? 0 : done.y;
    box[2] = done.none ? 0 : done.width;
    box[3] = height;
    if (open_.empty() || open_.back().none || done.flow == Flow::Out) return;
    // A Relative shift is not counted: from cy = 100, a box with top 10 and height 40 sits at 110,
    // and the next sibling starts at 140.
    open_.back().cy += height;
    open_.back().content += height;
  }

  JSContext* cx_;
  JS::Realm* realm_;
  JS::RootedObject index_;
  JS::RootedValue styleOf_;
  JS::RootedObject elementPrototype_, textPrototype_;
  JS::RootedVector<JS::PropertyKey> ids_;
  JS::RootedVector<JSObject*> openElements_;
  JS::RootedVector<JSObject*> kids_;  // each open element's children array, or null
  JS::RootedObject object_, proto_, direct_;  // kindOf's
  // Keeps the linear search in kindOf short.
  static constexpr size_t kMaxKnownPrototypes = 16;
  JS::RootedVector<JSObject*> knownPrototypes_;  // and the kind of node each makes
  std::vector<Kind> knownKinds_;
  std::vector<Open> open_;
  std::vector<double> boxes_;  // x, y, width, height per index
  uint32_t entries_ = 0;  // in index_
};

}  // namespace

bool nativeLayout(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::Realm* realm = JS::GetCurrentRealmOrNull(cx);
  auto ownObject = [&](unsigned i) {
    return args.get(i).isObject() && !js::IsProxy(&args[i].toObject()) && JS::GetObjectRealmOrNull(&args[i].toObject()) == realm;
  };
  bool isMap = false;
  // get() gives undefined past the end, so too few arguments fail here as well. The root need only
  // be an object: kindOf decides whether it is an element of this realm.
  if (!args.get(0).isObject() || !args.get(1).isNumber() || !ownObject(2) || !ownObject(3) || !JS::IsCallable(&args[3].toObject()) ||
      !ownObject(4) || !ownObject(5)) {
    JS_ReportErrorASCII(cx, "layout: bad arguments");
    return false;
  }
  JS::RootedObject index(cx, &args[2].toObject());
  if (!JS::IsMapObject(cx, index, &isMap)) return false;
  if (!isMap) {
    JS_ReportErrorASCII(cx, "layout: bad arguments");
    return false;
  }
  JS::RootedObject root(cx, &args[0].toObject());
  JS::RootedObject elementPrototype(cx, &args[4].toObject()), textPrototype(cx, &args[5].toObject());
  Walk walk(cx, index, args[3], elementPrototype, textPrototype);
  return walk.run(root, args[1].toNumber(), args.rval());
}

}  // namespace tvx::engine
