// The transport against a raw loopback socket that answers one canned HTTP response.
#include "korvalen/platform/curl_transport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace korvalen::platform {
namespace {

// A one-connection HTTP peer on a thread of its own. The socket is already listening when the
// constructor returns, so Url() can be used at once and a client that connects before accept()
// runs waits in the backlog.
class OneShotServer {
 public:
  // Answers the first connection with `reply` (unless empty: then it reads and stays silent
  // until destroyed) and keeps the request it read.
  explicit OneShotServer(std::string reply) : reply_(std::move(reply)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 1);
    // The port was left at 0 in the zeroed address, so bind() let the kernel pick a free one;
    // getsockname() is how the test learns which.
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      const int conn = ::accept(listener_, nullptr, nullptr);
      char buffer[4096];
      // One read() is all the server does, so request() holds at most 4096 bytes, and only what
      // had arrived by then.
      const ssize_t n = ::read(conn, buffer, sizeof buffer);
      // Stored before the reply is written, so a caller that has received the answer finds the
      // request already recorded.
      if (n > 0) request_.assign(buffer, static_cast<size_t>(n));
      if (!reply_.empty())
        (void)::write(conn, reply_.data(), reply_.size());
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
      ::close(conn);
    });
  }
  ~OneShotServer() {
    // The thread ends only after accept() returns, so a test must connect at least once or this
    // join blocks forever.
    thread_.join();
    ::close(listener_);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/rest/v1/rpc/x"; }
  const std::string& request() const { return request_; }

 private:
  std::string reply_;
  int listener_ = -1;
  int port_ = 0;
  std::string request_;
  std::thread thread_;
};

TEST(CurlTransportTest, SendsHeadersAndBodyAndReadsTheAnswerWithoutFollowingRedirects) {
  CurlTransport transport;
  // Starts as an error and lives outside the block, so the checks below can run after the server
  // has been joined and closed.
  Result<HttpResponse> response = Status("UNSET");
  std::string request;
  {
    // Location points at a port where nothing listens, so a transport that followed it could not
    // come back with this 302 and its 5-byte body.
    OneShotServer server(
        "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/\r\nX-Answer: Yes\r\n"
        "Content-Length: 5\r\nConnection: close\r\n\r\nmoved");
    response = transport.Perform({"POST", server.Url(), {{"apikey", "k1"}}, "{\"p_a\":1}"});
    request = server.request();
  }
  ASSERT_TRUE(response.ok()) << response.status().message();
  EXPECT_EQ(response->status, 302);
  EXPECT_EQ(response->body, "moved");
  // The header name is expected in lower case while its value keeps its case: "X-Answer: Yes"
  // becomes {"x-answer", "Yes"}.
  EXPECT_NE(std::find(response->headers.begin(), response->headers.end(),
                      std::make_pair(std::string("x-answer"), std::string("Yes"))),
            response->headers.end());
  EXPECT_TRUE(request.starts_with("POST /rest/v1/rpc/x HTTP/1.1")) << request;
  EXPECT_NE(request.find("apikey: k1"), std::string::npos);
  EXPECT_NE(request.find("{\"p_a\":1}"), std::string::npos);
}

TEST(CurlTransportTest, FailuresToGetAnAnswerAreNetworkErrors) {
  CurlTransport transport;
  {
    OneShotServer silent("");
    // The 200 ms given here run out well inside the server's 600 ms of silence, so the call cannot
    // be ended by the server closing the connection.
    HttpRequest request{"GET", silent.Url(), {}, "", std::chrono::milliseconds(200)};
    EXPECT_EQ(transport.Perform(request).status().code(), "NETWORK");
  }
  // Port 1 on loopback: nothing listens there.
  EXPECT_EQ(transport.Perform({"GET", "http://127.0.0.1:1/", {}, ""}).status().code(), "NETWORK");
  // A non-HTTP scheme must fail with the same code, even for a path that exists on ordinary Unix
  // systems.
  EXPECT_EQ(transport.Perform({"GET", "file:///etc/passwd", {}, ""}).status().code(), "NETWORK");
  // Comes last because the cancellation also hits calls made afterwards. The code would be NETWORK
  // for this URL anyway, so the message is what tells the two cases apart.
  transport.CancelAll();
  EXPECT_EQ(transport.Perform({"GET", "http://127.0.0.1:1/", {}, ""}).status().message(),
            "NETWORK:cancelled");
}

}  // namespace
}  // namespace korvalen::platform
