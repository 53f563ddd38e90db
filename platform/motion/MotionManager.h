// The device's motion sensors: an accelerometer (in g, gravity included) and a gyroscope (in
// radians per second), read by polling the latest sample while updates run. The sensors are
// one per process; tests say whether the device has them and set what they read now (a phone
// at rest by default: both present, acceleration (0, 0, -1), no rotation). Any thread.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "platform/foundation/Object.h"

namespace tvx {

struct Acceleration {
  double x = 0, y = 0, z = 0;
};
struct RotationRate {
  double x = 0, y = 0, z = 0;
};

class MotionManager : public Object {
 public:
  static std::shared_ptr<MotionManager> create() { return std::make_shared<MotionManager>(); }

  static bool isAccelerometerAvailable();
  static bool isGyroAvailable();

  void setAccelerometerUpdateInterval(double seconds);
  double accelerometerUpdateInterval() const;
  // Without the sensor nothing starts.
  void startAccelerometerUpdates();
  void stopAccelerometerUpdates();
  bool isAccelerometerActive() const;
  // The latest sample while updates run; none otherwise.
  std::optional<Acceleration> accelerometerData() const;

  void setGyroUpdateInterval(double seconds);
  double gyroUpdateInterval() const;
  void startGyroUpdates();
  void stopGyroUpdates();
  bool isGyroActive() const;
  std::optional<RotationRate> gyroData() const;

  // Test hooks: the device's sensors.
  static void setSensorsAvailableForTesting(bool accelerometer, bool gyroscope);
  static void setAccelerationForTesting(Acceleration acceleration);
  static void setRotationRateForTesting(RotationRate rate);
  // How many managers run accelerometer / gyroscope updates now.
  static int activeAccelerometerCountForTesting();
  static int activeGyroCountForTesting();

  MotionManager() = default;
  ~MotionManager() override;

 private:
  mutable std::mutex mutex_;
  double accelerometerInterval_ = 0.01;
  double gyroInterval_ = 0.01;
  bool accelerometerActive_ = false;
  bool gyroActive_ = false;
};

}  // namespace tvx
