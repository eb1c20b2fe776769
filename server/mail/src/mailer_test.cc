// Mail goes out by SMTP to a stand-in SMTP server on loopback, or into the spool folder.
#include "korvalen/server/mail/mailer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <fstream>
#include <thread>

namespace korvalen::server {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;

// Accepts one SMTP session without TLS or authentication and keeps what it was sent.
class SmtpStandIn {
 public:
  // Port 0 lets the system pick a free port. The acceptor listens before the thread starts, so a
  // client may connect before Serve reaches accept.
  SmtpStandIn() : acceptor_(ioc_, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)) {
    thread_ = std::thread([this] { Serve(); });
  }
  // Waits for Serve to return, which needs one client to connect and then quit or hang up; a test
  // that never connects would block here.
  ~SmtpStandIn() { thread_.join(); }
  uint16_t port() const { return acceptor_.local_endpoint().port(); }
  const std::string& transcript() const { return transcript_; }

 private:
  void Serve() {
    tcp::socket s(ioc_);
    acceptor_.accept(s);
    const auto say = [&](const std::string& line) { net::write(s, net::buffer(line + "\r\n")); };
    net::streambuf buf;
    say("220 stand-in ready");
    bool in_data = false;
    while (true) {
      boost::system::error_code ec;
      // One read may bring in several lines. Each pass takes a single line from buf, and
      // read_until returns at once while another full line is waiting there.
      net::read_until(s, buf, "\r\n", ec);
      if (ec) return;
      std::istream in(&buf);
      std::string line;
      std::getline(in, line);
      transcript_ += line + "\n";
      if (in_data) {
        // getline removes the LF but leaves the CR, so the lone dot that ends the mail shows up as
        // ".\r". Until then, content lines get no answer.
        if (line == ".\r") {
          in_data = false;
          say("250 queued");
        }
        continue;
      }
      // The answer offers no STARTTLS, so this suits a mailer without credentials, which may go on
      // in plain text.
      if (line.starts_with("EHLO") || line.starts_with("HELO"))
        say("250 stand-in");
      else if (line.starts_with("MAIL FROM") || line.starts_with("RCPT TO"))
        say("250 ok");
      else if (line.starts_with("DATA")) {
        say("354 go on");
        in_data = true;
      } else if (line.starts_with("QUIT")) {
        say("221 bye");
        return;
      } else
        say("502 not here");
    }
  }
  net::io_context ioc_;
  tcp::acceptor acceptor_;
  std::string transcript_;
  std::thread thread_;
};

// The subject tries to start a Bcc header with a line break, and the text uses bare LFs that must
// reach the mail as CRLF.
const MailMessage kMessage{"ann@example.com", "Confirm\r\nBcc: evil@example.com",
                           "Open this:\nhttp://127.0.0.1/auth/v1/verify?token=abc\n"};

TEST(MailerTest, SendsBySmtpWithoutLettingHeadersBeInjected) {
  std::string transcript;
  {
    SmtpStandIn smtp;
    ServerSettings s;
    s.smtp_url = "smtp://127.0.0.1:" + std::to_string(smtp.port());
    s.mail_from = "korvalen <no-reply@korvalen.test>";
    SystemClock clock;
    SeededRandom random(1);
    const Status sent = MakeSmtpMailer(s, clock, random)->Send(kMessage);
    EXPECT_TRUE(sent.ok()) << sent.message();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Copied, because a reference would dangle once smtp is destroyed at the end of this block.
    transcript = smtp.transcript();
  }
  EXPECT_NE(transcript.find("MAIL FROM:<no-reply@korvalen.test>"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("RCPT TO:<ann@example.com>"), std::string::npos);
  EXPECT_NE(transcript.find("Subject: Confirm  Bcc: evil@example.com"), std::string::npos);
  // Bcc may appear inside the subject but not at the start of a line.
  EXPECT_EQ(transcript.find("\nBcc:"), std::string::npos);
  EXPECT_NE(transcript.find("http://127.0.0.1/auth/v1/verify?token=abc"), std::string::npos);
}

TEST(MailerTest, UnreachableSmtpServerIsReportedAsNotSent) {
  ServerSettings s;
  s.smtp_url = "smtp://127.0.0.1:1";
  SystemClock clock;
  SeededRandom random(1);
  EXPECT_EQ(MakeSmtpMailer(s, clock, random)->Send(kMessage).code(), "MAIL_FAILED");
}

TEST(MailerTest, SpoolWritesOwnerOnlyFiles) {
  // The process id keeps parallel runs apart, and a folder left by an earlier run with the same id
  // is removed first.
  const auto dir =
      std::filesystem::temp_directory_path() / ("korvalen-spool-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  SystemClock clock;
  SeededRandom random(1);
  ASSERT_TRUE(MakeSpoolMailer(dir, clock, random)->Send(kMessage).ok());
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) files.push_back(e.path());
  // A single file, ending in .eml, also shows that the temporary file was renamed and not left
  // beside it.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].extension(), ".eml");
  struct stat st {};
  ASSERT_EQ(stat(files[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(files[0]);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("To: ann@example.com\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nhttp://127.0.0.1/auth/v1/verify?token=abc\r\n"), std::string::npos);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace korvalen::server
