// Selector matching over the DOM script's nodes (`native.select`, `native.matches`). The script
// parses a selector into plain data; the walk and the tests run here, reading the nodes' hidden
// state (`_children`, `_parent`, `_doc`, `_tag`, `_attrs`) as the script's own code would.
#include "platform/webkit/engine/Page.h"

#include <js/Array.h>

#include <string>
#include <vector>

namespace tvx::engine {

namespace {

// Test kinds and attribute operators, as the script numbers them.
enum Kind : int { kTag = 1, kId, kClass, kAttr, kFirstChild, kLastChild, kNot, kRoot, kNever };
// The numbers arrive from the script in slot 2 of a test, so reordering this list or Kind changes
// what parsed selectors mean. kHas is zero and is also what readGroups falls back to.
enum Op : int { kHas, kEquals, kPrefix, kSuffix, kContains, kWord, kDash };

// Test and Seq contain one another through :not(), so Seq has to be declared before Test can hold
// a vector of it.
struct Seq;
struct Test {
  int kind = kNever;
  int op = kHas;
  std::u16string name, value;
  std::vector<Seq> inner;  // :not()
};
struct Step {
  char16_t comb = u' ';  // how this step relates to the one after it
  std::vector<Test> tests;
};
struct Seq {
  std::vector<Step> steps;
};

// Indexes into Matcher::keys_. The order must match kKeyNames below, since init() pairs the two by
// position; kKeyCount sizes the array. kTagKey has its longer name because kTag is already a test
// kind in this namespace.
enum Key { kChildren, kParent, kDoc, kTagKey, kAttrs, kName, kValue, kKeyCount };
constexpr const char* kKeyNames[] = {"_children", "_parent", "_doc", "_tag", "_attrs", "name", "value"};


// Replaces what `out` held. Returns false only when the engine fails to copy the characters; an
// empty string succeeds without a copy.
bool copyString(JSContext* cx, JSString* s, std::u16string& out) {
  out.resize(JS_GetStringLength(s));
  return out.empty() || JS_CopyStringChars(cx, mozilla::Range<char16_t>(out.data(), out.size()), s);
}

// substr clamps to the length of `a`, so a shorter `a` yields a shorter piece and compares
// unequal.
bool startsWith(std::u16string_view a, std::u16string_view b) { return a.substr(0, b.size()) == b; }
bool endsWith(std::u16string_view a, std::u16string_view b) {
  return a.size() >= b.size() && a.substr(a.size() - b.size()) == b;
}

// Whether `token` is one of the pieces of `text` split at runs of whitespace. With
// `skipEmpty`, as a class list (empty pieces dropped); else as String.split(/\s+/).
bool hasToken(std::u16string_view text, std::u16string_view token, bool skipEmpty) {
  // Splitting an empty string gives one empty piece, which only an empty token equals; a class
  // list has no pieces here.
  if (text.empty()) return !skipEmpty && token.empty();
  size_t at = 0;
  for (;;) {
    size_t end = at;
    while (end < text.size() && !isScriptSpace(text[end])) ++end;
    std::u16string_view piece = text.substr(at, end - at);
    // A piece can be empty here only at the very start, when the text begins with whitespace: " a"
    // gives "" and then "a".
    if (piece == token && (!skipEmpty || !piece.empty())) return true;
    if (end == text.size()) return false;
    at = end;
    while (at < text.size() && isScriptSpace(text[at])) ++at;
    if (at == text.size()) return !skipEmpty && token.empty();  // the empty piece after a trailing run
  }
}

// Reads a parsed selector and tests nodes against it, for one native call. Methods that take the
// context return false for a failure to pass up at once, and put the answer itself in an out
// parameter: "no match" is a true return with *matched false. It holds a stack root (val_), so it
// must live on the stack.
class Matcher {
 public:
  // A PersistentRooted has to be registered with the context before init() can store a key in it.
  explicit Matcher(JSContext* cx) : cx_(cx), val_(cx) {
    for (auto& key : keys_) key.init(cx);
  }

