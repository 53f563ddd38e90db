// Frames: one document each, its parser driver, its scripts, timers, subresources and child
// frames. Content thread.
#include "platform/webkit/engine/Page.h"

#include <js/Array.h>
#include <js/CompilationAndEvaluation.h>
#include <js/GCVector.h>
#include <js/Interrupt.h>
#include <js/Object.h>
#include <js/PropertyAndElement.h>
#include <js/SourceText.h>

#include <unordered_map>

#include "platform/foundation/Clock.h"
#include "platform/webkit/engine/CORS.h"
#include "platform/webkit/engine/HTMLTree.h"

namespace tvx::engine {

namespace {

// The class keeps a reserved slot at kFrameSlot, which startDocument points at the Frame that owns
// the global and teardown clears.
const JSClass kGlobalClass = {"Window", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};

// Takes the pending exception off the context, so the caller returns false with nothing left
// pending.
void reportBootstrapFailure(JSContext* cx) {
  auto info = takeException(cx);
  std::fprintf(stderr, "[webview] DOM bootstrap failed: %s (%s:%u)\n", info.message.c_str(), info.sourceURL.c_str(), info.line);
}

// A document's global with the DOM bootstrap run in it, before any document is known: its
// frame slot is unset and its config object empty until the document takes it (configure).
bool makeDocumentRealm(JSContext* cx, const JS::RealmOptions& options, JS::MutableHandleObject global,
                       JS::MutableHandleObject hooks, JS::MutableHandleObject config) {
  // The global is created bare. Everything script sees beyond the engine's defaults comes from the
  // bootstrap, which evaluates to a function called below with the global, an object holding the
  // native functions and the config object, and which must return the hooks object.
  JS::RootedObject g(cx, JS_NewGlobalObject(cx, &kGlobalClass, nullptr, JS::DontFireOnNewGlobalHook, options));
  if (!g) {
    JS_ClearPendingException(cx);
    return false;
  }
  JSAutoRealm ar(cx, g);
  JS::RootedObject native(cx, JS_NewPlainObject(cx));
  JS::RootedObject cfg(cx, JS_NewPlainObject(cx));
  if (!native || !cfg || !JS_DefineFunctions(cx, native, kNativeFunctions)) {
    JS_ClearPendingException(cx);
    return false;
  }
  JS::RootedValue fn(cx);
  if (!evaluateBootstrap(cx, &fn)) {
    reportBootstrapFailure(cx);
    return false;
  }
  JS::RootedValueArray<3> argv(cx);
  argv[0].setObject(*g);
  argv[1].setObject(*native);
  argv[2].setObject(*cfg);
  JS::RootedValue result(cx);
  // A bootstrap that returns something other than an object counts as a failure too, because later
  // calls into the document go through the hooks object.
  if (!JS::Call(cx, JS::UndefinedHandleValue, fn, argv, &result) || !result.isObject()) {
    reportBootstrapFailure(cx);
    return false;
  }
  // The three results are written only here, so a caller that gets false finds its handles
  // untouched.
  global.set(g);
  hooks.set(&result.toObject());
  config.set(cfg);
  return true;
}

// A content thread's spare: the realm a main-frame document would make, in the anchor's zone.
// The thread is idle, so the DOM's common paths run once now (hooks.warm): a load would pay
// for their first use in the realm otherwise.
bool makeSpareRealm(JSContext* cx, JS::HandleObject anchor, JS::MutableHandleObject global, JS::MutableHandleObject hooks,
                    JS::MutableHandleObject config) {
  JS::RealmOptions options;
  // A compartment of its own inside the anchor's zone, the same arrangement startDocument uses
  // when it has an anchor but no spare.
  options.creationOptions().setNewCompartmentInExistingZone(anchor);
  if (!makeDocumentRealm(cx, options, global, hooks, config)) return false;
  JSAutoRealm ar(cx, global);
  JS::RootedValue ignored(cx);
  // A failed warm-up is reported but does not reject the spare: the realm is already complete, and
  // only the early first use is lost.
  if (!JS_CallFunctionName(cx, hooks, "warm", JS::HandleValueArray::empty(), &ignored)) reportBootstrapFailure(cx);
  return true;
}

}  // namespace

// A document's parse in progress: its node list, and the node each index of it stands for.
struct Frame::ParseState {
  using ObjectVector = JS::GCVector<JSObject*, 0, js::SystemAllocPolicy>;
  using StringVector = JS::GCVector<JSString*, 0, js::SystemAllocPolicy>;
  // Owns the text that the nodes refer to and that the keys of `nameIndex` view, so it has to live
  // as long as the map does.
  ParsedNodes list;
  // Index in `list` of the next node to build. It starts at 1 because index 0 is the document
  // itself, which the bootstrap already made and prepareParse puts into `nodes[0]`.
  size_t next = 1;
  JS::PersistentRooted<ObjectVector> nodes;
  // Each node's children array, where known in the current run (scripts may change them).
  JS::PersistentRooted<ObjectVector> childLists;
  // For each node, the run in which its entry in `childLists` was learned. An entry is valid only
  // while this equals `run`; 0 means not known, which never matches since the first run is number
  // 1.
  std::vector<uint64_t> childListRun;
  uint64_t run = 0;
  // Element, text and comment prototypes, then those of the tags in `elementPrototype`.
  JS::PersistentRooted<ObjectVector> prototypes;
  // Maps a tag to an index in `prototypes`. A tag that is absent uses index 0, the plain element
  // prototype, unless it is in `hostlessTags`.
  std::unordered_map<std::string, size_t> elementPrototype;
  std::vector<std::string> hostlessTags;  // built by hooks.parseNode
  // Tag and attribute names, atomised once per parse.
  JS::PersistentRooted<StringVector> names;
  std::unordered_map<std::string_view, size_t> nameIndex;
  // Indexed by ParseId, so the size must match kParseIdCount, and the order of kParseIdNames must
  // match the enum.
  JS::PersistentRooted<JS::PropertyKey> ids[9];

