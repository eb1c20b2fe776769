// The zone the device runs in, resolved once for the life of the engine: every reader of dates
// that live in the device's zone (date-only tasks, local days) takes it from here.
#pragma once

#include "korvalen/time/zone.h"

namespace korvalen::client {

inline const time::Zone& DeviceZone() {
  static const time::Zone device = time::Zone::FindOrUtc(time::DeviceZone());
  return device;
}

}  // namespace korvalen::client