  // Must succeed before a walk or test, which look properties up through keys_. Interning the
  // names once spares a string lookup at each node.
  bool init() {
    for (int i = 0; i < kKeyCount; ++i) {
      JSString* atom = JS_AtomizeString(cx_, kKeyNames[i]);
      if (!atom) return false;
      keys_[i] = JS::PropertyKey::NonIntAtom(atom);
    }
    return true;
  }

  // The script's parsed selector: [[[comb, [[kind, a, b, c], ...]], ...], ...].
  bool readGroups(JS::HandleValue v, std::vector<Seq>& out, int depth = 0) {
    // These roots are reused across iterations. A nested :not() list recurses into its own set, so
    // the outer position survives.
    JS::RootedObject seqs(cx_), steps(cx_), step(cx_), tests(cx_), test(cx_);
    JS::RootedValue item(cx_), field(cx_);
    uint32_t seqCount = 0, stepCount = 0, testCount = 0;
    // The outermost list is depth 0 and each :not() adds one, so five levels are read and a sixth
    // is refused. This bounds the native recursion. Refusals of shape return false with no
    // exception pending; selectorArguments() then raises one.
    if (depth > 4 || !arrayOf(v, &seqs, &seqCount)) return false;
    for (uint32_t i = 0; i < seqCount; ++i) {
      Seq seq;
      if (!JS_GetElement(cx_, seqs, i, &item) || !arrayOf(item, &steps, &stepCount)) return false;
      for (uint32_t j = 0; j < stepCount; ++j) {
        Step s;
        uint32_t two = 0;
        if (!JS_GetElement(cx_, steps, j, &item) || !arrayOf(item, &step, &two) || two < 2) return false;
        std::u16string comb;
        if (!JS_GetElement(cx_, step, 0, &field) || !field.isString() || !copyString(cx_, field.toString(), comb)) return false;
        // Only the first code unit counts. An empty string keeps the default space, which matchSeq
        // treats as the descendant combinator.
        if (!comb.empty()) s.comb = comb[0];
        if (!JS_GetElement(cx_, step, 1, &item) || !arrayOf(item, &tests, &testCount)) return false;
        for (uint32_t k = 0; k < testCount; ++k) {
          Test t;
          uint32_t fields = 0;
          if (!JS_GetElement(cx_, tests, k, &item) || !arrayOf(item, &test, &fields) || fields < 1) return false;
          if (!JS_GetElement(cx_, test, 0, &field) || !field.isInt32()) return false;
          t.kind = field.toInt32();
          if (t.kind == kNot) {
            // Slot 1 of a :not() test is a whole selector list in the same nested form, not a
            // name.
            if (!JS_GetElement(cx_, test, 1, &field) || !readGroups(field, t.inner, depth + 1)) return false;
          } else {
            // Slots are kind, name, operator, value. A slot that is absent or not a string leaves
            // its text empty rather than failing.
            if (!readText(test, 1, t.name) || !readText(test, 3, t.value)) return false;
            if (fields > 2) {
              if (!JS_GetElement(cx_, test, 2, &field)) return false;
              t.op = field.isInt32() ? field.toInt32() : kHas;
            }
          }
          s.tests.push_back(std::move(t));
        }
        seq.steps.push_back(std::move(s));
      }
      // Sequences without steps are dropped, because matchesAny() starts at steps.size() - 1,
      // which would wrap around for an empty one.
      if (!seq.steps.empty()) out.push_back(std::move(seq));
    }
    return true;
  }

