/*
 * Answers HTTP requests from a table of replies keyed by path, and builds iCalendar text such
 * replies can carry. Set changes the table while the HTTP server's callback runs Answer on it, so
 * both take mu_. Requests and LastHeader don't use the table: they search the HTTP server's own
 * record of requests.
 */
#include "korvalen/server/testing/scripted_feed_server.h"

namespace korvalen::server::testing {
namespace {

std::string PathOf(const std::string& target) {
  return target.substr(0, target.find('?'));
}

}  // namespace

ScriptedFeedServer::ScriptedFeedServer()
    : server_([this](const feeds::testing::SeenRequest& r) { return Answer(r); }) {}

void ScriptedFeedServer::Set(const std::string& path, Reply reply) {
  std::lock_guard lock(mu_);
  replies_[path] = std::move(reply);
}

int ScriptedFeedServer::Requests(const std::string& path) const {
  int n = 0;
  for (const auto& r : server_.requests()) n += PathOf(r.target) == path ? 1 : 0;
  return n;
}

std::string ScriptedFeedServer::LastHeader(const std::string& path,
                                           const std::string& name) const {
  std::string value;
  for (const auto& r : server_.requests()) {
    if (PathOf(r.target) != path) continue;
    const auto h = r.headers.find(name);
    // A later request without the header sets this back to "", so the result describes the last
    // request, not the last one that carried the header.
    value = h == r.headers.end() ? "" : h->second;
  }
  return value;
}

feeds::testing::ScriptedResponse ScriptedFeedServer::Answer(
    const feeds::testing::SeenRequest& request) {
  Reply reply{.status = 404, .body = "not here"};
  {
    std::lock_guard lock(mu_);
    if (const auto it = replies_.find(PathOf(request.target)); it != replies_.end()) {
      // Copied under the lock, so a Set during the rest of the call can't change the reply being
      // sent.
      reply = it->second;
    }
  }
  feeds::testing::ScriptedResponse out{.status = reply.status, .headers = reply.headers};
  if (!reply.etag.empty()) {
    out.headers.emplace_back("ETag", reply.etag);
    const auto match = request.headers.find("if-none-match");
    // Compares the whole header text, so a list of tags gets the full reply. A match overrides the
    // scripted status too.
    if (match != request.headers.end() && match->second == reply.etag) {
      out.status = 304;
      return out;
    }
  }
  out.headers.emplace_back("Content-Type", "text/calendar");
  out.body = std::move(reply.body);
  return out;
}

std::string Ics(const std::vector<IcsEvent>& events, const std::string& name) {
  std::string out = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//korvalen tests//EN\r\n";
  if (!name.empty()) out += "X-WR-CALNAME:" + name + "\r\n";
  for (const IcsEvent& e : events) {
    out += "BEGIN:VEVENT\r\nUID:" + e.uid + "\r\nDTSTAMP:20261201T000000Z\r\nDTSTART:" + e.start +
           "\r\nSUMMARY:" + e.title + "\r\nEND:VEVENT\r\n";
  }
  return out + "END:VCALENDAR\r\n";
}

}  // namespace korvalen::server::testing
