// The few zone conversions the calendar export needs, on ICU's IANA zone data.
#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "text_util.h"

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class BasicTimeZone;
U_NAMESPACE_END

namespace korvalen::data_export::internal {

using WallClock = std::chrono::local_time<std::chrono::milliseconds>;

// An IANA zone, or UTC when the name is not a valid zone.
class Zone {
 public:
  explicit Zone(std::string_view name);
  ~Zone();
  Zone(Zone&&) noexcept;

  bool valid() const { return zone_ != nullptr; }
  // The wall clock the zone shows at `instant`.
  WallClock ToWall(Instant instant) const;
  // The instant the zone shows `wall`; in a gap or an overlap the offset before the change.
  Instant ToInstant(WallClock wall) const;

 private:
  std::unique_ptr<icu::BasicTimeZone> zone_;
};

}  // namespace korvalen::data_export::internal
