// The file transfer service against a local HTTPS server.
#include "korvalen/host/file_download.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/tls_test_server.h"

namespace korvalen::host {
namespace {

namespace fs = std::filesystem;
using testing::TestRequest;
using testing::TestResponse;
using testing::TlsTestServer;

// Runs a local TLS server for files.example.org that serves body_ as /file.bin and answers 404 to
// other targets.
class FileDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("korvalen-download-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Makes the client accept the test server's certificate authority and connect to the local
  // server in place of the real host.
  DownloadOptions Options() const {
    DownloadOptions options;
    options.ca_file = server_.ca_file();
    options.connect_to = server_.connect_to();
    return options;
  }

  // Larger than the 16384 bytes libcurl passes on at once by default, so the body arrives in at
  // least 19 pieces. Declared before server_, whose handler reads it, and so destroyed after it.
  std::string body_ = std::string(300000, 'k');
  TlsTestServer server_{{"files.example.org"}, [this](const TestRequest& request) {
                          TestResponse response;
                          if (request.target == "/file.bin") {
                            response.body = body_;
                          } else {
                            response.status = 404;
                          }
                          return response;
                        }};
  fs::path dir_;
};

TEST_F(FileDownloadTest, WritesTheWholeFileAndReportsProgress) {
  std::vector<DownloadProgress> steps;
  CommandReply reply =
      DownloadFile("https://files.example.org/file.bin", (dir_ / "a.bin").string(), {}, Options(),
                   [&](const DownloadProgress& p) { steps.push_back(p); });
  ASSERT_TRUE(reply.ok) << reply.error;
  std::ifstream in(dir_ / "a.bin", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), body_);
  ASSERT_FALSE(steps.empty());
  // The last report must cover the whole body, and its total must match the length the server
  // announced.
  EXPECT_EQ(steps.back().progress_total, body_.size());
  EXPECT_EQ(steps.back().total, body_.size());
  // The partial file has been renamed, not copied.
  EXPECT_FALSE(fs::exists(dir_ / "a.bin.part"));
}

// The cases stop at different stages: the first two after the ".part" file was created, which must
// then be removed, and the last when that file cannot be opened. The empty callback shows that
// progress is optional.
TEST_F(FileDownloadTest, FailuresLeaveNoFileBehind) {
  struct Case {
    std::string url;
    fs::path path;
  } cases[] = {
      {"https://files.example.org/missing", dir_ / "b.bin"},          // HTTP 404
      {"file:///etc/hostname", dir_ / "c.bin"},                       // not http(s)
      {"https://files.example.org/file.bin", dir_ / "no-dir" / "d"},  // no such folder
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    CommandReply reply = DownloadFile(c.url, c.path.string(), {}, Options(), {});
    EXPECT_FALSE(reply.ok);
    // The prefix shows that the failure was reported by DownloadFile itself.
    EXPECT_TRUE(reply.error.starts_with("не скачано: ")) << reply.error;
    EXPECT_FALSE(fs::exists(c.path));
    EXPECT_FALSE(fs::exists(c.path.string() + ".part"));
  }
}

}  // namespace
}  // namespace korvalen::host
