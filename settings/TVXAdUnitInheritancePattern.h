// One inheritance pattern of the remote configuration: ad unit IDs that match one of its
// inclusion expressions and none of its exclusion expressions inherit the settings of its
// ancestor ad unit. Expressions are case-sensitive, unanchored ICU searches under the time limit
// of tvx::RegularExpression. Immutable once made; any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/RegularExpression.h"
#include "platform/foundation/Value.h"

class TVXAdUnitInheritancePattern : public tvx::Object {
 public:
  // Null when "effective_ad_unit_id" is not a string, "including" is not an array, or an
  // expression of either list is not a string or does not compile (which posts an error
  // event). An "excluding" that is not an array counts as none.
  static std::shared_ptr<TVXAdUnitInheritancePattern> create(const tvx::Value& dictionary);

  // At least one inclusion expression matches somewhere in the ID and no exclusion expression
  // does; an empty inclusion list covers nothing. A search that hits the time limit covers
  // nothing either (after an error event), since its answer is unknown.
  bool isAncestorOfAdUnitID(std::string_view adUnitID) const;
  const std::string& adUnitID() const { return adUnitID_; }

  std::string description() const override { return "<TVXAdUnitInheritancePattern " + adUnitID_ + ">"; }

  using Expressions = std::vector<std::shared_ptr<tvx::RegularExpression>>;
  TVXAdUnitInheritancePattern(Expressions inclusionPatterns, Expressions exclusionPatterns, std::string adUnitID);

 private:
  const Expressions inclusionPatterns_;
  const Expressions exclusionPatterns_;
  const std::string adUnitID_;
};
