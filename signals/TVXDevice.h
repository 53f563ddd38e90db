// The device and the app package as request signals (source "d"): model and machine name, OS
// name and version, languages, screen scale and portrait size, Info.plist and store metadata,
// Mac and iPad-compatibility flags, distributor, optional disk space and jailbreak indicator.
// The slow facts are gathered once after creation (main queue, then the lock queue) and
// published whole: a collection sees none of them or all. Any thread unless noted; signal
// entries are written on the collector's global queue.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/TVXMinimumVersionSupport.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Error.h"
#include "platform/uikit/Geometry.h"
#include "signals/TVXSignalSource.h"

class TVXDevice : public TVXSignalProtocol {
 public:
  static std::shared_ptr<TVXDevice> sharedInstance();
  // A new device object; it gathers its facts on the main queue.
  static std::shared_ptr<TVXDevice> create();

  // Main queue: gathers the slow facts.
  void cacheParameters();
  // The global queue and a block answering this object.
  std::shared_ptr<TVXSignalSource> signalSource();
  void addSignalEntriesToMutableDictionary(tvx::Dictionary& dictionary) override;
  // Main thread: each string to whether it is a URL whose scheme the app declares under
  // LSApplicationQueriesSchemes and that the application can open.
  std::map<std::string, bool> canOpenURLStrings(const std::vector<std::string>& strings) const;

  std::string systemVersion() const { return systemVersion_; }
  // Empty / 0 until cacheParameters has run.
  std::string deviceSubmodel() const;
  int64_t userInterfaceIdiom() const;
  double mainScreenDensity() const;
  tvx::Rect standardizedMainScreenPortraitBounds() const;

  std::string description() const override { return "<TVXDevice>"; }

  TVXDevice();

 private:
  // Filled once on the main queue, then the lock queue; stored whole on the lock queue.
  struct Facts {
    std::vector<std::string> languages;
    std::string model;
    std::string systemName;
    std::string submodel;
    int64_t idiom = 0;
    double scale = 0;
    double nativeScale = 0;
    tvx::Rect portraitBounds;
    tvx::Dictionary iTunesMetadata;
    tvx::Dictionary infoPlist;
    bool isJailbroken = false;
  };

  tvx::DispatchQueueRef lockQueue_;
  const std::string systemVersion_;
  const bool isIOSOnMac_;
  std::optional<Facts> facts_;                // lock queue
  std::optional<std::string> appDistributor_;  // lock queue
  // Read at the first write that includes it. Lock queue.
  std::optional<tvx::Dictionary> localizedPlist_;
};


bool TVXIsSimulator();
// The tracking-authorisation status (0 not determined ... 3 authorised), -1 when the tracking
// framework is absent (always, on this platform).
int64_t TVXTransparencyAuthorizationStatus();
// {"disk_free_bytes", "disk_total_bytes"} of the volume holding Documents; null on failure
// (an error event is posted and *error set).
std::optional<tvx::Dictionary> TVXDiskUsageStatisticsWithError(tvx::ErrorRef* error);
// Lower-case hex MD5 of the identifier, or of the vendor identifier when it is empty or all
// zeros; "" when neither is there.
std::string TVXTestDeviceIdentifierWithDeviceIdentifier(const std::string& identifier);
std::string TVXTestDeviceIdentifier();
