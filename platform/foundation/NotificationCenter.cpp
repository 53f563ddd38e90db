#include "platform/foundation/NotificationCenter.h"

#include <array>
#include <unordered_map>
#include <utility>

namespace tvx {

using Token = NotificationObserverToken;

// The observers of one name, in registration order (ascending ids). A removed observer leaves
// an empty slot; the slots close up when more are empty than filled.
struct NotificationObserverList {
  std::vector<Token*> slots;
  size_t live = 0;
  const std::string* name = nullptr;  // the map's key; null for the list of every name
  bool isEmpty() const { return live == 0; }
};

// A hold on a token (see NotificationObserverToken::holds_). The last one released drops the
// handler and the token's reference to itself.
class NotificationObserverHold {
 public:
  NotificationObserverHold() = default;
  // REQUIRES: the token is registered and its centre's mutex held.
  explicit NotificationObserverHold(Token* token) : token_(token) { token_->holds_.fetch_add(1, std::memory_order_relaxed); }
  // Takes over the registration's own hold. REQUIRES: the token was just unlinked.
  static NotificationObserverHold adopt(Token* token) {
    NotificationObserverHold hold;
    hold.token_ = token;
    return hold;
  }
  NotificationObserverHold(const NotificationObserverHold& other) : token_(other.token_) {
    if (token_) token_->holds_.fetch_add(1, std::memory_order_relaxed);
  }
  NotificationObserverHold(NotificationObserverHold&& other) noexcept : token_(std::exchange(other.token_, nullptr)) {}
  NotificationObserverHold& operator=(NotificationObserverHold other) noexcept {
    std::swap(token_, other.token_);
    return *this;
  }
  ~NotificationObserverHold() {
    if (!token_ || token_->holds_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    token_->dropHandler();
    const NotificationObserverTokenRef self = std::move(token_->self_);  // may end the token
  }

  bool isActive() const { return token_->active_.load(); }
  void call(const Notification& notification) const { token_->call(notification); }
  const DispatchQueueRef& queue() const { return token_->queue_; }

 private:
  Token* token_ = nullptr;
};

namespace {

using Hold = NotificationObserverHold;
using List = NotificationObserverList;

// The observers one post calls, held for the post: a few inline, more on the heap.
class Snapshot {
 public:
  void push(Token* token) {
    if (size_ < inline_.size()) {
      inline_[size_] = Hold(token);
    } else {
      overflow_.emplace_back(token);
    }
    ++size_;
  }
  size_t size() const { return size_; }
  const Hold& operator[](size_t i) const { return i < inline_.size() ? inline_[i] : overflow_[i - inline_.size()]; }

 private:
  std::array<Hold, 8> inline_;
  std::vector<Hold> overflow_;
  size_t size_ = 0;
};

}  // namespace

// Names are looked up as views: a name given as text is not copied for the look-up.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};

struct NotificationCenterImpl {
  std::mutex mutex;
  std::weak_ptr<NotificationCenter> self;
  std::unordered_map<std::string, List, NameHash, std::equal_to<>> byName;
  List every;  // the observers of every name
  uint64_t nextId = 1;
  // Lists whose last observer left stay (an ad's observers come and go under the same names
  // with every ad) until this many wait; then the empty ones go at once.
  static constexpr size_t kEmptyListsKept = 256;
  size_t emptyLists = 0;

  // The registrations still here end with the centre.
  ~NotificationCenterImpl() {
    std::vector<Token*> left;
    auto take = [&left](List& list) {
      for (Token* token : list.slots) {
        if (!token) continue;
        token->list_ = nullptr;
        token->active_.store(false);
        left.push_back(token);
      }
      list = List{};
    };
    take(every);
    for (auto& entry : byName) take(entry.second);
    for (Token* token : left) Hold::adopt(token);
  }

  // Most names are constant text: the lists of names met lately, by the address of their text.
  // A hit still compares the text, so an address used again for other text finds nothing wrong.
  struct Recent {
    const char* text = nullptr;
    List* list = nullptr;
  };
  static constexpr size_t kRecent = 128;
  std::array<Recent, kRecent> recent{};

  List* named(std::string_view name) {
    Recent& r = recent[(reinterpret_cast<uintptr_t>(name.data()) >> 3) % kRecent];
    if (r.text == name.data() && *r.list->name == name) return r.list;
    auto it = byName.find(name);
    if (it == byName.end()) return nullptr;
    r = {name.data(), &it->second};
    return &it->second;
  }
  List& listNamed(std::string_view name) {
    if (name.empty()) return every;
    if (List* list = named(name)) {
      if (list->isEmpty()) --emptyLists;
      return *list;
    }
    auto it = byName.try_emplace(std::string(name)).first;
    it->second.name = &it->first;
    return it->second;
  }
  List* find(std::string_view name) {
    if (name.empty()) return every.isEmpty() ? nullptr : &every;
    List* list = named(name);
    return list && !list->isEmpty() ? list : nullptr;
  }

