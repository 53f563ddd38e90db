/*
 * Arithmetic, ordering and range tests for rational times. Sums, differences and comparisons bring
 * both operands to a common timescale, then work on plain int64_t values. Invalid, infinite and
 * indefinite operands are sorted out by their flags before that step, because their timescale may
 * be 0 and rescaling would divide by it.
 */
#include "platform/media/MediaTime.h"

#include <cmath>
#include <limits>
#include <numeric>

namespace tvx {

namespace {
// Both times at one timescale (the larger one; a common multiple when that stays in range).
int32_t commonTimescale(int32_t a, int32_t b) {
  if (a == b) return a;
  // Worked in 64 bits because the multiple of two int32_t values can exceed 32 bits. 600 and 44100
  // give 88200; if the multiple is too large, the larger timescale serves and the other time may
  // be rounded.
  int64_t lcm = std::lcm(static_cast<int64_t>(a), static_cast<int64_t>(b));
  if (lcm <= std::numeric_limits<int32_t>::max()) return static_cast<int32_t>(lcm);
  return std::max(a, b);
}

int64_t rescale(const MediaTime& t, int32_t timescale) {
  if (t.timescale == timescale) return t.value;
  long double v = static_cast<long double>(t.value) * timescale / t.timescale;
  return static_cast<int64_t>(std::llround(v));
}

// Sort key for compare: invalid 0, negative infinity 1, numeric 2, positive infinity 3, indefinite
// 4.
int rank(const MediaTime& t) {
  if (!t.isValid()) return 0;
  if (t.flags & MediaTime::kNegativeInfinity) return 1;
  if (t.flags & MediaTime::kIndefinite) return 4;
  if (t.flags & MediaTime::kPositiveInfinity) return 3;
  return 2;
}
}  // namespace

MediaTime MediaTime::make(int64_t value, int32_t timescale) {
  if (timescale < 1) return invalid();
  return MediaTime{value, timescale, kValid, 0};
}

MediaTime MediaTime::makeWithSeconds(double seconds, int32_t preferredTimescale) {
  if (!std::isfinite(seconds) || preferredTimescale < 1) return invalid();
  long double v = static_cast<long double>(seconds) * preferredTimescale;
  // The limit lies just under the int64_t maximum of about 9.22e18, so llround gets a value it can
  // represent.
  if (std::fabs(v) > 9.2e18L) return invalid();
  return make(static_cast<int64_t>(std::llround(v)), preferredTimescale);
}

double MediaTime::seconds() const {
  if (!isValid() || (flags & kIndefinite)) return std::numeric_limits<double>::quiet_NaN();
  if (flags & kPositiveInfinity) return std::numeric_limits<double>::infinity();
  if (flags & kNegativeInfinity) return -std::numeric_limits<double>::infinity();
  return static_cast<double>(value) / timescale;
}

MediaTime MediaTime::operator+(const MediaTime& other) const {
  if (!isValid() || !other.isValid()) return invalid();
  if (!isNumeric() || !other.isNumeric()) return isNumeric() ? other : *this;
  int32_t ts = commonTimescale(timescale, other.timescale);
  return make(rescale(*this, ts) + rescale(other, ts), ts);
}

MediaTime MediaTime::operator-(const MediaTime& other) const {
  if (!isValid() || !other.isValid()) return invalid();
  // A numeric time minus a non-numeric one becomes indefinite; a non-numeric left side is returned
  // as it is.
  if (!isNumeric() || !other.isNumeric()) return isNumeric() ? indefinite() : *this;
  int32_t ts = commonTimescale(timescale, other.timescale);
  return make(rescale(*this, ts) - rescale(other, ts), ts);
}

int MediaTime::compare(const MediaTime& a, const MediaTime& b) {
  int ra = rank(a), rb = rank(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  if (ra != 2) return 0;
  int32_t ts = commonTimescale(a.timescale, b.timescale);
  int64_t va = rescale(a, ts), vb = rescale(b, ts);
  return va < vb ? -1 : (va > vb ? 1 : 0);
}

std::string MediaTime::description() const {
  if (!isValid()) return "INVALID";
  if (flags & kIndefinite) return "INDEFINITE";
  if (flags & kPositiveInfinity) return "+INFINITY";
  if (flags & kNegativeInfinity) return "-INFINITY";
  return std::to_string(value) + "/" + std::to_string(timescale) + " = " + std::to_string(seconds());
}

MediaTimeRange MediaTimeRange::fromSeconds(double start, double end) {
  constexpr int32_t kTimescale = 600;
  MediaTime s = MediaTime::makeWithSeconds(start, kTimescale);
  // fromSeconds(1.5, 4) gives start 900/600 and duration 2400 - 900 = 1500/600. An end before the
  // start gives a negative duration, which isValid rejects.
  return MediaTimeRange{s, MediaTime::makeWithSeconds(end, kTimescale) - s};
}

bool MediaTimeRange::isValid() const {
  return start.isNumeric() && duration.isNumeric() && duration.value >= 0 && duration.epoch == 0;
}

bool MediaTimeRange::containsTime(const MediaTime& time) const {
  if (!isValid() || !time.isNumeric()) return false;
  // Half-open: the start is inside and the end is not.
  return MediaTime::compare(start, time) <= 0 && MediaTime::compare(time, end()) < 0;
}

}  // namespace tvx