  // Elements under `root` (not itself) that match, in document order.
  bool select(JS::HandleObject root, const std::vector<Seq>& groups, bool first, JS::MutableHandleValueVector out) {
    // The walk keeps its own stack instead of recursing, so a deeply nested document cannot
    // exhaust the native stack. `lists`, `at` and `lengths` grow and shrink together: an open
    // children array, the next index in it, and its length when it was opened.
    JS::RootedVector<JSObject*> lists(cx_);
    std::vector<uint32_t> at, lengths;
    JS::RootedObject kids(cx_), child(cx_);
    uint32_t length = 0;
    if (!childrenOf(root, &kids, &length)) return false;
    if (kids) {
      if (!lists.append(kids)) return false;
      at.push_back(0);
      lengths.push_back(length);
    }
    while (!lists.empty()) {
      // This level is finished; popping it resumes the parent's list at the index already advanced
      // past the child. For root [A [a1], B] the visits are A, a1, B.
      if (at.back() >= lengths.back()) {
        lists.popBack();
        at.pop_back();
        lengths.pop_back();
        continue;
      }
      kids = lists.back();
      // The index moves on before the child is looked at, so the skips below and the descent into
      // the child cannot visit it twice.
      if (!JS_GetElement(cx_, kids, at.back()++, &val_)) return false;
      if (!val_.isObject()) continue;
      child = &val_.toObject();
      bool element = false;
      if (!isElement(child, &element)) return false;
      // Nodes without a tag, such as text, are skipped along with whatever they hold.
      if (!element) continue;
      bool matched = false;
      // Combinators follow the real parent links, so ancestors at or above `root` can satisfy the
      // earlier steps: "div p" finds a p directly under a root that is itself a div.
      if (!matchesAny(child, groups, &matched)) return false;
      if (matched) {
        // The element is added before its children are opened, which gives document order. A match
        // does not stop the descent, so matches nested inside it are found too.
        if (!out.append(JS::ObjectValue(*child))) return false;
        if (first) return true;
      }
      JS::RootedObject grand(cx_);
      if (!childrenOf(child, &grand, &length)) return false;
      if (grand && length > 0) {
        if (!lists.append(grand)) return false;
        at.push_back(0);
        lengths.push_back(length);
      }
    }
    return true;
  }

  // The groups are alternatives, as in a comma-separated selector, and the first to match settles
  // it. An empty list matches nothing. Each sequence is tested from its last step, the one that
  // describes the element itself.
  bool matchesAny(JS::HandleObject el, const std::vector<Seq>& groups, bool* matched) {
    for (const Seq& seq : groups) {
      if (!matchSeq(el, seq, seq.steps.size() - 1, matched)) return false;
      if (*matched) return true;
    }
    *matched = false;
    return true;
  }

 private:
  // Checks for the watchdog now and then: a long walk is the page's script running.
  bool tick() { return ++ticks_ % 4096 != 0 || JS_CheckForInterrupt(cx_); }

  // False covers both a value that is not an array, with no exception set, and a failed engine
  // call.
  bool arrayOf(JS::HandleValue v, JS::MutableHandleObject out, uint32_t* length) {
    bool isArray = false;
    if (!v.isObject()) return false;
    out.set(&v.toObject());
    return JS::IsArrayObject(cx_, out, &isArray) && isArray && JS::GetArrayLength(cx_, out, length);
  }

  bool readText(JS::HandleObject test, uint32_t i, std::u16string& out) {
    if (!JS_GetElement(cx_, test, i, &val_)) return false;
    return !val_.isString() || copyString(cx_, val_.toString(), out);
  }

  // A node's children array; null when it has none a walk can read.
  bool childrenOf(JS::HandleObject node, JS::MutableHandleObject out, uint32_t* length) {
    out.set(nullptr);
    *length = 0;
    JS::RootedValue v(cx_);
    if (!JS_GetPropertyById(cx_, node, keys_[kChildren], &v)) return false;
    bool isArray = false;
    // A missing or replaced children property is treated as a leaf, not as an error, so the walk
    // simply goes on.
    if (!v.isObject()) return true;
    JS::RootedObject list(cx_, &v.toObject());
    if (!JS::IsArrayObject(cx_, list, &isArray)) return false;
    if (!isArray) return true;
    if (!JS::GetArrayLength(cx_, list, length)) return false;
    out.set(list);
    return true;
  }

  // An element is a node with a tag (its string in `tag`, when asked).
  bool isElement(JS::HandleObject node, bool* element, std::u16string* tag = nullptr) {
    JS::RootedValue v(cx_);
    if (!JS_GetPropertyById(cx_, node, keys_[kTagKey], &v)) return false;
    *element = v.isString();
    // The tag's text is copied only when the caller asks for it; the walks need just the yes or
    // no.
    return !*element || !tag || copyString(cx_, v.toString(), *tag);
  }

