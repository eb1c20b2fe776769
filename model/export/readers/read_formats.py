"""Reads the open-format files of an unpacked export with widely used independent parsers
(icalendar with recurring-ical-events, vobject, the standard library's email, csv and json) and
prints what they saw as JSON,
so the C++ tests can compare it with what was exported."""
import csv
import email
import email.policy
import json
import pathlib
import sys

import icalendar
import recurring_ical_events
import vobject

# The window the calendar's series are expanded over.
OCCURRENCE_WINDOW = ((2026, 1, 1), (2028, 1, 1))


def text(value):
    return None if value is None else str(value)


def when(prop):
    if prop is None:
        return None
    value = prop.dt
    return value.isoformat()


def read_calendar(path):
    calendar = icalendar.Calendar.from_ical(path.read_bytes())
    events = []
    for event in calendar.walk("VEVENT"):
        rrule = event.get("RRULE")
        exdates = event.get("EXDATE")
        if exdates is not None and not isinstance(exdates, list):
            exdates = [exdates]
        events.append({
            "uid": text(event.get("UID")),
            "summary": text(event.get("SUMMARY")),
            "dtstart": when(event.get("DTSTART")),
            "dtend": when(event.get("DTEND")),
            "rrule": {key: [v.isoformat() if hasattr(v, "isoformat") else v for v in values]
                      for key, values in rrule.items()} if rrule is not None else None,
            "exdate": [d.dt.isoformat() for ex in (exdates or []) for d in ex.dts],
            "recurrence_id": when(event.get("RECURRENCE-ID")),
            "location": text(event.get("LOCATION")),
            "status": text(event.get("STATUS")),
        })
    occurrences = [{"uid": text(event.get("UID")), "start": when(event.get("DTSTART"))}
                   for event in recurring_ical_events.of(calendar).between(*OCCURRENCE_WINDOW)]
    return {"prodid": text(calendar.get("PRODID")), "events": events, "occurrences": occurrences}


def read_contacts(path):
    cards = []
    for card in vobject.readComponents(path.read_text(encoding="utf-8")):
        contents = card.contents
        cards.append({
            "fn": card.fn.value,
            "family": card.n.value.family,
            "given": card.n.value.given,
            "emails": [e.value for e in contents.get("email", [])],
            "tels": [t.value for t in contents.get("tel", [])],
            "bday": card.bday.value if "bday" in contents else None,
            "org": card.org.value if "org" in contents else None,
            "title": card.title.value if "title" in contents else None,
            "uid": card.uid.value,
        })
    return cards


def read_mail(path):
    message = email.message_from_bytes(path.read_bytes(), policy=email.policy.default)
    return {
        "from": text(message["From"]),
        "from_addresses": [a.addr_spec for a in message["From"].addresses] if message["From"] else [],
        "from_names": [a.display_name for a in message["From"].addresses] if message["From"] else [],
        "to": [a.addr_spec for a in message["To"].addresses] if message["To"] else [],
        "cc": [a.addr_spec for a in message["Cc"].addresses] if message["Cc"] else [],
        "subject": text(message["Subject"]),
        "date": message["Date"].datetime.isoformat() if message["Date"] else None,
        "message_id": text(message["Message-ID"]),
        "content_type": message.get_content_type(),
        "body": message.get_content(),
        "defects": [type(d).__name__ for d in message.defects],
    }


def read_csv(path):
    raw = path.read_bytes()
    with path.open(encoding="utf-8-sig", newline="") as f:
        rows = list(csv.reader(f, strict=True))
    return {"bom": raw.startswith(b"\xef\xbb\xbf"), "crlf": raw.endswith(b"\r\n"), "rows": rows}


def main():
    root = pathlib.Path(sys.argv[1])
    out = {}
    if (root / "calendar.ics").exists():
        out["calendar"] = read_calendar(root / "calendar.ics")
    if (root / "contacts.vcf").exists():
        out["contacts"] = read_contacts(root / "contacts.vcf")
    for name in ("tasks.csv", "places.csv"):
        if (root / name).exists():
            out[name] = read_csv(root / name)
    if (root / "places.geojson").exists():
        out["places.geojson"] = json.loads((root / "places.geojson").read_text(encoding="utf-8"))
    out["mail"] = {p.name: read_mail(p) for p in sorted((root / "mail").rglob("*.eml"))} if (root / "mail").exists() else {}
    json.dump(out, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
