/*
 * Loads a media resource piece by piece and parses its container as the bytes arrive. evaluate()
 * is the centre: it parses what is held, picks the next byte offset wanted and lets startFetch
 * read from there by HTTP, from a file or through a resource loader delegate. Each source reports
 * back through fetchResponded, received and fetchEnded, in that order, and the last two call
 * evaluate() again. At most one fetch is current, and its id lets answers from a replaced one be
 * dropped. mutex_ guards the asset's state; work that calls outside is collected in a list and run
 * once the lock is released.
 */
#include "platform/media/Asset.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>

#include "platform/network/URLSession.h"

namespace tvx {

namespace {
// A download already running is kept when the wanted byte lies this far ahead of it at most.
constexpr int64_t kFetchSlackBytes = 16 * 1024;

ErrorRef mediaError(long code, const std::string& description, const ErrorRef& underlying = nullptr) {
  Dictionary info;
  info["NSLocalizedDescription"] = Value(description);
  if (underlying) info[kErrorUnderlyingErrorKey] = Value(underlying);
  return Error::make(kMediaErrorDomain, code, Value(std::move(info)));
}

// Call this without holding mutex_: the blocks cancel tasks and queue handlers, which may lead
// back into the asset.
void runAll(std::vector<std::function<void()>>& blocks) {
  for (auto& b : blocks) b();
  blocks.clear();
}

}  // namespace

bool parseContentRange(const std::string& value, int64_t* start, int64_t* total) {
  auto pos = value.find("bytes");
  if (pos == std::string::npos) return false;
  const char* p = value.c_str() + pos + 5;
  while (*p == ' ') ++p;
  char* end = nullptr;
  long long a = std::strtoll(p, &end, 10);
  if (end == p || a < 0) return false;
  auto slash = value.find('/');
  if (slash == std::string::npos) return false;
  *start = a;
  std::string t = value.substr(slash + 1);
  *total = t == "*" ? -1 : std::strtoll(t.c_str(), nullptr, 10);
  if (*total < -1) *total = -1;
  return true;
}

// ----- tracks

std::shared_ptr<AssetTrack> AssetTrack::make(const MediaTrackInfo& info) {
  return std::shared_ptr<AssetTrack>(new AssetTrack(info));
}

// A track is built from container info that is already parsed, so there is nothing to wait for.
// The handler still runs on the global queue, not inside this call.
void AssetTrack::loadValuesAsynchronouslyForKeys(const std::vector<std::string>&, std::function<void()> handler) {
  if (handler) DispatchQueue::global()->async(std::move(handler));
}

KeyValueStatus AssetTrack::statusOfValueForKey(const std::string&, ErrorRef*) const { return KeyValueStatus::Loaded; }

// ----- resource loading requests

std::string AssetResourceLoadingContentInformationRequest::contentType() const { std::lock_guard l(mutex_); return contentType_; }
void AssetResourceLoadingContentInformationRequest::setContentType(std::string type) { std::lock_guard l(mutex_); contentType_ = std::move(type); }
int64_t AssetResourceLoadingContentInformationRequest::contentLength() const { std::lock_guard l(mutex_); return contentLength_; }
void AssetResourceLoadingContentInformationRequest::setContentLength(int64_t length) { std::lock_guard l(mutex_); contentLength_ = length; }
bool AssetResourceLoadingContentInformationRequest::isByteRangeAccessSupported() const { std::lock_guard l(mutex_); return byteRange_; }
void AssetResourceLoadingContentInformationRequest::setByteRangeAccessSupported(bool s) { std::lock_guard l(mutex_); byteRange_ = s; }

// fetch_add returns the position before the addition and so reserves a range for each chunk: from
// position 0, chunks of 100 and 50 bytes land at 0 and 100. Data for a finished or cancelled
// request is dropped.
void AssetResourceLoadingDataRequest::respondWithData(const Data& data) {
  auto owner = owner_.lock();
  if (!owner || owner->isFinished() || owner->isCancelled() || data.empty()) return;
  int64_t at = current_.fetch_add(static_cast<int64_t>(data.length()));
  if (auto asset = owner->asset_.lock()) asset->received(owner->fetchID_, at, data.bytes(), data.length());
}

void AssetResourceLoadingRequest::finishLoading() {
  // The exchange lets one finishing call through; a second one, with or without an error, does
  // nothing.
  if (cancelled_ || finished_.exchange(true)) return;
  auto asset = asset_.lock();
  if (!asset) return;
  // This has to come before fetchEnded, which clears the current fetch and would make the content
  // information look stale. A length of 0 or less is passed on as -1, unknown.
  if (info_) asset->fetchResponded(fetchID_, 0, info_->contentLength() > 0 ? info_->contentLength() : -1, info_->contentType());
  asset->fetchEnded(fetchID_, nullptr);
}

void AssetResourceLoadingRequest::finishLoadingWithError(const ErrorRef& error) {
  if (cancelled_ || finished_.exchange(true)) return;
  if (auto asset = asset_.lock()) {
    // A null error would mean success to fetchEnded, so an unknown media error takes its place.
    asset->fetchEnded(fetchID_, error ? error : Error::make(kMediaErrorDomain, kMediaErrorUnknown));
  }
}

// The delegate is held weakly, so the caller has to keep it alive. Without a queue its calls go to
// the main queue.
void AssetResourceLoader::setDelegate(const std::shared_ptr<AssetResourceLoaderDelegate>& delegate, DispatchQueueRef queue) {
  std::lock_guard l(mutex_);
  delegate_ = delegate;
  queue_ = queue ? std::move(queue) : DispatchQueue::main();
}

std::shared_ptr<AssetResourceLoaderDelegate> AssetResourceLoader::delegate() const { std::lock_guard l(mutex_); return delegate_.lock(); }
DispatchQueueRef AssetResourceLoader::delegateQueue() const { std::lock_guard l(mutex_); return queue_; }

// ----- the asset

struct URLAsset::Fetch {
  uint64_t id = 0;
  int64_t start = 0;
  // One past the furthest byte received so far, or the start offset before that. evaluate()
  // measures from here whether the fetch will soon reach a wanted byte.
  int64_t next = 0;
  bool receivedAny = false;
  bool retried = false;
  URLSessionDataTaskRef task;
  std::shared_ptr<AssetResourceLoadingRequest> request;
};

// Turns session callbacks, which name a task, into asset calls, which name a fetch. The asset is
// held weakly because it owns the session and this delegate; a strong pointer would form a cycle.
class URLAsset::SessionDelegate : public URLSessionDelegate {
 public:
  explicit SessionDelegate(std::weak_ptr<URLAsset> asset) : asset_(std::move(asset)) {}

