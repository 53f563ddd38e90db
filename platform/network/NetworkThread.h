// The URL layer's one network thread: a single libcurl multi handle drives every transfer of
// every session. It sleeps until a socket, a libcurl timer or a post() needs it. post() may be
// called from any thread; everything else runs on the network thread only. At most
// kMaximumConnectionsPerHost transfers (so connections, over HTTP/1.1) run to one host at once;
// further transfers to it wait in order and go out as running ones end.
#pragma once

#include <curl/curl.h>

#include <functional>
#include <string>

namespace tvx {

class NetworkThread {
 public:
  static NetworkThread& shared();

  static constexpr long kMaximumConnectionsPerHost = 6;

  // Runs `work` on the network thread, in posting order.
  void post(std::function<void()> work);
  bool isCurrent() const;

  // REQUIRES: network thread. Adds the easy handle to the multi handle, or queues it while
  // `host` (scheme, host and port) has the most transfers running; `onDone` runs on the network
  // thread once the transfer ends, after the handle was taken off the multi handle (the caller
  // then owns it again). `answersOnPool`: the answer goes on to a queue of the worker pool, which
  // the thread then keeps awake while it polls for answers itself.
  void add(CURL* easy, const std::string& host, std::function<void(CURLcode)> onDone, bool answersOnPool = false);
  // REQUIRES: network thread. Takes the handle off (or out of its queue) without calling its
  // `onDone`.
  void remove(CURL* easy);

 private:
  NetworkThread();
  void run();
  // At process exit, before the TLS library is cleaned up: the thread finishes the transfer step
  // it is in and stops, so no handshake runs while the library tears down.
  void stopForExit();
  struct Impl;
  Impl* impl_;
};

}  // namespace tvx
