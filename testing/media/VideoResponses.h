// A video over a poor network, served by the local ad server: "/slow.mp4" arrives in quarters,
// one every `slowPartSeconds`; "/cut.mp4" is cut off halfway the first time it is asked for and
// comes whole (in paced parts) after that.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "testing/adserver/LocalAdServer.h"

namespace tvx::testing {

inline void serveSlowAndCutVideo(tvx::adserver::LocalAdServer& server, const std::string& clip, double slowPartSeconds) {
  using tvx::adserver::Response;
  server.respond("/slow.mp4", Response::paced(clip, clip.size() / 4, slowPartSeconds, "video/mp4"));
  auto answers = std::make_shared<std::atomic<int>>(0);
  server.handle("/cut.mp4", [clip, answers](const tvx::adserver::RecordedRequest&) {
    Response r = Response::paced(clip, 4 * 1024, 0.05, "video/mp4");
    if ((*answers)++ == 0) {
      r.fault = Response::Fault::TruncateBody;
      r.sentBytes = clip.size() / 2;
    }
    return r;
  });
}

}  // namespace tvx::testing
