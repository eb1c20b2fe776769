// A stand-in for an outside server that publishes calendars, on a loopback port, for the tests
// and benchmarks of subscribed calendars: each path answers as scripted, with ETags honoured;
// and iCalendar texts to publish.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "scripted_http_server.h"

namespace korvalen::server::testing {

// Paths are matched without their query. Unscripted paths answer 404. Thread-safe.
class ScriptedFeedServer {
 public:
  struct Reply {
    int status = 200;
    std::string body;
    std::string etag;  // sent as ETag; a request with a matching If-None-Match gets a 304
    std::vector<std::pair<std::string, std::string>> headers;  // further headers
  };

  ScriptedFeedServer();

  // "127.0.0.1:<port>", for the fetcher's allow-list.
  std::string HostPort() const { return server_.host_port(); }
  // http://127.0.0.1:<port><path>
  std::string Url(const std::string& path) const { return "http://" + HostPort() + path; }
  void Set(const std::string& path, Reply reply);
  int Requests(const std::string& path) const;
  // The named header (lower case) of the last request for path; "" when none.
  std::string LastHeader(const std::string& path, const std::string& name) const;

 private:
  feeds::testing::ScriptedResponse Answer(const feeds::testing::SeenRequest& request);

  mutable std::mutex mu_;
  std::map<std::string, Reply> replies_;
  feeds::testing::ScriptedHttpServer server_;  // last: stops before the replies go
};

struct IcsEvent {
  std::string uid;
  std::string title;
  std::string start = "20261220T100000Z";
};

// A calendar in iCalendar text with these events (and X-WR-CALNAME when name is not empty).
std::string Ics(const std::vector<IcsEvent>& events, const std::string& name = "");

}  // namespace korvalen::server::testing
