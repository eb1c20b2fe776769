// Someone else's calendar, published over HTTP on loopback the way a calendar service publishes
// one: each path answers the iCalendar text the test put there (else 404), and a path can be held
// so that its fetch waits until the test lets it go.
import { createServer } from "node:http";

export async function startCalendarServer() {
  const calendars = new Map();
  const held = new Map();
  const fetched = [];
  const server = createServer(async (request, response) => {
    const path = new URL(request.url, "http://127.0.0.1").pathname;
    fetched.push(path);
    await held.get(path)?.promise;
    const text = calendars.get(path);
    if (text === undefined) return response.writeHead(404).end();
    response
      .writeHead(200, { "content-type": "text/calendar; charset=utf-8" })
      .end(text);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const address = `127.0.0.1:${server.address().port}`;
  return {
    /** "host:port", as the server's test setting admits it. */
    address,
    url: (path) => `http://${address}${path}`,
    publish: (path, text) => calendars.set(path, text),
    hold(path) {
      let release;
      const promise = new Promise((resolve) => (release = resolve));
      held.set(path, { promise, release });
    },
    release(path) {
      held.get(path)?.release();
      held.delete(path);
    },
    /** The paths asked for so far, in order. */
    fetched: () => [...fetched],
    stop() {
      for (const { release } of held.values()) release();
      server.closeAllConnections();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

const stamp = (date) =>
  date
    .toISOString()
    .replace(/[-:]/g, "")
    .replace(/\.\d{3}/, "");

/** An iCalendar text named `name` with timed events {uid, title, start: Date, minutes}. */
export function icalendar(name, events) {
  const lines = [
    "BEGIN:VCALENDAR",
    "VERSION:2.0",
    "PRODID:-//korvalen tests//calendar//EN",
    `X-WR-CALNAME:${name}`,
  ];
  for (const { uid, title, start, minutes } of events) {
    lines.push(
      "BEGIN:VEVENT",
      `UID:${uid}`,
      `DTSTAMP:${stamp(new Date(Date.UTC(2026, 0, 1)))}`,
      `DTSTART:${stamp(start)}`,
      `DTEND:${stamp(new Date(start.getTime() + minutes * 60_000))}`,
      `SUMMARY:${title}`,
      "END:VEVENT",
    );
  }
  lines.push("END:VCALENDAR");
  return lines.join("\r\n") + "\r\n";
}
