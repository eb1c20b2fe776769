// Zone names as calendars from outside write them, read as the IANA names the events code keeps.
#pragma once

#include <string>
#include <string_view>

namespace korvalen::server::feeds::internal {

// The IANA zone `tzid` stands for: an IANA name as it is, one behind a publisher's prefix
// ("/example.org/20250101/Europe/Berlin"), or a Windows name ("W. Europe Standard Time")
// mapped through ICU. Empty when none is known.
std::string IanaZoneFor(std::string_view tzid);

}  // namespace korvalen::server::feeds::internal