  // The value of the attribute `name` (a string) if the element has it.
  bool attribute(JS::HandleObject el, std::u16string_view name, bool* has, std::u16string* value) {
    *has = false;
    JS::RootedValue v(cx_);
    if (!JS_GetPropertyById(cx_, el, keys_[kAttrs], &v)) return false;
    JS::RootedObject attrs(cx_), attr(cx_);
    uint32_t count = 0;
    if (!v.isObject()) return true;
    attrs = &v.toObject();
    bool isArray = false;
    if (!JS::IsArrayObject(cx_, attrs, &isArray)) return false;
    if (!isArray) return true;
    if (!JS::GetArrayLength(cx_, attrs, &count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
      if (!JS_GetElement(cx_, attrs, i, &v)) return false;
      if (!v.isObject()) continue;
      attr = &v.toObject();
      if (!JS_GetPropertyById(cx_, attr, keys_[kName], &v)) return false;
      if (!v.isString()) continue;
      bool same = false;
      if (!equals(v.toString(), name, &same)) return false;
      // The first entry with the name decides; later duplicates are not reached. Names are
      // compared exactly, without case folding.
      if (!same) continue;
      if (!JS_GetPropertyById(cx_, attr, keys_[kValue], &v)) return false;
      if (!v.isString()) return true;  // a value the page replaced by another kind: no match
      *has = true;
      return copyString(cx_, v.toString(), *value);
    }
    return true;
  }

  bool equals(JSString* s, std::u16string_view text, bool* same) {
    // Comparing lengths first avoids copying the characters of names that cannot match.
    if (JS_GetStringLength(s) != text.size()) {
      *same = false;
      return true;
    }
    // The comma expression stores the comparison and yields true, so the return value reports only
    // whether the copy worked.
    return copyString(cx_, s, scratch_) && ((*same = scratch_ == text), true);
  }

  // The object a node's hidden property holds, null when it holds none.
  bool objectAt(JS::HandleObject node, Key key, JS::MutableHandleObject out) {
    JS::RootedValue v(cx_);
    if (!JS_GetPropertyById(cx_, node, keys_[key], &v)) return false;
    out.set(v.isObject() ? &v.toObject() : nullptr);
    return true;
  }

  // The children of what the node's hidden property holds (its parent, its document).
  bool childrenOfHeld(JS::HandleObject node, Key key, JS::MutableHandleObject kids, uint32_t* length) {
    JS::RootedObject holder(cx_);
    kids.set(nullptr);
    *length = 0;
    if (!objectAt(node, key, &holder)) return false;
    return !holder || childrenOf(holder, kids, length);
  }

  // The parent if it is an element.
  bool parentElement(JS::HandleObject el, JS::MutableHandleObject out) {
    out.set(nullptr);
    JS::RootedObject parent(cx_);
    if (!objectAt(el, kParent, &parent)) return false;
    if (!parent) return true;
    bool element = false;
    if (!isElement(parent, &element)) return false;
    // A parent without a tag string counts as none, which is where upward walks end.
    if (element) out.set(parent);
    return true;
  }

  // The element siblings before the element (nearest first) or after it; empty when it has
  // no parent or is not among its parent's children.
  bool siblings(JS::HandleObject el, bool before, JS::MutableHandle<JS::StackGCVector<JSObject*>> out, bool firstOnly) {
    JS::RootedValue v(cx_);
    JS::RootedObject kids(cx_), sibling(cx_);
    uint32_t length = 0;
    if (!childrenOfHeld(el, kParent, &kids, &length)) return false;
    if (!kids) return true;
    int64_t index = -1;
    for (uint32_t i = 0; i < length && index < 0; ++i) {
      if (!JS_GetElement(cx_, kids, i, &v)) return false;
      // The position is found by object identity, since nodes keep no index of their own.
      if (v.isObject() && &v.toObject() == el) index = i;
    }
    if (index < 0) return true;
    // The index is signed so that the backward walk can step to -1 and stop. For an element at 2
    // of 5 the order is 1, 0 when looking before it and 3, 4 when looking after.
    for (int64_t i = before ? index - 1 : index + 1; before ? i >= 0 : i < length; i += before ? -1 : 1) {
      if (!tick() || !JS_GetElement(cx_, kids, static_cast<uint32_t>(i), &v)) return false;
      if (!v.isObject()) continue;
      sibling = &v.toObject();
      bool element = false;
      if (!isElement(sibling, &element)) return false;
      if (!element) continue;
      if (!out.append(sibling)) return false;
      if (firstOnly) return true;
    }
    return true;
  }

  // Matches right to left: `el` must pass step i, then some related element must match steps i - 1
  // down to 0. Reaching step 0 completes the match. *matched is true after the compound test, so
  // each branch resets it before looking further.
  bool matchSeq(JS::HandleObject el, const Seq& seq, size_t i, bool* matched) {
    *matched = false;
    if (!tick() || !matchCompound(el, seq.steps[i], matched)) return false;
    if (!*matched || i == 0) return true;
    // The combinator stored with step i says where to look for step i - 1: the parent for '>', the
    // nearest earlier element sibling for '+', earlier siblings for '~', and otherwise the
    // ancestors.
    const char16_t comb = seq.steps[i].comb;
    JS::RootedObject other(cx_);
    if (comb == u'>') {
      if (!parentElement(el, &other)) return false;
      *matched = false;
      return !other || matchSeq(other, seq, i - 1, matched);
    }
    if (comb == u'+' || comb == u'~') {
      JS::RootedVector<JSObject*> before(cx_);
      if (!siblings(el, true, &before, comb == u'+')) return false;
      *matched = false;
      // Trying further siblings after a failure matters for '~', because a nearer one may pass
      // step i - 1 yet fail the steps before it.
      for (size_t k = 0; k < before.length() && !*matched; ++k) {
        other = before[k];
        if (!matchSeq(other, seq, i - 1, matched)) return false;
      }
      return true;
    }
    *matched = false;
    if (!parentElement(el, &other)) return false;
    // Ancestors are tried nearest first, going on after a failure. For "section > div p" with p
    // inside div inside div inside section, the inner div fails because its parent is a div; the
    // outer one then succeeds.
    while (other && !*matched) {
      if (!matchSeq(other, seq, i - 1, matched)) return false;
      JS::RootedObject next(cx_);
      if (!parentElement(other, &next)) return false;
      other = next;
    }
    return true;
  }

  // The tests of one step must hold together, and the first that fails ends it. A step with no
  // tests matches.
  bool matchCompound(JS::HandleObject el, const Step& step, bool* matched) {
    for (const Test& t : step.tests) {
      if (!matchTest(el, t, matched)) return false;
      if (!*matched) return true;
    }
    *matched = true;
    return true;
  }

  // *matched starts false, so cases that return early, and kinds without a case such as kNever,
  // mean no match rather than an error.
  bool matchTest(JS::HandleObject el, const Test& t, bool* matched) {
    *matched = false;
    bool has = false;
    switch (t.kind) {
      case kTag: {
        bool element = false;
        if (!isElement(el, &element, &value_)) return false;
        *matched = element && value_ == t.name;
        return true;
      }
      case kId:
        // attribute() leaves value_ untouched when the attribute is absent, so `has` must be
        // checked before using it. A missing id compares as an empty string.
        if (!attribute(el, u"id", &has, &value_)) return false;
        *matched = (has ? value_ : std::u16string()) == t.name;
        return true;
      case kClass:
        if (!attribute(el, u"class", &has, &value_)) return false;
        *matched = has && hasToken(value_, t.name, true);
        return true;
      case kAttr:
        if (!attribute(el, t.name, &has, &value_)) return false;
        if (!has) return true;
        switch (t.op) {
          case kHas: *matched = true; break;
          case kEquals: *matched = value_ == t.value; break;
          // An empty value would be a prefix, suffix and substring of everything, so these three
          // operators refuse it explicitly.
          case kPrefix: *matched = !t.value.empty() && startsWith(value_, t.value); break;
          case kSuffix: *matched = !t.value.empty() && endsWith(value_, t.value); break;
          case kContains: *matched = !t.value.empty() && value_.find(t.value) != std::u16string::npos; break;
          // Here empty pieces count, unlike for classes: an empty value matches an attribute that
          // is empty or that starts or ends with whitespace.
          case kWord: *matched = hasToken(value_, t.value, false); break;
          // The value "en" matches "en" and "en-US" but not "english".
          case kDash: *matched = value_ == t.value || startsWith(value_, t.value + u"-"); break;
          default: break;
        }
        return true;
      case kFirstChild:
      case kLastChild: {
        JS::RootedVector<JSObject*> found(cx_);
        // One neighbour is enough to decide, so the search stops at the first. An element without
        // a parent has no siblings and passes both tests.
        if (!siblings(el, t.kind == kFirstChild, &found, true)) return false;
        *matched = found.empty();
        return true;
      }
      case kNot: {
        bool inner = false;
        // The inner list is tested against the same element, and its own combinators work in full.
        // This overwrites value_, which is not read afterwards.
        if (!matchesAny(el, t.inner, &inner)) return false;
        *matched = !inner;
        return true;
      }
      case kRoot: {
        JS::RootedValue v(cx_);
        JS::RootedObject kids(cx_), child(cx_);
        uint32_t length = 0;
        if (!childrenOfHeld(el, kDoc, &kids, &length)) return false;
        for (uint32_t i = 0; kids && i < length; ++i) {
          if (!JS_GetElement(cx_, kids, i, &v)) return false;
          if (!v.isObject()) continue;
          child = &v.toObject();
          bool element = false;
          if (!isElement(child, &element)) return false;
          // Only the document's first element child can be the root, so the loop ends there
          // whether or not it is `el`.
          if (element) {
            *matched = child == el;
            break;
          }
        }
        return true;
      }
      default:
        return true;
    }
  }

  JSContext* cx_;
  JS::PersistentRooted<JS::PropertyKey> keys_[kKeyCount];
  // Short-lived: select() and readText() take what they need from it before the next read
  // overwrites it.
  JS::RootedValue val_;
  // Separate buffers: equals() compares attribute names in scratch_ while value_ receives the tag
  // or attribute text under test. As members they keep their capacity between nodes.
  std::u16string value_, scratch_;
  uint64_t ticks_ = 0;
};

}  // namespace

namespace {
// The element or root argument and the parsed selector of a call; false with an exception.
bool selectorArguments(JSContext* cx, const JS::CallArgs& args, const char* name, Matcher& m, std::vector<Seq>& groups) {
  // get(0) gives undefined for a missing argument, so once this passes the callers may read
  // args[0] as an object.
  if (args.get(0).isObject() && m.init() && m.readGroups(args.get(1), groups)) return true;
  // An exception the engine already raised is kept. Without one, returning false would end the
  // script in a way it cannot catch, so a malformed argument gets an ordinary error here.
  if (!JS_IsExceptionPending(cx)) JS_ReportErrorASCII(cx, "%s: bad arguments", name);
  return false;
}
}  // namespace

// select(root, groups, first): the elements under root that match, as an array.
bool nativeSelect(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Matcher m(cx);
  std::vector<Seq> groups;
  if (!selectorArguments(cx, args, "select", m, groups)) return false;
  JS::RootedObject root(cx, &args[0].toObject());
  JS::RootedValueVector found(cx);
  // Only the boolean true asks for the first match alone; other truthy values such as 1 do not.
  // The result is an array either way, empty when nothing matched.
  if (!m.select(root, groups, args.get(2).isTrue(), &found)) return false;
  JSObject* array = JS::NewArrayObject(cx, found);
  if (!array) return false;
  args.rval().setObject(*array);
  return true;
}

// matches(element, groups): whether the element matches.
bool nativeMatches(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Matcher m(cx);
  std::vector<Seq> groups;
  if (!selectorArguments(cx, args, "matches", m, groups)) return false;
  JS::RootedObject el(cx, &args[0].toObject());
  bool matched = false;
  // Tests the one element without walking below it, though combinators still look at its ancestors
  // and siblings.
  if (!m.matchesAny(el, groups, &matched)) return false;
  args.rval().setBoolean(matched);
  return true;
}

}  // namespace tvx::engine
