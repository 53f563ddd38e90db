/*
 * Hands out samples from one process-wide set of simulated sensors. Each manager holds its own
 * running flags and intervals, while presence, readings and the counts of running managers are
 * shared. Starting sets the flag and raises the count, stopping undoes both, and reads return the
 * shared value only in between. A manager's mutex is taken before the sensors' mutex; taking them
 * the other way round could deadlock.
 */
#include "platform/motion/MotionManager.h"

#include "platform/foundation/ResetHooks.h"

namespace tvx {

namespace {

struct Sensors {
  std::mutex mutex;
  bool hasAccelerometer = true;
  bool hasGyroscope = true;
  Acceleration acceleration{0, 0, -1};
  RotationRate rotation;
  int activeAccelerometers = 0;
  int activeGyroscopes = 0;
};

Sensors& sensors() {
  // The object is never deleted, so managers destroyed late in process exit can still lock it and
  // lower the counts.
  static auto* s = new Sensors();
  return *s;
}

// The initializer registers the hook at start-up. The hook leaves the two counts alone, because
// they belong to managers that may still be running and will lower them when they stop.
const bool kResetRegistered = registerResetHook("platform.motion", [] {
  auto& s = sensors();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.hasAccelerometer = true;
  s.hasGyroscope = true;
  s.acceleration = Acceleration{0, 0, -1};
  s.rotation = RotationRate{};
});

}  // namespace

MotionManager::~MotionManager() {
  // Stopping here keeps the shared counts right when a manager is dropped while updates run; for a
  // stopped one both calls do nothing.
  stopAccelerometerUpdates();
  stopGyroUpdates();
}

bool MotionManager::isAccelerometerAvailable() {
  std::lock_guard<std::mutex> lock(sensors().mutex);
  return sensors().hasAccelerometer;
}

bool MotionManager::isGyroAvailable() {
  std::lock_guard<std::mutex> lock(sensors().mutex);
  return sensors().hasGyroscope;
}

void MotionManager::setAccelerometerUpdateInterval(double seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The interval is just stored and handed back; reads return the current value whatever it is.
  accelerometerInterval_ = seconds;
}

double MotionManager::accelerometerUpdateInterval() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return accelerometerInterval_;
}

void MotionManager::startAccelerometerUpdates() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A second start is ignored, so one manager counts once. The availability check locks and
  // releases the sensors' mutex itself, so that mutex, which is not recursive, must not be held
  // until after it.
  if (accelerometerActive_ || !isAccelerometerAvailable()) return;
  accelerometerActive_ = true;
  std::lock_guard<std::mutex> sensorLock(sensors().mutex);
  sensors().activeAccelerometers++;
}

void MotionManager::stopAccelerometerUpdates() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!accelerometerActive_) return;
  accelerometerActive_ = false;
  std::lock_guard<std::mutex> sensorLock(sensors().mutex);
  sensors().activeAccelerometers--;
}

bool MotionManager::isAccelerometerActive() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return accelerometerActive_;
}

std::optional<Acceleration> MotionManager::accelerometerData() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!accelerometerActive_) return std::nullopt;
  std::lock_guard<std::mutex> sensorLock(sensors().mutex);
  // A sensor can be taken away while updates run; the manager then stays active but has no sample.
  if (!sensors().hasAccelerometer) return std::nullopt;
  return sensors().acceleration;
}

void MotionManager::setGyroUpdateInterval(double seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  gyroInterval_ = seconds;
}

double MotionManager::gyroUpdateInterval() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return gyroInterval_;
}

void MotionManager::startGyroUpdates() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (gyroActive_ || !isGyroAvailable()) return;
  gyroActive_ = true;
  std::lock_guard<std::mutex> sensorLock(sensors().mutex);
  sensors().activeGyroscopes++;
}

void MotionManager::stopGyroUpdates() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!gyroActive_) return;
  gyroActive_ = false;
  // The count drops only after the flag was found set, so repeated stops cannot push it below
  // zero.
  std::lock_guard<std::mutex> sensorLock(sensors().mutex);
  sensors().activeGyroscopes--;
}

bool MotionManager::isGyroActive() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return gyroActive_;
}

std::optional<RotationRate> MotionManager::gyroData() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!gyroActive_) return std::nullopt;
  std::lock_guard<std::mutex> sensorLock(sensors().mutex);
  if (!sensors().hasGyroscope) return std::nullopt;
  return sensors().rotation;
}

void MotionManager::setSensorsAvailableForTesting(bool accelerometer, bool gyroscope) {
  std::lock_guard<std::mutex> lock(sensors().mutex);
  sensors().hasAccelerometer = accelerometer;
  sensors().hasGyroscope = gyroscope;
}

void MotionManager::setAccelerationForTesting(Acceleration acceleration) {
  std::lock_guard<std::mutex> lock(sensors().mutex);
  sensors().acceleration = acceleration;
}

void MotionManager::setRotationRateForTesting(RotationRate rate) {
  std::lock_guard<std::mutex> lock(sensors().mutex);
  sensors().rotation = rate;
}

int MotionManager::activeAccelerometerCountForTesting() {
  std::lock_guard<std::mutex> lock(sensors().mutex);
  return sensors().activeAccelerometers;
}

int MotionManager::activeGyroCountForTesting() {
  std::lock_guard<std::mutex> lock(sensors().mutex);
  return sensors().activeGyroscopes;
}

}  // namespace tvx
