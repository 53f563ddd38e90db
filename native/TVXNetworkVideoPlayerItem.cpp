/*
 * Builds the platform item from the URL at construction; both stay fixed.
 */
#include "native/TVXNetworkVideoPlayerItem.h"

TVXNetworkVideoPlayerItem::TVXNetworkVideoPlayerItem(const tvx::URL& videoURL)
    : videoURL_(videoURL), playerItem_(tvx::PlayerItem::createWithURL(videoURL)) {}
