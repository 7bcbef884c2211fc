#pragma once

// The last 24 hours of one series at one point a minute, in a fixed ring: a point's slot is its
// minute modulo the ring's length, and the minutes skipped between two points read as gaps.

#include <cstdint>
#include <limits>
#include <memory>

namespace history {

inline constexpr std::int64_t kMinutes = 24 * 60;

// Point: a small struct with `static Point gap()` and `bool isGap() const`.
template <class Point>
class Ring {
  public:
    // Stores `point` for `minute`; a minute older than the window is dropped, a newer one turns
    // the minutes since the newest point into gaps.
    void put(std::int64_t minute, const Point& point) {
        if (!slots_) {
            slots_ = std::make_unique<Point[]>(kMinutes);
            for (std::int64_t i = 0; i < kMinutes; ++i) {
                slots_[i] = Point::gap();
            }
            newest_ = minute;
        }
        if (minute <= newest_ - kMinutes) {
            return;
        }
        if (minute > newest_) {
            const auto skipped = std::min(minute - newest_ - 1, kMinutes);
            for (std::int64_t m = minute - skipped; m < minute; ++m) {
                slots_[slot(m)] = Point::gap();
            }
            newest_ = minute;
        }
        slots_[slot(minute)] = point;
    }

    // The point of `minute`; a gap outside the window or before the first point.
    Point at(std::int64_t minute) const {
        if (!slots_ || minute > newest_ || minute <= newest_ - kMinutes) {
            return Point::gap();
        }
        return slots_[slot(minute)];
    }

    // The newest minute stored; the lowest number while empty.
    std::int64_t newest() const { return newest_; }
    bool empty() const { return !slots_; }
    static constexpr std::size_t bytes() { return kMinutes * sizeof(Point); }

  private:
    static std::size_t slot(std::int64_t minute) {
        return static_cast<std::size_t>(((minute % kMinutes) + kMinutes) % kMinutes);
    }

    std::unique_ptr<Point[]> slots_;
    std::int64_t newest_ = std::numeric_limits<std::int64_t>::min();
};

}  // namespace history
