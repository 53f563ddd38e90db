/*
 * Constructs a renderer and drops it at once; naming its class is enough.
 */
#include "bench/BenchRenderers.h"

#include <memory>

#include "formats/TVXInlineInterstitialAdRenderer.h"

namespace tvx::bench {

void keepInterstitialRenderer() { std::make_shared<TVXInlineInterstitialAdRenderer>(); }

}  // namespace tvx::bench