  void track(uint64_t taskID, uint64_t fetchID) { std::lock_guard l(mutex_); fetches_[taskID] = fetchID; }

  void didReceiveResponse(const URLSessionRef&, const URLSessionDataTaskRef& task, const HTTPURLResponseRef& response,
                          std::function<void(URLSessionResponseDisposition)> completion) override {
    auto asset = asset_.lock();
    uint64_t id = fetchFor(task);
    long status = response ? response->statusCode() : 0;
    if (!asset || (status != 200 && status != 206)) {
      if (asset) {
        // Ending the fetch before cancelling the task makes the HTTP status the recorded error.
        // The completion that follows the cancel carries an id that is no longer current and is
        // ignored.
        asset->fetchEnded(id, Error::withDescription(kURLErrorDomain, kURLErrorBadServerResponse,
                                                     "The server answered " + std::to_string(status)));
      }
      completion(URLSessionResponseDisposition::Cancel);
      return;
    }
    int64_t start = 0, total = response->expectedContentLength();
    // In a partial answer the body length covers just the part. For "bytes 1000-4999/5000" the
    // body has 4000 bytes, but the total must be 5000.
    if (status == 206) {
      auto range = response->valueForHTTPHeaderField("Content-Range");
      if (!range || !parseContentRange(*range, &start, &total)) start = 0, total = -1;
    }
    asset->fetchResponded(id, start, total, response->mimeType());
    completion(URLSessionResponseDisposition::Allow);
  }