  // REQUIRES: mutex held.
  void link(Token* token, std::string_view name) {
    token->id_ = nextId++;
    List& list = listNamed(name);
    token->list_ = &list;
    token->slot_ = list.slots.size();
    list.slots.push_back(token);
    ++list.live;
  }
  // REQUIRES: mutex held, the token in one of this centre's lists. Its registration's hold is
  // the caller's to release, after the lock.
  void unlink(Token* token) {
    List* list = std::exchange(token->list_, nullptr);
    token->active_.store(false);
    auto& slots = list->slots;
    slots[token->slot_] = nullptr;
    if (--list->live == 0) {
      slots.clear();
    } else if (slots.size() - list->live > list->live) {
      size_t filled = 0;
      for (Token* kept : slots) {
        if (!kept) continue;
        kept->slot_ = filled;
        slots[filled++] = kept;
      }
      slots.resize(filled);
    }
    if (list->live == 0 && list->name && ++emptyLists > kEmptyListsKept) {
      std::erase_if(byName, [](const auto& entry) { return entry.second.isEmpty(); });
      emptyLists = 0;
      recent.fill({});
    }
  }
};

NotificationCenter::NotificationCenter() : impl_(std::make_unique<Impl>()) {}
NotificationCenter::~NotificationCenter() = default;

std::shared_ptr<NotificationCenter> NotificationCenter::defaultCenter() {
  static auto* center = new std::shared_ptr<NotificationCenter>(create());
  return *center;
}

std::shared_ptr<NotificationCenter> NotificationCenter::create() {
  auto center = std::shared_ptr<NotificationCenter>(new NotificationCenter());
  center->impl_->self = center;
  return center;
}

NotificationObserverTokenRef NotificationCenter::addObserver(std::string_view name, const ObjectRef& object,
                                                             DispatchQueueRef queue, Handler handler) {
  if (!handler) return std::make_shared<Token>(Token::Made{});
  return addObserverCallable(name, object, std::move(queue), std::move(handler));
}

NotificationObserverTokenRef NotificationCenter::enroll(std::string_view name, const ObjectRef& object,
                                                        DispatchQueueRef queue, NotificationObserverTokenRef token) {
  token->owner_ = this;
  token->center_ = impl_->self;
  token->object_ = object.get();
  token->queue_ = std::move(queue);
  token->holds_.store(1, std::memory_order_relaxed);
  token->active_.store(true, std::memory_order_relaxed);
  token->self_ = token;
  std::lock_guard lock(impl_->mutex);
  impl_->link(token.get(), name);
  return token;
}

void NotificationCenter::removeObserver(const NotificationObserverTokenRef& token) {
  if (!token || token->owner_ != this) return;
  {
    std::lock_guard lock(impl_->mutex);
    if (!token->list_) return;
    impl_->unlink(token.get());
  }
  // After the lock: the handler may be released here, and its destructor may call the centre.
  Hold::adopt(token.get());
}

void NotificationCenter::removeObservers(const std::vector<NotificationObserverTokenRef>& tokens) {
  std::vector<Token*> removed;
  removed.reserve(tokens.size());
  for (size_t i = 0; i < tokens.size();) {
    const NotificationCenter* owner = tokens[i] ? tokens[i]->owner_ : nullptr;
    size_t end = i + 1;
    while (end < tokens.size() && tokens[end] && tokens[end]->owner_ == owner) ++end;
    if (auto center = owner ? tokens[i]->center_.lock() : nullptr) {
      std::lock_guard lock(center->impl_->mutex);
      for (size_t k = i; k < end; ++k) {
        Token* token = tokens[k].get();
        if (!token->list_) continue;
        center->impl_->unlink(token);
        removed.push_back(token);
      }
    }
    i = end;
  }
  for (Token* token : removed) Hold::adopt(token);
}

void NotificationCenter::post(std::string_view name, const ObjectRef& object, Value userInfo) {
  auto give = [&userInfo] { return std::move(userInfo); };
  deliver(name, object, UserInfoMaker(give));
}

void NotificationCenter::deliver(std::string_view name, const ObjectRef& object, const UserInfoMaker& makeUserInfo) {
  Snapshot matching;
  bool anyQueued = false;
  {
    std::lock_guard lock(impl_->mutex);
    const List* named = impl_->find(name);
    const List* every = name.empty() ? nullptr : impl_->find(std::string_view());
    if (!named && !every) return;
    // Both lists are in registration order: merge them, keeping only the observers of this sender.
    static const std::vector<Token*> kNone;
    const auto& a = named ? named->slots : kNone;
    const auto& b = every ? every->slots : kNone;
    size_t i = 0, j = 0;
    for (;;) {
      while (i < a.size() && !a[i]) ++i;
      while (j < b.size() && !b[j]) ++j;
      if (i == a.size() && j == b.size()) break;
      const bool takeA = j == b.size() || (i < a.size() && a[i]->id_ < b[j]->id_);
      Token* token = takeA ? a[i++] : b[j++];
      if (token->object_ && token->object_ != object.get()) continue;
      anyQueued = anyQueued || token->queue_ != nullptr;
      matching.push(token);
    }
  }
  if (matching.size() == 0) return;
  if (!anyQueued) {
    const Notification note{std::string(name), object, makeUserInfo()};
    for (size_t i = 0; i < matching.size(); ++i) {
      const Hold& hold = matching[i];
      if (hold.isActive()) hold.call(note);
    }
    return;
  }
  auto note = std::make_shared<const Notification>(Notification{std::string(name), object, makeUserInfo()});
  for (size_t i = 0; i < matching.size(); ++i) {
    const Hold& hold = matching[i];
    if (const DispatchQueueRef& queue = hold.queue()) {
      queue->async([hold, note] {
        if (hold.isActive()) hold.call(*note);
      });
    } else if (hold.isActive()) {
      hold.call(*note);
    }
  }
}

void NotificationObserverToken::remove() {
  if (auto center = center_.lock()) center->removeObserver(std::static_pointer_cast<Token>(shared_from_this()));
}

bool NotificationObserverToken::isActive() const { return active_.load() && !center_.expired(); }

}  // namespace tvx
