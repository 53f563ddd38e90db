// What the render pipeline keeps of one ad configuration: the renderer's report with its exit
// status, and the fixed-size array of such slots, one per configuration. Plain values without
// locks: the pipeline reads and writes them on its own queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/TVXAdRendering.h"

class TVXAdConfigurationRenderStatistics;

// How a configuration's render ended.
enum TVXAdRenderExitStatus : int64_t {
  TVXAdRenderExitStatusLoaded = 0,          // the configuration yielded ads
  TVXAdRenderExitStatusFailed = 1,          // an error; also a configuration's "error_string"
  TVXAdRenderExitStatusTimedOut = 2,
  TVXAdRenderExitStatusNoAdapter = 3,       // error code 8: no ad network adapter found
  TVXAdRenderExitStatusNoAds = 6,           // neither ads nor an error; also no renderer, or an invalid time-out
  TVXAdRenderExitStatusLoadedButLost = 8,   // loaded, but a configuration of a lower index won
  TVXAdRenderExitStatusNotAttempted = 9,    // after the winner
};

class TVXAdRenderResult : public tvx::Object {
 public:
  // Whether the configuration's render has ended.
  bool finished() const { return finished_; }
  void setFinished(bool finished) { finished_ = finished; }
  const std::vector<TVXAdContentRef>& ads() const { return ads_; }
  void setAds(std::vector<TVXAdContentRef> ads) { ads_ = std::move(ads); }
  const std::vector<tvx::ErrorRef>& errors() const { return errors_; }
  void setErrors(std::vector<tvx::ErrorRef> errors) { errors_ = std::move(errors); }
  const TVXAdRenderingMetadataRef& metadata() const { return metadata_; }
  void setMetadata(TVXAdRenderingMetadataRef metadata) { metadata_ = std::move(metadata); }
  // The configuration's "fill_urls".
  const std::vector<std::string>& fillURLStrings() const { return fillURLStrings_; }
  void setFillURLStrings(std::vector<std::string> urls) { fillURLStrings_ = std::move(urls); }
  const std::shared_ptr<TVXAdConfigurationRenderStatistics>& renderStatistics() const { return renderStatistics_; }
  void setRenderStatistics(std::shared_ptr<TVXAdConfigurationRenderStatistics> statistics) {
    renderStatistics_ = std::move(statistics);
  }
  // The name of the renderer class used.
  const std::optional<std::string>& rendererClassString() const { return rendererClassString_; }
  void setRendererClassString(std::optional<std::string> name) { rendererClassString_ = std::move(name); }

  // Loaded with ads; else no ads without an error; else the first error: the internal time-out
  // (internal code 17) timed out, code 8 of either SDK domain no adapter, anything else failed.
  TVXAdRenderExitStatus exitStatus() const;

 private:
  bool finished_ = false;
  std::vector<TVXAdContentRef> ads_;
  std::vector<tvx::ErrorRef> errors_;
  TVXAdRenderingMetadataRef metadata_;
  std::vector<std::string> fillURLStrings_;
  std::shared_ptr<TVXAdConfigurationRenderStatistics> renderStatistics_;
  std::optional<std::string> rendererClassString_;
};
using TVXAdRenderResultRef = std::shared_ptr<TVXAdRenderResult>;

// A fixed number of slots, each empty or holding a result.
class TVXNullableRenderResultArray : public tvx::Object {
 public:
  explicit TVXNullableRenderResultArray(size_t size) : slots_(size) {}

  // The result in the slot; null for an empty slot, and, with an error event, for an index past
  // the end.
  TVXAdRenderResultRef renderResultAtIndex(size_t index) const;
  // Fills or replaces the slot; an index past the end posts an error event and changes nothing.
  void setRenderResultAtIndex(TVXAdRenderResultRef result, size_t index);
  size_t count() const { return slots_.size(); }

 private:
  std::vector<TVXAdRenderResultRef> slots_;
};
