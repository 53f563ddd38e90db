// The renderer of "RecursiveRenderer" configurations: such a configuration carries no ad but
// asks for a follow-up ad request for another ad unit, whose ads, errors and response info become
// this configuration's result. The follow-up runs through an ad source of its own, linked to the
// ad source of the outer load, so cancelling the outer load (or the outer render's time-out)
// invalidates it. Follow-ups nest at most max_recursive_ad_request_depth levels (the depth is
// the length of the outer signals' "parent_signals" chain plus one); a deeper one ends with an
// error and sends nothing.
// Called on a global queue by the render pipeline; the completion runs on a global queue.
#pragma once

#include <memory>
#include <mutex>

#include "TavrixMobileAds/TVXRequest.h"
#include "core/TVXAdRendering.h"
#include "core/TVXAdSource.h"
#include "core/TVXTargeting.h"

class TVXRecursiveAdRenderer : public TVXAdRendering {
 public:
  void renderWithServerTransaction(const TVXServerTransactionRef& serverTransaction, const tvx::Value& adConfiguration,
                                   TVXAdRenderingCompletionHandler completionHandler) override;
  // Invalidates the follow-up's ad source.
  void invalidateAndCancel() override;

  // The ad source of the follow-up load (null before the render and beyond the depth limit).
  TVXAdSourceRef adSource() const;

 private:
  mutable std::mutex mutex_;
  TVXAdSourceRef adSource_;
};

// The follow-up request of a configuration: the outer targeting's keywords and request agent
// (nothing else of it), the configuration's non-empty "ad_type" as its only ad type, and its
// TVXExtras: the outer TVXExtras parameters, "qz" "1", "_requestUrl" copied from
// "_mediationRequestUrl", "mad_hac" from the configuration's "data", then the configuration's
// string "extras" over them; the outer third-party extras follow as they are. Any thread.
std::shared_ptr<TVXRequest> TVXRecursiveRequestForAdConfiguration(const TVXTargeting* outerTargeting,
                                                                 const tvx::Value& adConfiguration);

// How many "parent_signals" levels the signals hold (0 for a load the app started). Dictionaries
// only; anything else ends the chain.
size_t TVXRecursiveNestingDepthOfSignals(const tvx::Value& signals);
