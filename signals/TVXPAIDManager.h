// The store of the two per-app identifiers (versions 1 and 2): each expires after the
// time-to-live its caller gives and is made anew when asked for then. The identifiers and the
// user's switch of version 2 persist in the user-defaults suite "__tvxs__"; the identifiers are
// written only while storage is allowed (never at launch until the privacy configuration
// allows it). Main thread only: the user preferences reach it on the main queue.
#pragma once

#include <memory>
#include <optional>

#include "platform/foundation/Object.h"
#include "platform/foundation/UserDefaults.h"
#include "signals/TVXPAIDIdentifier.h"

inline constexpr const char* TVXPAIDUserDefaultsSuiteName = "__tvxs__";

class TVXPAIDManager : public tvx::Object {
 public:
  static std::shared_ptr<TVXPAIDManager> sharedInstance();
  static int unificationVersion() { return 1; }

  // Loads the stored identifiers (an identifier without a valid date is not loaded) and removes
  // the keys of an older layout.
  TVXPAIDManager();

  // The current identifier, re-dated when its date lies in the future, replaced by a new one
  // when more than `ttl` seconds old or missing.
  TVXPAIDIdentifier PAIDV1WithTTL(double ttl);
  TVXPAIDIdentifier PAIDV2WithTTL(double ttl);
  void resetPAIDV1();
  void resetPAIDV2();

  // False only when the stored switch is "0". The switch is written whether or not storage is
  // allowed.
  bool PAIDV2UserEnabled() const;
  void setPAIDV2UserEnabled(bool enabled);

  // Takes an identifier of an older layout when there is none of that version yet.
  void importPAIDDataWithV1Identifier(const std::optional<TVXPAIDIdentifier>& identifier);
  // As above; a false `enabled` also turns the user's switch off.
  void importPAIDDataWithV2IdentifierV2UserEnabled(const std::optional<TVXPAIDIdentifier>& identifier, bool enabled);

  bool storageAllowed() const { return storageAllowed_; }
  // Allowing writes both identifiers; forbidding drops them and removes them from the suite.
  void setStorageAllowed(bool allowed);

  // Writes what is pending in the suite; false when the write failed.
  bool synchronize();

  const std::optional<TVXPAIDIdentifier>& PAIDV1() const { return PAIDV1_; }
  const std::optional<TVXPAIDIdentifier>& PAIDV2() const { return PAIDV2_; }

  std::string description() const override { return "<TVXPAIDManager>"; }

 private:
  struct Keys {
    const char* identifier;
    const char* timestamp;
  };
  static std::optional<TVXPAIDIdentifier> load(const tvx::UserDefaults& defaults, const Keys& keys);
  TVXPAIDIdentifier identifierWithTTL(std::optional<TVXPAIDIdentifier>& current, const Keys& keys, double ttl);
  void clearExpired(std::optional<TVXPAIDIdentifier>& current, const Keys& keys, double ttl);
  void update(std::optional<TVXPAIDIdentifier>& current, const Keys& keys, std::optional<TVXPAIDIdentifier> identifier);
  void write(const std::optional<TVXPAIDIdentifier>& identifier, const Keys& keys);

  std::optional<TVXPAIDIdentifier> PAIDV1_;
  std::optional<TVXPAIDIdentifier> PAIDV2_;
  std::shared_ptr<tvx::UserDefaults> userDefaults_;
  bool storageAllowed_ = false;
};
