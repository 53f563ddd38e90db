// The ad loader's public-ad kinds of native ads (native and custom native), registered at load.
// Any thread.
#pragma once

// Registers both kinds again (replacing them). The library does it at load; a program linked
// against the static library calls it to keep the kinds' object.
void TVXRegisterNativeAdLoaderKinds();
