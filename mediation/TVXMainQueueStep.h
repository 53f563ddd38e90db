// A renderer's step on the main queue: run at once on the main thread, else at a later main-queue
// turn while the renderer still lives (a step for a renderer that has gone is dropped).
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "platform/foundation/Dispatch.h"

template <class Renderer>
void TVXRunStepOnMainQueue(const std::shared_ptr<Renderer>& renderer, std::function<void(Renderer&)> step) {
  if (!renderer) return;
  if (tvx::isMainThread()) {
    step(*renderer);
    return;
  }
  std::weak_ptr<Renderer> weakRenderer = renderer;
  tvx::DispatchQueue::main()->async([weakRenderer, step = std::move(step)] {
    if (auto strong = weakRenderer.lock()) step(*strong);
  });
}