  void didReceiveData(const URLSessionRef&, const URLSessionDataTaskRef& task, const Data& data) override {
    // -1 stands for "right after the previous chunk", as the session delivers the body in order
    // without offsets.
    if (auto asset = asset_.lock()) asset->received(fetchFor(task), -1, data.bytes(), data.length());
  }

  void didCompleteWithError(const URLSessionRef&, const URLSessionDataTaskRef& task, const ErrorRef& error) override {
    // The id is looked up before the entry is erased; afterwards the lookup would give 0.
    uint64_t id = fetchFor(task);
    {
      std::lock_guard l(mutex_);
      fetches_.erase(task->taskIdentifier());
    }
    if (auto asset = asset_.lock()) asset->fetchEnded(id, error);
  }

 private:
  // Gives 0 for a task that is not tracked. The lock is released before the asset is called,
  // because startFetch takes the locks the other way round: the asset's first, then this one.
  uint64_t fetchFor(const URLSessionDataTaskRef& task) {
    std::lock_guard l(mutex_);
    auto it = fetches_.find(task->taskIdentifier());
    return it == fetches_.end() ? 0 : it->second;
  }
  std::weak_ptr<URLAsset> asset_;
  std::mutex mutex_;
  std::map<uint64_t, uint64_t> fetches_;
};

URLAsset::URLAsset(URL url) : url_(std::move(url)), loader_(std::shared_ptr<AssetResourceLoader>(new AssetResourceLoader())) {}

std::shared_ptr<URLAsset> URLAsset::create(const URL& url, const Value&) {
  return std::shared_ptr<URLAsset>(new URLAsset(url));
}

// No lock is needed, since the last owner is gone and pending callbacks hold weak pointers that no
// longer lock. The queued block captures the loader and request, not the asset, so it can run
// after destruction.
URLAsset::~URLAsset() {
  if (fetch_ && fetch_->task) fetch_->task->cancel();
  if (fetch_ && fetch_->request) {
    auto request = fetch_->request;
    request->cancelled_ = true;
    auto delegate = loader_->delegate();
    auto queue = loader_->delegateQueue();
    if (delegate && queue) {
      auto loader = loader_;
      queue->async([delegate, loader, request] { delegate->didCancelLoadingRequest(loader, request); });
    }
  }
  if (session_) session_->invalidateAndCancel();
}

void URLAsset::loadValuesAsynchronouslyForKeys(const std::vector<std::string>&, std::function<void()> handler) {
  {
    std::lock_guard l(mutex_);
    // A handler waits while the outcome is open. After success, failure or cancellation it is
    // queued at once, so it runs in each case and has to ask for the status.
    if (!info_ && !failure_ && !cancelled_) {
      if (handler) keyHandlers_.push_back(std::move(handler));
      // A moved-from std::function has an unspecified state, and the test below relies on it being
      // empty.
      handler = nullptr;
    }
  }
  if (handler) DispatchQueue::global()->async(std::move(handler));
  startLoading();
}

KeyValueStatus URLAsset::statusOfValueForKey(const std::string&, ErrorRef* error) const {
  std::lock_guard l(mutex_);
  // Success is tested first: an asset that has opened stays Loaded even if a later parse of its
  // growing index fails.
  if (info_) return KeyValueStatus::Loaded;
  if (failure_) {
    if (error) *error = failure_;
    return KeyValueStatus::Failed;
  }
  if (cancelled_) return KeyValueStatus::Cancelled;
  return started_ ? KeyValueStatus::Loading : KeyValueStatus::Unknown;
}

void URLAsset::cancelLoading() {
  std::vector<std::function<void()>> after;
  {
    std::lock_guard l(mutex_);
    // Once the container is parsed, or loading has failed, this call has no effect and a running
    // fetch goes on. Before that, cancelling also releases the handlers that wait.
    if (info_ || failure_) return;
    cancelled_ = true;
    cancelFetchLocked(after);
    completeHandlersLocked(after);
  }
  runAll(after);
}

MediaTime URLAsset::duration() const {
  std::lock_guard l(mutex_);
  return info_ ? MediaTime::makeWithSeconds(info_->duration, 600) : MediaTime::invalid();
}

std::vector<std::shared_ptr<AssetTrack>> URLAsset::tracks() const {
  std::lock_guard l(mutex_);
  std::vector<std::shared_ptr<AssetTrack>> out;
  if (info_) {
    // Builds new track objects on each call, so pointers from two calls do not compare equal.
    for (const auto& t : info_->tracks) out.push_back(AssetTrack::make(t));
  }
  return out;
}

std::vector<std::shared_ptr<AssetTrack>> URLAsset::tracksWithMediaType(const std::string& mediaType) const {
  auto all = tracks();
  std::erase_if(all, [&](const auto& t) { return t->mediaType() != mediaType; });
  return all;
}

bool URLAsset::isPlayable() const {
  std::lock_guard l(mutex_);
  // True as soon as the container has been parsed, even while its index is incomplete or media
  // bytes are still missing.
  return info_ != nullptr;
}

int64_t URLAsset::contentLength() const { std::lock_guard l(mutex_); return totalLength_; }
std::string URLAsset::contentType() const { std::lock_guard l(mutex_); return contentType_; }
int64_t URLAsset::bytesTransferred() const { std::lock_guard l(mutex_); return transferred_; }

void URLAsset::startLoading() {
  {
    std::lock_guard l(mutex_);
    if (started_ || cancelled_) return;
    started_ = true;
  }
  // evaluate() takes mutex_ itself, so the lock above has to be released first.
  evaluate();
}

void URLAsset::setPlaybackTime(double seconds) {
  {
    std::lock_guard l(mutex_);
    if (playbackTime_ == seconds) return;
    playbackTime_ = seconds;
  }
  evaluate();
}

URLAsset::State URLAsset::state() const {
  // One lock covers the whole snapshot, so the ranges, the missing offset and the errors belong to
  // the same moment.
  std::lock_guard l(mutex_);
  State s;
  s.info = info_;
  s.failure = failure_;
  s.loadError = loadError_;
  if (info_) {
    s.loadedRanges = info_->loadedTimeRanges(bytes_);
    s.missingOffset = info_->firstMissingOffsetFrom(playbackTime_, bytes_);
  }
  return s;
}

uint64_t URLAsset::addChangeHandler(std::function<void()> handler) {
  std::lock_guard l(mutex_);
  uint64_t id = nextHandlerID_++;
  changeHandlers_.emplace_back(id, std::move(handler));
  return id;
}

void URLAsset::removeChangeHandler(uint64_t id) {
  std::lock_guard l(mutex_);
  std::erase_if(changeHandlers_, [&](const auto& e) { return e.first == id; });
}

void URLAsset::changed() {
  std::vector<std::function<void()>> handlers;
  {
    std::lock_guard l(mutex_);
    // Handlers are copied and then called without the lock, so they may read the state or add and
    // remove handlers. One that is removed during this round can still be called once more.
    for (const auto& [id, h] : changeHandlers_) handlers.push_back(h);
  }
  for (auto& h : handlers) h();
}

// REQUIRES: mutex_. Moves the waiting handlers out, so each is queued once even though later
// parses come through here again.
void URLAsset::completeHandlersLocked(std::vector<std::function<void()>>& after) {
  for (auto& h : keyHandlers_) {
    after.push_back([h = std::move(h)] { DispatchQueue::global()->async(h); });
  }
  keyHandlers_.clear();
}

// REQUIRES: mutex_. The first failure stays; later ones are ignored. It also stops the fetch and
// releases waiting handlers, but calling changed() is left to the caller.
void URLAsset::failLocked(const ErrorRef& error, std::vector<std::function<void()>>& after) {
  if (failure_) return;
  failure_ = error;
  cancelFetchLocked(after);
  completeHandlersLocked(after);
}

void URLAsset::cancelFetchLocked(std::vector<std::function<void()>>& after) {
  if (!fetch_) return;
  if (auto task = fetch_->task) after.push_back([task] { task->cancel(); });
  if (auto request = fetch_->request) {
    // Set at once, under the lock, so that late answers from the delegate are dropped; the
    // delegate itself hears of the cancellation later, on its own queue.
    request->cancelled_ = true;
    auto delegate = loader_->delegate();
    auto queue = loader_->delegateQueue();
    auto loader = loader_;
    if (delegate && queue) after.push_back([=] { queue->async([=] { delegate->didCancelLoadingRequest(loader, request); }); });
  }
  fetch_.reset();
}

// Decides what to read next: the container first (from where it asked), then the bytes from
// the playback time on.
void URLAsset::evaluate() {
  std::vector<std::function<void()>> after;
  bool notify = false;
  {
    std::lock_guard l(mutex_);
    if (!started_ || cancelled_ || failure_) return;
    if (!info_ || !info_->indexComplete) {
      // Parsing is repeated when the byte the parser asked for is held and the amount held has
      // changed since the last attempt. If it asked for offset 5000 with 4096 bytes held, the
      // chunks before 5000 cause no new attempt.
      bool worthParsing = bytes_.heldBytes() > 0 && bytes_.contains(neededOffset_, 1) && parsedAtHeld_ != bytes_.heldBytes();
      if (worthParsing) {
        MediaContainerParse parse = parseMediaContainer(bytes_, totalLength_);
        if (parse.status == MediaContainerParse::Status::Parsed) {
          info_ = std::make_shared<const MediaContainerInfo>(std::move(parse.info));
          // With an incomplete index the info is usable but provisional, so the amount is noted
          // and parsing runs again when more bytes are held.
          if (!info_->indexComplete) parsedAtHeld_ = bytes_.heldBytes();
          completeHandlersLocked(after);
          notify = true;
        } else if (parse.status == MediaContainerParse::Status::NeedsBytes) {
          neededOffset_ = parse.neededOffset;
          parsedAtHeld_ = bytes_.heldBytes();
        } else {
          failLocked(mediaError(kMediaErrorFileFormatNotRecognized, "Cannot Open: " + parse.error), after);
          notify = true;
        }
      }
    }
    // Tested again because the parse above may just have failed the asset.
    if (!failure_) {
      // -1 means that nothing needs reading.
      int64_t wanted = -1;
      if (!info_) {
        // If the needed byte is already held, reading goes on at the end of the run that contains
        // it: with bytes 0 to 4095 held and offset 0 needed, that is 4096.
        wanted = bytes_.contains(neededOffset_, 1) ? bytes_.contiguousEnd(neededOffset_) : neededOffset_;
      } else {
        wanted = info_->firstMissingOffsetFrom(playbackTime_, bytes_);
        // The playback position lacks nothing, but the index is unfinished, so the file is read on
        // from the end of its first unbroken run.
        if (wanted < 0 && !info_->indexComplete) wanted = bytes_.contiguousEnd(0);
      }
      if (totalLength_ >= 0 && wanted >= totalLength_) wanted = -1;
      // Letting a running fetch reach a byte slightly ahead avoids a new request. With next at
      // 100000, a wanted offset of 110000 keeps it; 120000 is 20000 ahead, over the 16384 allowed,
      // and 90000 lies behind, so both start a new one. A loader's first request is kept until it
      // has told the content information.
      bool keep = fetch_ && (wanted < 0 || (fetch_->next <= wanted && wanted - fetch_->next <= kFetchSlackBytes) ||
                             (fetch_->request && !contentInfoKnown_));
      // After a load error no new fetch starts, but bytes already held are still parsed above.
      if (!keep && wanted >= 0 && !loadError_) {
        cancelFetchLocked(after);
        startFetch(wanted);
      }
    }
  }
  // Both calls need mutex_ released: change handlers may ask for the state, which locks it.
  runAll(after);
  if (notify) changed();
}

// REQUIRES: mutex_. Starts reading from `offset`; the I/O itself starts right away on another
// thread.
void URLAsset::startFetch(int64_t offset) {
  auto fetch = std::make_unique<Fetch>();
  // A fresh id for each fetch is what makes late answers to an earlier one recognisable.
  fetch->id = nextFetchID_++;
  fetch->start = fetch->next = offset;
  uint64_t id = fetch->id;
  // Weak, so that I/O in progress does not keep the asset alive.
  std::weak_ptr<URLAsset> weakSelf = weakFrom(this);
  if (url_.isHTTPURL()) {
    if (!session_) {
      sessionDelegate_ = std::make_shared<SessionDelegate>(weakSelf);
      session_ = URLSession::create(URLSessionConfiguration::defaultSessionConfiguration(), sessionDelegate_);
    }
    URLRequest request(url_);
    // The range has no end: "bytes=4096-" asks for everything from 4096 on, and evaluate() cancels
    // it if other bytes are wanted.
    request.setValueForHTTPHeaderField("bytes=" + std::to_string(offset) + "-", "Range");
    fetch->task = session_->dataTaskWithRequest(request);
    // The task must be tracked before it is resumed, or its first callbacks would find no fetch
    // id.
    sessionDelegate_->track(fetch->task->taskIdentifier(), id);
    auto task = fetch->task;
    fetch_ = std::move(fetch);
    DispatchQueue::global()->async([task] { task->resume(); });
    return;
  }
  if (url_.isFileURL()) {
    fetch_ = std::move(fetch);
    std::string path = url_.path();
    DispatchQueue::global()->async([weakSelf, id, path] {
      auto self = weakSelf.lock();
      if (!self) return;
      std::ifstream in(path, std::ios::binary);
      if (!in) {
        self->fetchEnded(id, Error::withDescription(kCocoaErrorDomain, 260, "No such file: " + path));
        return;
      }
      // The whole file is read into memory whatever offset was asked for, so it is reported from
      // 0. The response goes first, so that the total length is known when the bytes are
      // evaluated.
      std::vector<uint8_t> content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      self->fetchResponded(id, 0, static_cast<int64_t>(content.size()), "");
      self->received(id, 0, content.data(), content.size());
      self->fetchEnded(id, nullptr);
    });
    return;
  }
  // Any other scheme: the resource loader's delegate.
  auto request = std::shared_ptr<AssetResourceLoadingRequest>(new AssetResourceLoadingRequest());
  request->request_ = URLRequest(url_);
  request->asset_ = weakSelf;
  request->fetchID_ = id;
  // The first loader request asks for the content information and two bytes from 0, whatever the
  // wanted offset. When it finishes, evaluate() starts the request for the bytes really needed.
  if (!contentInfoKnown_) {
    request->info_ = std::make_shared<AssetResourceLoadingContentInformationRequest>();
    request->data_ = std::shared_ptr<AssetResourceLoadingDataRequest>(new AssetResourceLoadingDataRequest(0, 2, false));
    fetch->start = fetch->next = 0;
  } else {
    // With a total of 1000 and an offset of 400 this is 600. With no known total, subtracting the
    // offset keeps offset + length from overflowing.
    int64_t length = totalLength_ >= 0 ? totalLength_ - offset : std::numeric_limits<int64_t>::max() - offset;
    request->data_ = std::shared_ptr<AssetResourceLoadingDataRequest>(new AssetResourceLoadingDataRequest(offset, length, true));
  }
  // The link back to the request is weak, as the request owns its data part.
  request->data_->owner_ = request;
  fetch->request = request;
  fetch_ = std::move(fetch);
  auto delegate = loader_->delegate();
  auto queue = loader_->delegateQueue();
  auto loader = loader_;
  if (!delegate || !queue) {
    // Nobody serves this scheme.
    DispatchQueue::global()->async([weakSelf, id] {
      if (auto self = weakSelf.lock()) {
        self->fetchEnded(id, Error::withDescription(kURLErrorDomain, kURLErrorUnsupportedURL, "unsupported URL"));
      }
    });
    return;
  }
  queue->async([delegate, loader, request, weakSelf, id] {
    // The request may have been replaced while this block waited in the queue; the delegate is
    // then not asked to serve it.
    if (request->isCancelled()) return;
    if (!delegate->shouldWaitForLoadingOfRequestedResource(loader, request)) {
      if (auto self = weakSelf.lock()) {
        self->fetchEnded(id, Error::withDescription(kURLErrorDomain, kURLErrorUnsupportedURL, "The resource loader declined the request"));
      }
    }
  });
}

void URLAsset::fetchResponded(uint64_t fetchID, int64_t start, int64_t total, const std::string& type) {
  std::lock_guard l(mutex_);
  if (!fetch_ || fetch_->id != fetchID) return;
  if (fetch_->request) {
    // Loader data carries its own offsets, so the start is not used. From now on requests ask for
    // real ranges, and evaluate() may replace them.
    contentInfoKnown_ = true;
  } else if (start != fetch_->start) {
    // The server ignored the range: the body starts at `start` (0 for a whole answer).
    fetch_->start = fetch_->next = start;
  }
  // An unknown total does not overwrite a known one, and the first content type given is kept.
  if (total >= 0) totalLength_ = total;
  if (!type.empty() && contentType_.empty()) contentType_ = type;
}

void URLAsset::received(uint64_t fetchID, int64_t offset, const uint8_t* bytes, size_t length) {
  {
    std::lock_guard l(mutex_);
    if (!fetch_ || fetch_->id != fetchID || length == 0) return;
    int64_t at = offset >= 0 ? offset : fetch_->next;
    bytes_.add(at, bytes, length);
    // Loader chunks carry explicit offsets and may arrive out of order, so the position moves
    // forward and not back.
    fetch_->next = std::max(fetch_->next, at + static_cast<int64_t>(length));
    fetch_->receivedAny = true;
    // Counts bytes transferred, not bytes held: a range that is fetched twice counts twice.
    transferred_ += static_cast<int64_t>(length);
  }
  evaluate();
  changed();
}

void URLAsset::fetchEnded(uint64_t fetchID, const ErrorRef& error) {
  std::vector<std::function<void()>> after;
  {
    std::lock_guard l(mutex_);
    if (!fetch_ || fetch_->id != fetchID) return;
    // Both facts are read before the reset destroys the fetch. The reset itself lets evaluate()
    // start the next one.
    bool receivedAny = fetch_->receivedAny;
    bool fromLoader = fetch_->request != nullptr;
    fetch_.reset();
    if (error) {
      // A broken http transfer that brought bytes is resumed once; anything else stops the bytes.
      if (!fromLoader && receivedAny) {
        // evaluate() below starts the resumed fetch.
      } else {
        loadError_ = error;
        // Before the container is parsed, a load error fails the whole asset, with the cause
        // attached. Afterwards just loadError_ is set, and the asset stays Loaded with the bytes
        // it has.
        if (!info_) failLocked(mediaError(kMediaErrorUnknown, "The media could not be loaded", error), after);
      }
    }
  }
  runAll(after);
  evaluate();
  changed();
}

}  // namespace tvx
