// Keeps renderers whose headers cannot share a file with the banner's in the benchmark binary:
// the static library links only the objects something names.
#pragma once

namespace tvx::bench {

// Makes one first-party interstitial renderer, which registers its class.
void keepInterstitialRenderer();

}  // namespace tvx::bench
