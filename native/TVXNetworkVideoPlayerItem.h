// The plain player item provider: a platform item for the URL, which the platform downloads
// itself. Immutable; any thread.
#pragma once

#include "native/TVXAVPlayerItemProvider.h"

// There is no cache behind this provider, so each cache question gets a constant answer.
class TVXNetworkVideoPlayerItem : public tvx::Object, public TVXAVPlayerItemProvider {
 public:
  explicit TVXNetworkVideoPlayerItem(const tvx::URL& videoURL);

  const tvx::URL& videoURL() const override { return videoURL_; }
  const std::shared_ptr<tvx::PlayerItem>& playerItem() const override { return playerItem_; }
  bool vxcacheUsed() const override { return false; }
  bool vxcacheHit() const override { return false; }
  bool vxcacheDownloaded() const override { return false; }
  std::optional<std::string> vxcacheFirstNBytes() const override { return std::nullopt; }
  // The sizes are constants too: -1 for the total, and 0 loaded even while the item plays, because
  // nothing here watches the platform's download.
  int64_t totalBytes() const override { return -1; }
  int64_t cachedBytes() const override { return 0; }
  int64_t loadedBytes() const override { return 0; }
  std::optional<std::string> MIMEType() const override { return std::string("UNKNOWN"); }

  std::string description() const override { return "<TVXNetworkVideoPlayerItem>"; }

 private:
  // Both members are const, so the references that the getters return stay valid and unchanged as
  // long as this object lives.
  const tvx::URL videoURL_;
  const std::shared_ptr<tvx::PlayerItem> playerItem_;
};
