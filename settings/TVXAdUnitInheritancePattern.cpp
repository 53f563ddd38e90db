/*
 * Decides whether one configuration entry covers an ad unit ID. The factory compiles both
 * expression lists up front and yields no object if one expression fails, so a query never meets a
 * half-built pattern. The query runs the inclusion list and then, only after a match, the
 * exclusion list through the same search helper, whose third result for a timeout keeps an unknown
 * answer from passing as either of the other two.
 */
#include "settings/TVXAdUnitInheritancePattern.h"

#include <optional>

#include "foundation/TVXCollections.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXStrings.h"

namespace {

// The compiled expressions of the list, or nullopt when one is not a string or does not compile.
std::optional<TVXAdUnitInheritancePattern::Expressions> compile(const tvx::Array& list) {
  TVXAdUnitInheritancePattern::Expressions expressions;
  for (const tvx::Value& element : list) {
    if (!element.isString()) return std::nullopt;
    auto expression = TVXRegularExpressionForString(element.stringValue());  // posts its own error event
    if (!expression) return std::nullopt;
    expressions.push_back(std::move(expression));
  }
  return expressions;
}

enum class Search { Match, NoMatch, TimedOut };

// Tries the expressions in list order and stops at the first match or the first timeout. An
// expression that times out therefore hides a later one that would have matched, and an empty list
// gives NoMatch.
Search search(const TVXAdUnitInheritancePattern::Expressions& expressions, std::string_view adUnitID) {
  for (const auto& expression : expressions) {
    bool timedOut = false;
    bool found = expression->rangeOfFirstMatch(adUnitID, std::nullopt, &timedOut).location != tvx::kNotFound;
    if (timedOut) {
      TVXPostErrorEvent(nullptr, "Ad unit pattern search timed out. Pattern: %@, Ad unit ID: %@", expression->pattern(),
                        std::string(adUnitID));
      return Search::TimedOut;
    }
    if (found) return Search::Match;
  }
  return Search::NoMatch;
}

}  // namespace

TVXAdUnitInheritancePattern::TVXAdUnitInheritancePattern(Expressions inclusionPatterns, Expressions exclusionPatterns,
                                                         std::string adUnitID)
    : inclusionPatterns_(std::move(inclusionPatterns)),
      exclusionPatterns_(std::move(exclusionPatterns)),
      adUnitID_(std::move(adUnitID)) {}

std::shared_ptr<TVXAdUnitInheritancePattern> TVXAdUnitInheritancePattern::create(const tvx::Value& dictionary) {
  tvx::Value adUnitID = TVXObjectForKeyIfIsKindOfClass(dictionary, "effective_ad_unit_id", TVXClass::String);
  tvx::Value including = TVXObjectForKeyIfIsKindOfClass(dictionary, "including", TVXClass::Array);
  if (adUnitID.isNull() || including.isNull()) return nullptr;
  auto inclusions = compile(including.arrayValue());
  if (!inclusions) return nullptr;
  // Unlike the two keys above, this one is optional: a missing list compiles to an empty set,
  // which excludes nothing.
  auto exclusions = compile(TVXObjectForKeyIfIsKindOfClass(dictionary, "excluding", TVXClass::Array).arrayValue());
  if (!exclusions) return nullptr;
  return std::make_shared<TVXAdUnitInheritancePattern>(std::move(*inclusions), std::move(*exclusions),
                                                       adUnitID.stringValue());
}

bool TVXAdUnitInheritancePattern::isAncestorOfAdUnitID(std::string_view adUnitID) const {
  if (search(inclusionPatterns_, adUnitID) != Search::Match) return false;
  // Requires NoMatch rather than "not Match", so that a timed-out exclusion also refuses. With
  // inclusion "a" and exclusion "b", the ID "/ab" passes the first search and is refused here.
  return search(exclusionPatterns_, adUnitID) == Search::NoMatch;
}
