// The per-request signal sources that the load paths register on a request's targeting. Each
// function registers its sources under their keys (replacing earlier ones of the same key).
// Called where the targeting is filled, before its signals are collected.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "TavrixMobileAds/TVXAdSize.h"
#include "platform/foundation/Value.h"

class TVXTargeting;

// Every ad request: "rs" (the shared request statistics), "gesture", "skp", "scene_size" and "safe_area" (both reading the
// targeting's scene, the targeting held weakly) and "ri".
void TVXAttachAdRequestSignalSourcesToTargeting(const std::shared_ptr<TVXTargeting>& targeting);
// "ins" for an inline adaptive size and, independently, "is" for an interscroller size.
void TVXAttachAdSlotSignalSourcesToTargeting(const std::shared_ptr<TVXTargeting>& targeting, TVXAdSize adSize);
// "as".
void TVXAttachAdSizeSignalSourcesToTargeting(const std::shared_ptr<TVXTargeting>& targeting, TVXAdSize adSize);
// "vas" of the boxed sizes, only when there are any.
void TVXAttachAdSizesSignalSourcesToTargeting(const std::shared_ptr<TVXTargeting>& targeting, const tvx::Array& sizes);
// "ctid" of the filtered IDs, only when any were given.
void TVXAttachCustomFormatIDsSignalSourcesToTargeting(const std::shared_ptr<TVXTargeting>& targeting,
                                                      const tvx::Array& ids);
// "tn", always (it writes nothing for no names).
void TVXAttachTemplateNamesSignalSourcesToTargeting(const std::shared_ptr<TVXTargeting>& targeting,
                                                    const std::set<std::string>& names);
// "nas": the native ad settings recorded when the request is built.
void TVXAttachNativeAdSettingsSignalSourcesToTargeting(const std::shared_ptr<TVXTargeting>& targeting);
// "rwa".
void TVXAttachRewardedAdSignalSourcesToTargeting(const std::shared_ptr<TVXTargeting>& targeting);