  explicit ParseState(JSContext* cx, ParsedNodes parsed)
      : list(std::move(parsed)), nodes(cx), childLists(cx), prototypes(cx), names(cx) {
    for (auto& id : ids) id.init(cx);
  }
};

namespace {

enum ParseId { kChildren, kParent, kDoc, kTag, kAttrs, kData, kName, kValue, kParserInserted, kParseIdCount };
constexpr const char* kParseIdNames[] = {"_children", "_parent", "_doc", "_tag", "_attrs", "_data", "name", "value", "_parserInserted"};

// The parse's element and text prototypes and property names, from the document's script.
bool prepareParse(JSContext* cx, Frame& frame, Frame::ParseState& state) {
  for (int i = 0; i < kParseIdCount; ++i) {
    JSString* atom = JS_AtomizeString(cx, kParseIdNames[i]);
    if (!atom) return false;
    state.ids[i] = JS::PropertyKey::NonIntAtom(atom);
  }
  JS::RootedValue protos(cx);
  if (!frame.callHook("parserPrototypes", JS::HandleValueArray::empty(), &protos) || !protos.isObject()) return false;
  JS::RootedObject list(cx, &protos.toObject());
  JS::RootedValue v(cx);
  for (uint32_t i = 0; i < 3; ++i) {
    if (!JS_GetElement(cx, list, i, &v) || !v.isObject() || !state.prototypes.append(&v.toObject())) return false;
  }
  if (!JS_GetElement(cx, list, 3, &v) || !v.isObject()) return false;
  JS::RootedObject elements(cx, &v.toObject());
  JS::Rooted<JS::IdVector> tags(cx, JS::IdVector(cx));
  if (!JS_Enumerate(cx, elements, &tags)) return false;
  for (size_t i = 0; i < tags.length(); ++i) {
    if (!tags[i].isString()) continue;
    JS::RootedString tag(cx, tags[i].toString());
    if (!JS_GetPropertyById(cx, elements, tags[i], &v) || !v.isObject()) return false;
    // The length is read before the append, so it is the index the prototype is about to get. The
    // first tag gets 3, after the three general prototypes.
    state.elementPrototype[toUTF8(cx, tag)] = state.prototypes.length();
    if (!state.prototypes.append(&v.toObject())) return false;
  }
  if (!JS_GetElement(cx, list, 5, &v) || !v.isObject()) return false;
  state.nodes[0].set(&v.toObject());
  if (!JS_GetElement(cx, list, 4, &v) || !v.isObject()) return false;
  JS::RootedObject own(cx, &v.toObject());
  uint32_t count = 0;
  if (!JS::GetArrayLength(cx, own, &count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    if (!JS_GetElement(cx, own, i, &v)) return false;
    state.hostlessTags.push_back(toUTF8(cx, v));
  }
  return true;
}

JSString* parsedString(JSContext* cx, const ParsedNodes& list, const ParsedNodes::Text& t) {
  std::string_view text = list.view(t);
  // JS_NewStringCopyN turns each byte into one character, which is right for ASCII alone; other
  // text takes the slower path.
  if (t.ascii) return JS_NewStringCopyN(cx, text.data(), text.size());
  return newString(cx, text);
}

// A tag or attribute name: one atom per distinct name of the parse.
JSString* parsedName(JSContext* cx, Frame::ParseState& state, const ParsedNodes::Text& t) {
  std::string_view name = state.list.view(t);
  if (auto it = state.nameIndex.find(name); it != state.nameIndex.end()) return state.names[it->second];
  JSString* atom = t.ascii ? JS_AtomizeStringN(cx, name.data(), name.size()) : newString(cx, name);
  if (!atom || !state.names.append(atom)) return nullptr;
  state.nameIndex.emplace(name, state.names.length() - 1);
  return atom;
}

}  // namespace

void registerSpareRealmMaker() { setSpareRealmMaker(&makeSpareRealm); }

Frame::Frame(Page* p, std::shared_ptr<WebFrameHandle> h)
    : page(p), handle(h ? std::move(h) : std::make_shared<WebFrameHandle>()) {
  handle->frame = this;
}

Frame::~Frame() {
  // The handle may have been given to another Frame since, whose constructor pointed it at itself;
  // in that case it is left alone.
  if (handle->frame == this) handle->frame = nullptr;
  teardown();
}

// Script can end the document or the page, so callers check this again after each call that may
// run script before they go on using the frame.
bool Frame::alive() const { return global.get() != nullptr && !page->dying; }

// An about: document has no origin of its own and takes its parent's, through as many about:
// levels as there are. A frame without a parent goes by its own URL.
std::string Frame::origin() const {
  if (parent && url.rfind("about:", 0) == 0) return parent->origin();
  return cors::originOf(url);
}

void Frame::callHookWithText(const char* name, std::string_view text) {
  if (!alive()) return;
  JSContext* cx = context();
  JSAutoRealm inPage(cx, global);
  JS::RootedValueArray<1> a(cx);
  JSString* s = newString(cx, text);
  if (!s) return;
  a[0].setString(s);
  callHook(name, a);
}

// Covers child frames as well, but not `fetches`, which teardown cancels separately.
void Frame::cancelLoads() {
  for (uint64_t token : loadTokens) page->cancelLoad(token);
  loadTokens.clear();
  for (auto& [nid, child] : children) child->cancelLoads();
}

// Ends the current document and leaves the frame ready for another startDocument. Running it twice
// is harmless, which matters because the destructor calls it again: the second pass finds the
// containers empty and the roots null.
void Frame::teardown() {
  for (auto& [id, entry] : timers) Clock::shared().cancel(entry);
  timers.clear();
  for (auto& [id, token] : timerTokens) page->thread->cancelAt(token);
  timerTokens.clear();
  cancelLoads();
  for (auto& [id, token] : fetches) page->cancelLoad(token);
  fetches.clear();
  // The map is emptied before the children are torn down, so nothing that runs meanwhile can find
  // a half-ended child in it or disturb the loop.
  auto kids = std::move(children);
  children.clear();
  for (auto& [nid, child] : kids) child->teardown();
  // Script elsewhere may still hold the old global, so its link back to this frame is cut before
  // the root is dropped.
  if (global.get()) JS::SetReservedSlot(global, kFrameSlot, JS::UndefinedValue());
  global = nullptr;
  hooks = nullptr;
  // The zone is released after `global` and `hooks` have been let go, since both live in it. A
  // child frame that shares its parent's compartment has no anchor to release.
  if (JSObject* anchor = zoneAnchor.get()) {
    zoneAnchor = nullptr;
    releaseZone(context(), anchor);
  }
  parsing = false;
  // Its roots go with the engine (at exit they are only unlinked).
  if (parse && !context() && !hasShutDown()) (void)parse.release();
  parse.reset();
  // Work started for the old document compares this number with the one it captured: the timers in
  // scheduleTimer and buildParsedNodes, which will not put back a parse that belongs to an ended
  // document.
  ++generation;
}

// Calls a function of the bootstrap's hooks object in the document's realm. Exceptions stop here:
// they are reported as uncaught and the caller sees false. A terminated script leaves no
// exception, so it gives false without a report.
bool Frame::callHook(const char* name, const JS::HandleValueArray& args, JS::MutableHandleValue rval) {
  if (!alive()) return false;
  JSContext* cx = context();
  EntryScope entry(this);
  JSAutoRealm ar(cx, global);
  JS::RootedObject h(cx, hooks);
  if (!JS_CallFunctionName(cx, h, name, args, rval)) {
    auto info = takeException(cx);
    if (info.present) reportUncaught(info.message);
    return false;
  }
  return true;
}

// On failure `error` describes the exception. Two cases leave `error->present` false: a frame that
// is no longer alive, where `error` is not touched, and a terminated script, which gets a message
// only. Callers that report on `present` therefore stay silent for both.
bool Frame::evaluate(const std::string& source, const std::string& file, JS::MutableHandleValue rval, ExceptionInfo* error,
                     bool compileOnce) {
  if (!alive()) return false;
  JSContext* cx = context();
  EntryScope entry(this);
  JSAutoRealm ar(cx, global);
  if (compileOnce) {
    if (evaluateCompiledOnce(cx, source, file.c_str(), rval)) return true;
    *error = takeException(cx);
    if (!error->present) error->message = "script terminated";
    return false;
  }
  JS::CompileOptions options(cx);
  options.setFileAndLine(file.c_str(), 1);
  // Borrowed means the engine reads the caller's bytes without copying them, so `source` must stay
  // unchanged until the evaluation returns.
  JS::SourceText<mozilla::Utf8Unit> text;
  if (!text.init(cx, source.data(), source.size(), JS::SourceOwnership::Borrowed)) {
    *error = takeException(cx);
    return false;
  }
  if (!JS::Evaluate(cx, options, text, rval)) {
    *error = takeException(cx);
    if (!error->present) error->message = "script terminated";
    return false;
  }
  return true;
}

// Replaces whatever the frame shows: tears down the old document, makes and configures a realm,
// runs the document-start user scripts, parses the markup into a flat list and begins building
// nodes. False means no realm could be set up and the frame is left without a document. True means
// the document began, even if a script or a lack of memory ended it at once.
bool Frame::startDocument(const std::string& html, const std::string& documentURL) {
  JSContext* cx = context();
  teardown();
  url = documentURL;
  loadFired = false;
  pendingLoads = 0;
  const double startTime = Clock::shared().secondsSince1970() * 1000.0;
  JS::RootedObject g(cx), h(cx), config(cx);
  {
    EntryScope entry(nullptr, page ? page->scriptTimeLimit : 0);
    // A main frame takes its thread's spare realm if there is one; a child frame's realm
    // shares its parent's compartment.
    JS::RootedObject anchor(cx);
    bool made = false;
    if (parent && parent->alive()) {
      JS::RealmOptions options;
      // Sharing the compartment lets parent and child hold each other's objects directly. The
      // setFrameElement call below depends on it, as it hands the parent's element to the child's
      // hook without a wrapper.
      options.creationOptions().setExistingCompartment(parent->global.get());
      made = makeDocumentRealm(cx, options, &g, &h, &config);
    } else if (takeSpareRealm(cx, &anchor, &g, &h, &config)) {
      zoneAnchor = anchor;
      made = true;
    } else {
      JS::RealmOptions options;
      // Without an anchor the realm is made with default creation options and `zoneAnchor` stays
      // null, so teardown has nothing to release.
      if ((anchor = acquireZone(cx))) {
        zoneAnchor = anchor;
        options.creationOptions().setNewCompartmentInExistingZone(anchor);
      }
      made = makeDocumentRealm(cx, options, &g, &h, &config);
    }
    if (!made) return false;
    // The document's settings, and what the bootstrap sets up from them.
    JSAutoRealm ar(cx, g);
    // Set before configure runs, so native functions called from it can find the frame. The
    // failure paths below unset it themselves, because teardown clears only the slot of `global`,
    // which is not assigned yet.
    JS::SetReservedSlot(g, kFrameSlot, JS::PrivateValue(this));
    Dictionary cfg;
    cfg["url"] = documentURL;
    cfg["userAgent"] = page->userAgent;
    cfg["startTime"] = startTime;
    cfg["referrer"] = parent ? parent->url : std::string();
    if (parent) cfg["creatorBaseURL"] = parent->url;
    JS::RootedValueArray<1> a(cx);
    JS::RootedValue ignored(cx);
    if (!fromValue(cx, Value(cfg), a[0])) {
      JS_ClearPendingException(cx);
      JS::SetReservedSlot(g, kFrameSlot, JS::UndefinedValue());
      return false;
    }
    if (!JS_CallFunctionName(cx, h, "configure", a, &ignored)) {
      reportBootstrapFailure(cx);
      JS::SetReservedSlot(g, kFrameSlot, JS::UndefinedValue());
      return false;
    }
  }
  // From here alive() can be true and callHook works, so this waits until the realm has been fully
  // configured.
  global = g;
  hooks = h;
  JSAutoRealm inPage(cx, g);
  if (parent && parent->alive()) {
    JS::RootedValue el(cx);
    {
      JS::RootedValueArray<1> a(cx);
      a[0].setDouble(static_cast<double>(elementNid));
      parent->callHook("elementById", a, &el);
    }
    JS::RootedValueArray<1> a(cx);
    a[0].set(el);
    callHook("setFrameElement", a);
  }
  parsing = true;
  // The placeholder document of a frame whose real one is on its way runs no user scripts.
  bareDocument = awaitingNavigation && documentURL == "about:blank";
  runUserScripts(UserScriptInjectionTime::AtDocumentStart);
  // A user script may have ended the document. Nothing is parsed then, but the start itself did
  // succeed.
  if (!alive()) return true;
  {
    auto nodes = parseHTMLToNodes(html, false);
    if (!nodes) {
      page->endAfterTask("needs more memory for its markup than a web view may use");
      return true;
    }
    parse = std::make_unique<ParseState>(cx, std::move(*nodes));
    // Entry 0 of each vector is appended first because prepareParse stores the document node into
    // `nodes[0]`. With the push to `childListRun` below, the three vectors begin with one entry
    // each and stay the same length.
    if (!parse->nodes.append(nullptr) || !parse->childLists.append(nullptr) || !prepareParse(cx, *this, *parse)) {
      JS_ClearPendingException(cx);
      parse.reset();
      page->endAfterTask("needs more memory for its markup than a web view may use");
      return true;
    }
    parse->childListRun.push_back(0);
  }
  continueParsing();
  return true;
}

void Frame::runUserScripts(UserScriptInjectionTime when) {
  if (bareDocument) return;
  // A copy, so that a change to the page's list while a script runs cannot invalidate the loop.
  auto scripts = page->userScripts;
  for (const auto& script : scripts) {
    if (script.injectionTime != when || (script.forMainFrameOnly && !isMain())) continue;
    if (!alive()) return;
    JS::RootedValue rval(context());
    ExceptionInfo error;
    if (!evaluate(script.source, "user-script", &rval, &error, true) && error.present) reportUncaught(error.message);
  }
}

// Alternates between building nodes and running the script they stop at. An inline script runs
// here and the loop goes on; an external one is fetched, and fetchScript calls this again once it
// has run or failed. For a paragraph, an external script and another paragraph, the first call
// builds two elements and returns, and the second builds the last paragraph and finishes.
void Frame::continueParsing() {
  JSContext* cx = context();
  while (alive() && parsing) {
    JSAutoRealm inPage(cx, global);
    int64_t nid = buildParsedNodes();
    if (nid < 0) break;
    JS::RootedValue info(cx);
    {
      JS::RootedValueArray<1> a(cx);
      a[0].setDouble(static_cast<double>(nid));
      if (!callHook("scriptInfo", a, &info) || !info.isObject()) break;
    }
    JS::RootedObject arr(cx, &info.toObject());
    JS::RootedValue srcValue(cx), textValue(cx);
    JS_GetElement(cx, arr, 0, &srcValue);
    JS_GetElement(cx, arr, 1, &textValue);
    if (srcValue.isString()) {
      std::string src = toUTF8(cx, srcValue);
      fetchScript(nid, src, true);
      return;  // parsing resumes when the script has run
    }
    runScript(nid, toUTF8(cx, textValue), url);
  }
  // Reached when no nodes are left or building gave up. A script that ended the document makes
  // this false, so an ended document never turns interactive.
  if (alive() && parsing) finishParsing();
}

// Builds nodes in document order up to the next script that has to run and returns that script's
// id, or -1 when the parse is over for whatever reason. One call is one run. Nodes are made
// directly by the host where that is allowed and by hooks.parseNode otherwise.
int64_t Frame::buildParsedNodes() {
  if (!parse || !alive()) return -1;
  JSContext* cx = context();
  EntryScope entry(this);
  JSAutoRealm inPage(cx, global);
  // Held here while it runs: what the run calls may end the document (and its parse).
  std::unique_ptr<ParseState> owned = std::move(parse);
  const uint64_t document = generation;
  ParseState& state = *owned;
  const ParsedNodes& list = state.list;
  // A new number makes every cached children array stale at once, since a script may have replaced
  // or moved nodes since the last run.
  uint64_t run = ++state.run;
  // The document when this run may build nodes here, else null (every node takes the hook).
  JS::RootedValue batch(cx);
  if (!callHook("parserBatch", JS::HandleValueArray::empty(), &batch)) return -1;
  JS::RootedObject doc(cx, batch.isObject() ? &batch.toObject() : nullptr);
  bool built = false;
  // Host-built nodes are put into the tree without calling into the DOM's script, so it is told
  // about them once per run instead of once per node.
  auto finishRun = [&] {
    if (built) callHook("layoutChanged", JS::HandleValueArray::empty());
  };
  JS::RootedObject parent(cx), node(cx), kids(cx), attrs(cx), attr(cx), proto(cx);
  JS::RootedValue v(cx), parentValue(cx), docValue(cx), result(cx), nameValue(cx), valueValue(cx);
  JS::RootedValueVector attributes(cx);
  JS::RootedString str(cx);
  if (doc) docValue.setObject(*doc);
  // The children array of the node at `index`, known for this run.
  auto childrenOf = [&](uint32_t index) -> JSObject* {
    if (state.childListRun[index] == run && state.childLists[index]) return state.childLists[index];
    JS::RootedObject owner(cx, state.nodes[index]);
    JS::RootedValue list(cx);
    if (!owner || !JS_GetPropertyById(cx, owner, state.ids[kChildren], &list) || !list.isObject()) return nullptr;
    state.childLists[index].set(&list.toObject());
    state.childListRun[index] = run;
    return &list.toObject();
  };
  // Must run exactly once for each built node, in list order: position in `nodes` is how later
  // nodes find their parent. That is why a failed node ends the parse instead of being skipped,
  // which would shift every index after it.
  auto record = [&](JSObject* made, JSObject* children) {
    if (!state.nodes.append(made) || !state.childLists.append(children)) return false;
    state.childListRun.push_back(children ? run : 0);
    return true;
  };
  // What hooks.parseNode makes of the node at `index` (into its parent's node).
  auto general = [&](const ParsedNodes::Node& n) -> JSObject* {
    JS::RootedValueArray<4> a(cx);
    a[0].setInt32(n.kind);
    a[1].setObjectOrNull(state.nodes[n.parent]);
    if (!(str = n.kind == 1 ? parsedName(cx, state, n.text) : parsedString(cx, list, n.text))) return nullptr;
    a[2].setString(str);
    // Names and values alternate in one flat array: two attributes give length 4, with names at 0
    // and 2 and values at 1 and 3.
    JS::RootedObject flat(cx, JS::NewArrayObject(cx, n.attributeCount * 2));
    if (!flat) return nullptr;
    for (uint32_t i = 0; i < n.attributeCount * 2; ++i) {
      const auto& t = list.attributes[n.firstAttribute + i];
      if (!(str = i % 2 == 0 ? parsedName(cx, state, t) : parsedString(cx, list, t))) return nullptr;
      v.setString(str);
      if (!JS_SetElement(cx, flat, i, v)) return nullptr;
    }
    a[3].setObject(*flat);
    if (!callHook("parseNode", a, &result) || !result.isObject()) return nullptr;
    return &result.toObject();
  };
  // The node as its constructor would make it, appended to its parent's children
  // (`parent`, of this document); null on failure.
  auto hostBuild = [&](const ParsedNodes::Node& n, size_t protoIndex, bool script) -> JSObject* {
    proto = state.prototypes[protoIndex];
    kids = childrenOf(n.parent);
    if (!kids || !(node = JS_NewObjectWithGivenProto(cx, nullptr, proto))) return nullptr;
    JS::RootedObject ownKids(cx, JS::NewArrayObject(cx, 0));
    if (!ownKids) return nullptr;
    v.setObject(*ownKids);
    parentValue.setObject(*parent);
    // Flags of 0 leave these properties writable and configurable but not enumerable. The name and
    // value of an attribute object below are enumerable.
    if (!JS_DefinePropertyById(cx, node, state.ids[kChildren], v, 0) ||
        !JS_DefinePropertyById(cx, node, state.ids[kParent], parentValue, 0) ||
        !JS_DefinePropertyById(cx, node, state.ids[kDoc], docValue, 0))
      return nullptr;
    if (n.kind == 1) {
      if (!(str = parsedName(cx, state, n.text))) return nullptr;
      v.setString(str);
      if (!JS_DefinePropertyById(cx, node, state.ids[kTag], v, 0)) return nullptr;
      if (!attributes.resize(n.attributeCount)) return nullptr;
      for (uint32_t i = 0; i < n.attributeCount; ++i) {
        JSString* an = parsedName(cx, state, list.attributes[n.firstAttribute + 2 * i]);
        if (!an) return nullptr;
        nameValue.setString(an);
        JSString* av = parsedString(cx, list, list.attributes[n.firstAttribute + 2 * i + 1]);
        if (!av) return nullptr;
        valueValue.setString(av);
        if (!(attr = JS_NewPlainObject(cx)) ||
            !JS_DefinePropertyById(cx, attr, state.ids[kName], nameValue, JSPROP_ENUMERATE) ||
            !JS_DefinePropertyById(cx, attr, state.ids[kValue], valueValue, JSPROP_ENUMERATE))
          return nullptr;
        attributes[i].setObject(*attr);
      }
      if (!(attrs = JS::NewArrayObject(cx, attributes))) return nullptr;
      v.setObject(*attrs);
      if (!JS_DefinePropertyById(cx, node, state.ids[kAttrs], v, 0)) return nullptr;
      // The parser's own script: it runs when its text is in (parsedScript), not on insertion.
      if (script && !JS_DefinePropertyById(cx, node, state.ids[kParserInserted], JS::TrueHandleValue, 0)) return nullptr;
    } else {
      if (!(str = parsedString(cx, list, n.text))) return nullptr;
      v.setString(str);
      if (!JS_DefinePropertyById(cx, node, state.ids[kData], v, 0)) return nullptr;
    }
    // The node joins its parent last, once all its properties are set, so a failure further up
    // leaves the tree without a half-made node.
    uint32_t length = 0;
    if (!JS::GetArrayLength(cx, kids, &length) || !JS_SetElement(cx, kids, length, node)) return nullptr;
    if (!record(node, ownKids)) return nullptr;
    built = true;
    return node;
  };
  // Whether the node may be built by the host (1), and with which prototype, setting `parent`;
  // 0 when not, -1 on failure.
  auto hostBuildable = [&](const ParsedNodes::Node& n, size_t* protoIndex) -> int {
    std::string_view name = n.kind == 1 ? list.view(n.text) : std::string_view();
    *protoIndex = n.kind == 1 ? 0 : n.kind == 3 ? 1 : 2;
    // Children of the document itself, index 0, always go through the hook, as does everything
    // when parserBatch gave no document.
    bool hostBuilt = doc && n.parent != 0;
    if (hostBuilt && n.kind == 1) {
      if (auto it = state.elementPrototype.find(std::string(name)); it != state.elementPrototype.end()) *protoIndex = it->second;
      else hostBuilt = std::find(state.hostlessTags.begin(), state.hostlessTags.end(), name) == state.hostlessTags.end();
    }
    if (hostBuilt) {
      // A parent from an earlier run may have moved to another document since.
      parent = state.nodes[n.parent];
      // A matching run number means the parent was built or looked up during this run, so its
      // document need not be read again. For an older parent, one that a script moved to another
      // document goes through the hook.
      if (state.childListRun[n.parent] != run) {
        if (!JS_GetPropertyById(cx, parent, state.ids[kDoc], &v)) return -1;
        hostBuilt = v.isObject() && &v.toObject() == doc;
      }
    }
    return hostBuilt ? 1 : 0;
  };
  auto build = [&](const ParsedNodes::Node& n, bool script) -> JSObject* {
    size_t protoIndex = 0;
    int buildable = hostBuildable(n, &protoIndex);
    if (buildable < 0) return nullptr;
    if (buildable) return hostBuild(n, protoIndex, script);
    // The children array of a node made by the hook is recorded as unknown; childrenOf looks it up
    // when the first host-built child arrives.
    JSObject* made = general(n);
    return made && record(made, nullptr) ? made : nullptr;
  };
  size_t sinceInterruptCheck = 0;
  while (state.next < list.nodes.size()) {
    // Building natively may go a long way without running script, where the engine would notice an
    // interrupt itself, so one is looked for every 1024 nodes.
    if (++sinceInterruptCheck == 1024) {
      sinceInterruptCheck = 0;
      if (!JS_CheckForInterrupt(cx) || !alive()) {
        JS_ClearPendingException(cx);
        return -1;
      }
    }
    // `next` moves on before the node is built, so a later run starts after it.
    uint32_t index = static_cast<uint32_t>(state.next++);
    const ParsedNodes::Node& n = list.nodes[index];
    bool script = n.kind == 1 && list.view(n.text) == "script";
    JSObject* made = build(n, script);
    if (!made) break;
    if (!script) continue;
    // Its text comes with it; then it runs.
    JS::RootedObject scriptElement(cx, made);
    // The script's children follow it directly in the list, so they are all attached before
    // parsedScript looks at the element.
    while (state.next < list.nodes.size() && list.nodes[state.next].parent == index) {
      if (!build(list.nodes[state.next++], false)) {
        JS_ClearPendingException(cx);
        finishRun();
        return -1;
      }
    }
    JS::RootedValueArray<1> a(cx);
    a[0].setObject(*scriptElement);
    if (!callHook("parsedScript", a, &result)) break;
    // A number is the id of a script the caller must run now; any other result means building
    // simply continues. The state goes back to `parse` for the next run only if this is still the
    // same live document, and is otherwise destroyed on return.
    if (result.isNumber()) {
      finishRun();
      if (generation == document && alive()) parse = std::move(owned);
      return static_cast<int64_t>(result.toNumber());
    }
  }
  // At the end, or out of memory, or the page ended: what is left is not built.
  JS_ClearPendingException(cx);
  finishRun();
  return -1;
}

// endScript is called even when the script throws, so that it pairs with beginScript. If the
// script ended the document, callHook does nothing.
void Frame::runScript(int64_t nid, const std::string& source, const std::string& file) {
  JSContext* cx = context();
  JS::RootedValueArray<1> a(cx);
  a[0].setDouble(static_cast<double>(nid));
  callHook("beginScript", a);
  JS::RootedValue rval(cx);
  ExceptionInfo error;
  if (!evaluate(source, file, &rval, &error) && error.present) reportUncaught(error.message);
  callHook("endScript", JS::HandleValueArray::empty());
}

void Frame::finishParsing() {
  // Cleared first, because maybeFinishLoad refuses to fire the load while this is set.
  parsing = false;
  callHook("ensureSkeleton", JS::HandleValueArray::empty());
  callHook("markInteractive", JS::HandleValueArray::empty());
  runUserScripts(UserScriptInjectionTime::AtDocumentEnd);
  if (!alive()) return;
  callHookWithText("setReadyState", "interactive");
  // The load is checked in a task of its own, so even a document with no subresources does not
  // fire it from inside the parse.
  page->thread->post(weakTask([](Frame& f) { f.maybeFinishLoad(); }));
}

// Called whenever one of these conditions may have cleared. The last one to clear lets the load
// through, and `loadFired` keeps it to once per document.
void Frame::maybeFinishLoad() {
  if (!alive() || parsing || loadFired || pendingLoads > 0 || awaitingNavigation) return;
  fireLoad();
}

void Frame::fireLoad() {
  // Set before any hook runs, so a nested maybeFinishLoad cannot fire the load a second time.
  loadFired = true;
  callHookWithText("setReadyState", "complete");
  if (!alive()) return;
  JSContext* cx = context();
  if (parent) {
    Frame* p = parent;
    // Clearing the flag makes a child release its parent once, however many documents it loads
    // later. With one counted child left, the parent's `pendingLoads` goes from 1 to 0 here and
    // the call to its maybeFinishLoad below can fire its load in turn.
    if (countedInParent) {
      countedInParent = false;
      p->pendingLoads--;
    }
    JS::RootedValueArray<1> a(cx);
    a[0].setDouble(static_cast<double>(elementNid));
    p->callHook("frameElementLoaded", a);
    p->maybeFinishLoad();
  } else {
    page->mainFrameDidLoad(*this);
    // What the load left behind (the parse's garbage, the code only the load ran) goes once
    // the thread is idle, so that it delays no other page's load.
    JS::RootedObject g(cx, global);
    collectWhenIdle(cx, g);
  }
}

// Gives the frame element `nid` a child frame if it has none, then loads what it asks for.
// `srcdoc` wins over the URL and starts at once; a real URL first goes through the page's
// navigation policy and then to loadIntoChild.
void Frame::navigateChild(int64_t nid, const std::string& childURL, const std::optional<std::string>& srcdoc) {
  if (!alive()) return;
  auto it = children.find(nid);
  std::shared_ptr<Frame> child;
  if (it == children.end()) {
    child = std::make_shared<Frame>(page);
    child->parent = this;
    child->elementNid = nid;
    children[nid] = child;
    // After the parent's load has fired there is nothing left to hold back, so a child added later
    // is not counted.
    if (!loadFired) {
      child->countedInParent = true;
      pendingLoads++;
    }
    // The initial empty document, there at once as in a browser.
    child->awaitingNavigation = srcdoc.has_value() || (childURL != "about:blank" && !childURL.empty());
    child->startDocument("", "about:blank");
  } else {
    child = it->second;
  }
  if (srcdoc) {
    child->awaitingNavigation = false;
    child->startDocument(*srcdoc, "about:srcdoc");
    return;
  }
  if (childURL.empty() || childURL == "about:blank") return;

  NavigationAction action;
  action.request = page->prepareRequest(WebRequest(childURL), this);
  action.request.mainDocumentURL = top()->url;
  action.navigationType = NavigationType::Other;
  action.sourceFrame = info();
  action.targetFrame = child->info();
  std::weak_ptr<Frame> weakChild = child;
  // The decision comes back to this thread.
  auto decided = [weakChild, url = action.request.url()](NavigationActionPolicy policy) {
    auto c = weakChild.lock();
    if (!c || !c->parent || !c->parent->alive()) return;
    if (policy == NavigationActionPolicy::Cancel) {
      // With the navigation refused, the placeholder is the final document. Its load is allowed to
      // fire, or the parent would wait for it forever.
      if (c->awaitingNavigation) {
        c->awaitingNavigation = false;
        c->page->thread->post(c->weakTask([](Frame& f) { f.maybeFinishLoad(); }));
      }
      return;
    }
    c->parent->loadIntoChild(c, url);
  };
  // Asked after the page's script, on the main thread.
  Page* p = page;
  // The decision makes two hops: to the main thread to be asked, then back to the content thread,
  // where frames may be touched. The page is checked again on return because it may have ended in
  // between.
  page->toMain([thread = page->thread, weakPage = page->weak_from_this(), action, decided](WebView::Impl& impl) {
    impl.decidePolicy(action, [thread, weakPage, decided](NavigationActionPolicy policy) {
      thread->post([weakPage, decided, policy] {
        if (auto page = weakPage.lock(); page && !page->dead) decided(policy);
      });
    });
  });
  (void)p;
}

void Frame::loadIntoChild(const std::shared_ptr<Frame>& child, const std::string& childURL) {
  child->awaitingNavigation = true;
  WebRequest request = page->prepareRequest(WebRequest(childURL), this);
  request.mainDocumentURL = top()->url;
  std::weak_ptr<Frame> weakChild = child;
  uint64_t token = page->load(request, [weakChild](const WebResponse& response, std::string body, ErrorRef error) {
    auto c = weakChild.lock();
    if (!c || !c->parent || !c->parent->alive()) return;
    c->awaitingNavigation = false;
    // A failed load keeps the document the child already has and lets it finish, so the parent's
    // load is not held up.
    if (error) {
      c->maybeFinishLoad();
      return;
    }
    bool counted = c->countedInParent;
    c->startDocument(body, response.url.empty() ? c->url : response.url);
    c->countedInParent = counted;
  });
  // The token belongs to the child, so tearing the child down cancels its load.
  child->loadTokens.push_back(token);
}

void Frame::scheduleTimer(int64_t id, double ms, bool repeat) {
  // A delay is a 32-bit count of milliseconds; NaN and negatives are none.
  if (!(ms > 0)) ms = 0;
  ms = std::min(ms, 2147483647.0);
  auto fire = weakTask([id, repeat](Frame& f) {
    // A one-off timer is forgotten before its callback runs, so a timer set from the callback
    // under the same id is not erased afterwards.
    if (!repeat) {
      f.timers.erase(id);
      f.dropTimerToken(id);
    }
    JS::RootedValueArray<1> a(context());
    a[0].setDouble(static_cast<double>(id));
    f.callHook("fireTimer", a);
  });
  // No clock is involved here: the task goes straight into the thread's queue and gets no entry in
  // `timers`.
  if (ms <= 0 && !repeat) {
    page->thread->post(fire);
    return;
  }
  // The clock fires on its own thread (or the advancing one under mock time); the timer runs
  // here. A repeating timer keeps its schedule.
  struct Schedule {
    static void arm(const std::weak_ptr<Frame>& weak, ContentThread* thread, int64_t id, uint64_t deadline,
                    uint64_t interval, bool repeat, std::function<void()> fire, Frame& f) {
      f.timers[id] = Clock::shared().schedule(deadline, [weak, thread, id, deadline, interval, repeat, fire, gen = f.generation] {
        thread->post([weak, thread, id, deadline, interval, repeat, fire, gen] {
          auto self = weak.lock();
          // The timer may have been cancelled, or the document replaced, while this task waited in
          // the queue. The generation is needed as well as the id, since a new document may use
          // the same id.
          if (!self || self->generation != gen || !self->alive() || !self->timers.count(id)) return;
          // Rearmed before firing, so a callback that cancels its own timer finds the new entry.
          // The next deadline counts from the last one and not from now: a 100 ms timer that fires
          // 30 ms late at 130 is still due at 200.
          if (repeat) arm(weak, thread, id, deadline + interval, interval, repeat, fire, *self);
          fire();
        });
      });
    }
  };
  // Nanoseconds, with at least 1 ms for a repeating timer: 16.5 ms becomes 16500000, and a
  // repeating 0 becomes 1000000, without which it would be due again at once.
  uint64_t interval = static_cast<uint64_t>(std::max(ms, repeat ? 1.0 : 0.0) * 1e6);
  const uint64_t deadline = Clock::shared().nanosecondsSinceBoot() + interval;
  Schedule::arm(weak_from_this(), page->thread, id, deadline, interval, repeat, fire, *this);
  if (repeat || Clock::shared().isMockTime()) return;
  // Under real time the thread also runs a one-off timer itself once it is due and the thread
  // idle: a hop sooner than the clock's post (the clock's thread, then this one). Whichever
  // comes first fires it; the other finds it gone.
  dropTimerToken(id);
  timerTokens[id] = page->thread->postAt(deadline, weakTask([id, entry = timers[id], fire](Frame& f) mutable {
    auto it = f.timers.find(id);
    // The entry is compared as well as the id, because the id may have been scheduled anew since.
    if (it == f.timers.end() || it->second != entry || Clock::shared().isMockTime()) return;
    // Erased first, so that `fire`, which drops the token of a one-off timer, does not cancel the
    // task that is running.
    f.timerTokens.erase(id);
    Clock::shared().cancel(entry);
    fire();
  }));
}

void Frame::dropTimerToken(int64_t id) {
  auto token = timerTokens.find(id);
  if (token == timerTokens.end()) return;
  page->thread->cancelAt(token->second);
  timerTokens.erase(token);
}

// Withdraws both ways a timer can fire, the thread's own and the clock's. If the clock has already
// posted its task, the missing entry in `timers` stops it there.
void Frame::cancelTimer(int64_t id) {
  dropTimerToken(id);
  auto it = timers.find(id);
  if (it == timers.end()) return;
  Clock::shared().cancel(it->second);
  timers.erase(it);
}

WebRequest Frame::subresourceRequest(const std::string& target) const {
  WebRequest request = page->prepareRequest(WebRequest(target), this);
  request.mainDocumentURL = const_cast<Frame*>(this)->top()->url;
  return request;
}

// A parser-blocking script is not counted in `pendingLoads`, because `parsing` already holds the
// load back until it is done. A script that fails to load is not run, but scriptLoaded is still
// called with false and the parse or the load goes on.
void Frame::fetchScript(int64_t nid, const std::string& scriptURL, bool parserBlocking) {
  if (!parserBlocking) pendingLoads++;
  uint64_t token = page->load(
      subresourceRequest(scriptURL),
      weakTask([nid, scriptURL, parserBlocking](Frame& f, const WebResponse&, std::string body, ErrorRef error) {
        JSContext* cx = context();
        bool ok = !error;
        if (ok) f.runScript(nid, body, scriptURL);
        // The script may have ended its own document, and then there is nothing to notify or
        // resume.
        if (!f.alive()) return;
        {
          JS::RootedValueArray<2> a(cx);
          a[0].setDouble(static_cast<double>(nid));
          a[1].setBoolean(ok);
          f.callHook("scriptLoaded", a);
        }
        if (parserBlocking) {
          f.continueParsing();
        } else {
          f.pendingLoads--;
          f.maybeFinishLoad();
        }
      }));
  loadTokens.push_back(token);
}

// An id of 0 means no element is waiting: the resource is fetched, but it does not delay the load
// and no hook is called.
void Frame::fetchResource(int64_t nid, const std::string& resourceURL) {
  if (!loadFired && nid) pendingLoads++;
  // Remembered for the callback, so that the count goes down exactly when it went up, whatever
  // `loadFired` says by then.
  bool counted = !loadFired && nid;
  uint64_t token = page->load(
      subresourceRequest(resourceURL), weakTask([nid, counted](Frame& f, const WebResponse& response, std::string, ErrorRef error) {
        if (nid) {
          JS::RootedValueArray<2> a(context());
          a[0].setDouble(static_cast<double>(nid));
          // A response that arrives with an error status counts as a failure: 404 gives false, 304
          // gives true.
          a[1].setBoolean(!error && response.statusCode < 400);
          f.callHook("resourceLoaded", a);
        }
        if (counted) {
          f.pendingLoads--;
          f.maybeFinishLoad();
        }
      }));
  loadTokens.push_back(token);
}

}  // namespace tvx::engine
