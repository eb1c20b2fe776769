#include "korvalen/server/testing/scripted_feed_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>

namespace korvalen::server::testing {

ScriptedFeedServer::ScriptedFeedServer() {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener_, 16) != 0) {
    ADD_FAILURE() << "the scripted publisher cannot listen";
    return;
  }
  socklen_t len = sizeof addr;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

ScriptedFeedServer::~ScriptedFeedServer() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  close(listener_);
}

std::string ScriptedFeedServer::HostPort() const {
  return "127.0.0.1:" + std::to_string(port_);
}

std::string ScriptedFeedServer::Url(const std::string& path) const {
  return "http://" + HostPort() + path;
}

void ScriptedFeedServer::Set(const std::string& path, Reply reply) {
  std::lock_guard lock(mu_);
  replies_[path] = std::move(reply);
}

int ScriptedFeedServer::Requests(const std::string& path) const {
  std::lock_guard lock(mu_);
  const auto it = requests_.find(path);
  return it == requests_.end() ? 0 : it->second;
}

std::string ScriptedFeedServer::LastHeader(const std::string& path,
                                           const std::string& name) const {
  std::lock_guard lock(mu_);
  const auto it = last_headers_.find(path);
  if (it == last_headers_.end()) return "";
  const auto h = it->second.find(name);
  return h == it->second.end() ? "" : h->second;
}

void ScriptedFeedServer::Serve() {
  while (!stopping_) {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    const int fd = accept(listener_, nullptr, nullptr);
    if (fd < 0) continue;
    Answer(fd);
    close(fd);
  }
}

void ScriptedFeedServer::Answer(int fd) {
  std::string request;
  char buf[4096];
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < (64 << 10)) {
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    request.append(buf, static_cast<size_t>(n));
  }
  const size_t line_end = request.find("\r\n");
  const std::string line = request.substr(0, line_end);
  const size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
  const std::string path = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::map<std::string, std::string> headers;
  size_t pos = line_end + 2;
  while (true) {
    const size_t end = request.find("\r\n", pos);
    if (end == std::string::npos || end == pos) break;
    const std::string h = request.substr(pos, end - pos);
    const size_t colon = h.find(':');
    if (colon != std::string::npos) {
      std::string name = h.substr(0, colon);
      for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      headers[name] = h.substr(h.find_first_not_of(' ', colon + 1));
    }
    pos = end + 2;
  }
  Reply reply{.status = 404, .body = "not here"};
  {
    std::lock_guard lock(mu_);
    ++requests_[path];
    last_headers_[path] = headers;
    if (const auto it = replies_.find(path); it != replies_.end()) reply = it->second;
  }
  const bool not_modified = !reply.etag.empty() && headers["if-none-match"] == reply.etag;
  std::string out = "HTTP/1.1 " + std::to_string(not_modified ? 304 : reply.status) + " X\r\n";
  if (!reply.etag.empty()) out += "ETag: " + reply.etag + "\r\n";
  for (const std::string& h : reply.headers) out += h + "\r\n";
  const std::string body = not_modified ? "" : reply.body;
  out += "Content-Type: text/calendar\r\nConnection: close\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
  for (size_t sent = 0; sent < out.size();) {
    const ssize_t n = send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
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
