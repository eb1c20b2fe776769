// Procedures of subscribed calendars: subscribing (a new calendar whose events come from an
// outside iCalendar address), reading the subscription's state, its refresh interval, asking for
// a fetch now, and replacing the address. The fetching itself is the scheduler's.
#pragma once

#include "korvalen/server/rpc/procedure.h"

namespace korvalen::server {

// feed_subscribe, feed_status, feed_set_refresh, feed_refresh and feed_replace.
void RegisterFeedProcedures(ProcedureRegistry& procedures);

}  // namespace korvalen::server
