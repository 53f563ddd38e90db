// The surface that shows a player's picture: a view of the user-interface layer (a layer-backed
// view stands for the layer), placed and sized as any view. Nothing is drawn; it reports where
// the picture would be. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/media/Player.h"
#include "platform/uikit/View.h"

namespace tvx {

inline constexpr const char* kLayerVideoGravityResizeAspect = "AVLayerVideoGravityResizeAspect";
inline constexpr const char* kLayerVideoGravityResizeAspectFill = "AVLayerVideoGravityResizeAspectFill";
inline constexpr const char* kLayerVideoGravityResize = "AVLayerVideoGravityResize";

class PlayerLayer : public View {
 public:
  static std::shared_ptr<PlayerLayer> create(const std::shared_ptr<Player>& player = nullptr);

  std::shared_ptr<Player> player() const { return player_; }
  void setPlayer(const std::shared_ptr<Player>& player) { player_ = player; }
  const std::string& videoGravity() const { return gravity_; }
  // Unknown names keep the current gravity.
  void setVideoGravity(const std::string& gravity);
  // The player's item is ready and has a picture.
  bool isReadyForDisplay() const;
  // Where the picture lies in the bounds under the gravity; zero when there is none.
  Rect videoRect() const;

 protected:
  PlayerLayer() = default;

 private:
  std::shared_ptr<Player> player_;
  std::string gravity_ = kLayerVideoGravityResizeAspect;
};

}  // namespace tvx
