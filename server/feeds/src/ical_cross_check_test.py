"""Cross-checks the feed reader with an independent one: every calendar under the fixture folder is
expanded by python3-icalendar with recurring-ical-events over a window and by the feed reader with
the events code (the tool given as the first argument); both must give the same occurrences.

What the feed reader does on purpose, and the expectation here mirrors:
- a time without a zone floats in X-WR-TIMEZONE, else UTC;
- a series finer than daily is kept as its first occurrence only;
- a DURATION counts days on the wall clock of the start's zone (a nominal day, 25 hours on the
  night the clock goes back) and only hours and smaller as elapsed time;
- cancelled events and cancelled occurrences are left out.
"""
import datetime
import json
import pathlib
import subprocess
import sys
import zoneinfo

import icalendar
import recurring_ical_events

WINDOW = (datetime.datetime(2026, 1, 1, tzinfo=datetime.timezone.utc),
          datetime.datetime(2029, 1, 1, tzinfo=datetime.timezone.utc))
SUB_DAILY = {"SECONDLY", "MINUTELY", "HOURLY"}


def instant(value, floating_zone):
    if value.tzinfo is None:
        value = value.replace(tzinfo=floating_zone)
    return value.astimezone(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.000Z")


def plus_duration(start, duration):
    if not isinstance(start, datetime.datetime) or start.tzinfo is None:
        return start + duration
    zone = start.tzinfo
    wall = start.replace(tzinfo=None) + datetime.timedelta(days=duration.days)
    local = zone.localize(wall) if hasattr(zone, "localize") else wall.replace(tzinfo=zone)
    return local + datetime.timedelta(seconds=duration.seconds)


def occurrence(event, source, floating_zone):
    start = event["DTSTART"].dt
    if "DURATION" in source:
        end = plus_duration(start, source["DURATION"].dt)
    else:
        end = event["DTEND"].dt if "DTEND" in event else None
    text = lambda name: str(event[name]) if name in event else None
    if not isinstance(start, datetime.datetime):  # a day; DTEND is the day after the last
        last = end - datetime.timedelta(days=1) if end is not None and end > start else start
        span = (start.isoformat(), last.isoformat())
    else:
        span = (instant(start, floating_zone), instant(end or start, floating_zone))
    return {"uid": str(event["UID"]), "start": span[0], "end": span[1],
            "title": text("SUMMARY") or "", "location": text("LOCATION")}


def independent(path):
    calendar = icalendar.Calendar.from_ical(path.read_bytes())
    zone_name = calendar.get("X-WR-TIMEZONE")
    floating_zone = zoneinfo.ZoneInfo(str(zone_name)) if zone_name else datetime.timezone.utc
    masters = {str(e["UID"]): e for e in calendar.walk("VEVENT") if "RECURRENCE-ID" not in e}
    found = []
    first_only = set()
    for event in recurring_ical_events.of(calendar).between(*WINDOW):
        if str(event.get("STATUS", "")).upper() == "CANCELLED":
            continue
        uid = str(event["UID"])
        master = masters.get(uid, event)
        rule = master.get("RRULE")
        if rule is not None and rule.get("FREQ", [""])[0] in SUB_DAILY:
            if uid in first_only:
                continue
            first_only.add(uid)
        found.append(occurrence(event, master, floating_zone))
    return found


def ours(tool, path):
    out = subprocess.run([tool, str(path), WINDOW[0].isoformat(), WINDOW[1].isoformat()],
                         check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def key(row):
    return (row["uid"], row["start"])


def main():
    tool, folder = sys.argv[1], pathlib.Path(sys.argv[2])
    failures = 0
    fixtures = sorted(p for p in folder.glob("*.ics") if p.name != "truncated.ics")
    for path in fixtures:
        expected = sorted(independent(path), key=key)
        actual = sorted(ours(tool, path), key=key)
        if expected != actual:
            failures += 1
            print(f"{path.name}: occurrences differ", file=sys.stderr)
            print("  independent reader:", json.dumps(expected, indent=1), file=sys.stderr)
            print("  feed reader:       ", json.dumps(actual, indent=1), file=sys.stderr)
        else:
            print(f"{path.name}: {len(actual)} occurrences agree")
    if not fixtures:
        print("no fixtures found", file=sys.stderr)
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
