// A stand-in for an outside server that publishes calendars, on a loopback port, for tests and
// benchmarks of subscribed calendars; and iCalendar texts to publish.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvalen::server::testing {

// Stands in for a server that publishes calendars: answers each path as the test scripted it,
// counts the requests and keeps the headers of the last one. Unscripted paths answer 404.
class ScriptedFeedServer {
 public:
  struct Reply {
    int status = 200;
    std::string body;
    std::string etag;  // sent as ETag; a request with a matching If-None-Match gets a 304
    std::vector<std::string> headers;  // further "Name: value" lines
  };

  ScriptedFeedServer();
  ~ScriptedFeedServer();

  // "127.0.0.1:<port>", for the fetcher's allow-list.
  std::string HostPort() const;
  // http://127.0.0.1:<port><path>
  std::string Url(const std::string& path) const;
  void Set(const std::string& path, Reply reply);
  int Requests(const std::string& path) const;
  // The named header (lower case) of the last request for path; "" when none.
  std::string LastHeader(const std::string& path, const std::string& name) const;

 private:
  void Serve();
  void Answer(int fd);

  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mu_;
  std::map<std::string, Reply> replies_;
  std::map<std::string, int> requests_;
  std::map<std::string, std::map<std::string, std::string>> last_headers_;
  std::thread thread_;
};

struct IcsEvent {
  std::string uid;
  std::string title;
  std::string start = "20261220T100000Z";
};

// A calendar in iCalendar text with these events (and X-WR-CALNAME when name is not empty).
std::string Ics(const std::vector<IcsEvent>& events, const std::string& name = "");

}  // namespace korvalen::server::testing
