// Media times and time ranges: a rational time (value over timescale) with validity flags, as
// the platform's players report them. Plain values; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace tvx {

struct MediaTime {
  enum Flags : uint32_t { kValid = 1, kHasBeenRounded = 2, kPositiveInfinity = 4, kNegativeInfinity = 8, kIndefinite = 16 };

  int64_t value = 0;
  int32_t timescale = 0;
  uint32_t flags = 0;
  int64_t epoch = 0;

  // value / timescale seconds (a timescale below 1 makes an invalid time).
  static MediaTime make(int64_t value, int32_t timescale);
  // `seconds` at `preferredTimescale`; a non-finite number gives an invalid time.
  static MediaTime makeWithSeconds(double seconds, int32_t preferredTimescale);
  static MediaTime invalid() { return MediaTime(); }
  static MediaTime zero() { return make(0, 1); }
  static MediaTime indefinite() { return MediaTime{0, 0, kValid | kIndefinite, 0}; }
  static MediaTime positiveInfinity() { return MediaTime{0, 0, kValid | kPositiveInfinity, 0}; }

  bool isValid() const { return (flags & kValid) != 0; }
  bool isIndefinite() const { return isValid() && (flags & kIndefinite) != 0; }
  bool isPositiveInfinity() const { return isValid() && (flags & kPositiveInfinity) != 0; }
  bool isNumeric() const { return isValid() && (flags & (kIndefinite | kPositiveInfinity | kNegativeInfinity)) == 0; }
  // Seconds; NaN for an invalid or indefinite time, +/-infinity for the infinities.
  double seconds() const;

  MediaTime operator+(const MediaTime& other) const;
  MediaTime operator-(const MediaTime& other) const;
  // -1, 0 or 1 (invalid times sort first, then numeric times by value, then the infinities).
  static int compare(const MediaTime& a, const MediaTime& b);
  bool operator==(const MediaTime& other) const { return compare(*this, other) == 0; }
  bool operator<(const MediaTime& other) const { return compare(*this, other) < 0; }
  std::string description() const;
};

struct MediaTimeRange {
  MediaTime start;
  MediaTime duration;

  static MediaTimeRange make(const MediaTime& start, const MediaTime& duration) { return MediaTimeRange{start, duration}; }
  static MediaTimeRange fromSeconds(double start, double end);
  // Valid when both times are valid, the duration is not negative and its epoch is 0.
  bool isValid() const;
  bool isEmpty() const { return isValid() && duration.value == 0; }
  MediaTime end() const { return start + duration; }
  bool containsTime(const MediaTime& time) const;
};

}  // namespace tvx
