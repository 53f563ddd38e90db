// The contract of every renderer: one renderer object is made for one ad configuration of a
// server response, renders it once and reports the rendered ads, the errors and its metadata.
// Renderers are made from their class objects (TVXAdRendererClass), which the renderer table
// (core/TVXRendererTable.h) hands out by key. A renderer is called on a global queue; its
// completion handler may run on any thread, exactly once.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/TVXAdRenderingMetadata.h"
#include "core/TVXServerTransaction.h"
#include "foundation/TVXAdContent.h"
#include "platform/foundation/OnceCallback.h"
#include "platform/foundation/Value.h"

using TVXAdContentRef = std::shared_ptr<TVXAdContent>;

// The rendered ads (empty for none), the errors (empty for none) and the metadata (may be null).
using TVXAdRenderingCompletionHandler = tvx::OnceCallback<const std::vector<TVXAdContentRef>& /*ads*/,
                                                          const std::vector<tvx::ErrorRef>& /*errors*/,
                                                          const TVXAdRenderingMetadataRef& /*metadata*/>;

class TVXAdRendering : public tvx::Object {
 public:
  // Renders one ad configuration (a dictionary) of the transaction and returns; the handler runs
  // once, on any thread.
  virtual void renderWithServerTransaction(const TVXServerTransactionRef& serverTransaction, const tvx::Value& adConfiguration,
                                           TVXAdRenderingCompletionHandler completionHandler) = 0;
  // Sent once when the render's time-out has passed; what the renderer reports afterwards is
  // ignored. Does nothing unless a renderer has something to stop.
  virtual void invalidateAndCancel() {}
};
using TVXAdRenderingRef = std::shared_ptr<TVXAdRendering>;

// A renderer class: its name and the making of new renderers. Immutable; any thread.
class TVXAdRendererClass : public tvx::Object {
 public:
  using Factory = std::function<TVXAdRenderingRef()>;
  TVXAdRendererClass(std::string className, Factory factory) : className_(std::move(className)), factory_(std::move(factory)) {}

  // The class of renderers made with their default constructor.
  template <class Renderer>
  static std::shared_ptr<TVXAdRendererClass> of(std::string className) {
    return std::make_shared<TVXAdRendererClass>(std::move(className), [] { return std::make_shared<Renderer>(); });
  }

  const std::string& className() const { return className_; }
  // A new renderer; null when the factory makes none.
  TVXAdRenderingRef createRenderer() const { return factory_ ? factory_() : nullptr; }
  std::string description() const override { return className_; }

 private:
  const std::string className_;
  const Factory factory_;
};
using TVXAdRendererClassRef = std::shared_ptr<const TVXAdRendererClass>;
