/*
 * Keeps the partner's native parameters for a native load to use.
 */
#include "TavrixMobileAds/ZNTTVXExtras.h"

ZNTTVXExtras::ZNTTVXExtras(std::shared_ptr<tvx::znt::NativeParameters> nativeParameters)
    : nativeParameters_(std::move(nativeParameters)) {}
