/*
 * Builds the text of a mail and delivers it in one of two ways: as a file in a folder, or through
 * an SMTP exchange run by libcurl. Both Send methods take the time and a new id from the clock and
 * random source, pass them to FormatMail and report trouble as MAIL_FAILED. The mailers hold clock
 * and random by reference, so both must outlive them. For SMTP, curl pulls the text through
 * ReadChunk while Send waits.
 */
#include "korvalen/server/mail/mailer.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "korvalen/server/base/log.h"

namespace korvalen::server {
namespace {

// Header values never carry line breaks: an address or subject with CR/LF could add headers.
std::string HeaderSafe(std::string_view v) {
  std::string out;
  // Each break character turns into one space, so "Confirm\r\nBcc: x" becomes "Confirm  Bcc: x"
  // and stays a single header line.
  for (char c : v) out += (c == '\r' || c == '\n') ? ' ' : c;
  return out;
}

std::string RfcDate(TimePoint t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
  return buf;
}

// The bare address of "Name <addr>" or "addr".
std::string AddressOf(const std::string& from) {
  // For "korvalen <no-reply@localhost>" lt is 9 and gt is 28, which cuts out the 18 characters
  // between them. Without a proper pair of brackets the input is returned whole.
  const size_t lt = from.find('<'), gt = from.find('>');
  if (lt != std::string::npos && gt != std::string::npos && gt > lt) {
    return from.substr(lt + 1, gt - lt - 1);
  }
  return from;
}

class SpoolMailer final : public Mailer {
 public:
  SpoolMailer(std::filesystem::path dir, Clock& clock, Random& random)
      : dir_(std::move(dir)), clock_(clock), random_(random) {}

  Status Send(const MailMessage& m) override {
    std::error_code ec;
    // An error here is not reported at once: if the folder is still missing, fopen below fails and
    // gives MAIL_FAILED.
    std::filesystem::create_directories(dir_, ec);
    const TimePoint now = clock_.Now();
    std::string stamp = FormatTime(now);
    for (char& c : stamp) c = (c == ':') ? '-' : c;
    const std::string id = random_.Uuid();
    const auto file = dir_ / (stamp + "-" + id + ".eml");
    // The text is written under another extension in the same folder and then renamed, so a reader
    // that picks up .eml files does not meet a half-written one.
    const auto tmp = dir_ / (stamp + "-" + id + ".tmp");
    const std::string text = FormatMail(m, "korvalen <no-reply@localhost>", now, id + "@localhost");
    // fopen asks for mode 0666, and the mask 077 cuts that to 0600. The mask belongs to the whole
    // process, so the old one is put back before the result is even checked.
    const mode_t old = umask(077);
    FILE* f = std::fopen(tmp.c_str(), "wb");
    umask(old);
    if (!f) return Status("MAIL_FAILED", "cannot write to the spool folder");
    // fwrite may only fill a buffer, so the flush is needed to notice a full disk before the
    // rename.
    const bool ok =
        std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0;
    std::fclose(f);
    if (!ok) return Status("MAIL_FAILED", "cannot write to the spool folder");
    std::filesystem::rename(tmp, file, ec);
    if (ec) return Status("MAIL_FAILED", "cannot write to the spool folder");
    LogInfo("mail_spooled", {{"file", file.string()}});
    return Status::Ok();
  }

 private:
  const std::filesystem::path dir_;
  Clock& clock_;
  Random& random_;
};

// The read position in the mail text. It holds a view, so the string behind it must live until
// curl is done.
struct Upload {
  std::string_view data;
  size_t pos = 0;
};

size_t ReadChunk(char* out, size_t size, size_t n, void* user) {
  auto* up = static_cast<Upload*>(user);
  // Returning 0 tells curl that the text has ended. A 100-byte text and a 64-byte buffer give 64,
  // then 36, then 0.
  const size_t len = std::min(size * n, up->data.size() - up->pos);
  std::memcpy(out, up->data.data() + up->pos, len);
  up->pos += len;
  return len;
}

class SmtpMailer final : public Mailer {
 public:
  SmtpMailer(const ServerSettings& s, Clock& clock, Random& random)
      : url_(s.smtp_url),
        user_(s.smtp_user),
        password_(s.smtp_password),
        from_(s.mail_from),
        clock_(clock),
        random_(random) {}

  Status Send(const MailMessage& m) override {
    const std::string text = FormatMail(m, from_, clock_.Now(), random_.Uuid() + "@" + "korvalen");
    CURL* curl = curl_easy_init();
    if (!curl) return Status("MAIL_FAILED", "no curl handle");
    Upload up{text};
    curl_slist* rcpt = curl_slist_append(nullptr, ("<" + HeaderSafe(m.to) + ">").c_str());
    // The envelope takes the bare address, while the From header keeps the display name.
    const std::string from = "<" + AddressOf(from_) + ">";
    curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
    if (!user_.empty()) {
      curl_easy_setopt(curl, CURLOPT_USERNAME, user_.c_str());
      curl_easy_setopt(curl, CURLOPT_PASSWORD, password_.c_str());
    }
    // A password never crosses the network in clear: with credentials, smtp:// must upgrade
    // by STARTTLS. A local relay without credentials may answer in plain text.
    if (url_.starts_with("smtp://")) {
      curl_easy_setopt(curl, CURLOPT_USE_SSL,
                       long(user_.empty() ? CURLUSESSL_TRY : CURLUSESSL_ALL));
    }
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadChunk);
    curl_easy_setopt(curl, CURLOPT_READDATA, &up);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    // Keeps curl from using signals for its timeouts, which does not work well in a process with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    const CURLcode rc = curl_easy_perform(curl);
    // curl does not copy the recipient list, so it may be freed only after the transfer. The
    // cleanup runs before rc is looked at and so covers a failed transfer too.
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) {
      LogWarn("mail_failed", {{"reason", curl_easy_strerror(rc)}});
      return Status("MAIL_FAILED", curl_easy_strerror(rc));
    }
    LogInfo("mail_sent", {});
    return Status::Ok();
  }

 private:
  const std::string url_, user_, password_, from_;
  Clock& clock_;
  Random& random_;
};

}  // namespace

std::string FormatMail(const MailMessage& m, const std::string& from, TimePoint date,
                       const std::string& message_id) {
  std::string out = "From: " + HeaderSafe(from) + "\r\nTo: " + HeaderSafe(m.to) +
                    "\r\nSubject: " + HeaderSafe(m.subject) + "\r\nDate: " + RfcDate(date) +
                    "\r\nMessage-ID: <" + HeaderSafe(message_id) +
                    ">\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
                    "Content-Transfer-Encoding: 8bit\r\n\r\n";
  // Lines starting with "." are doubled by curl for SMTP; bare LFs become CRLF here.
  for (char c : m.text) {
    // CR is dropped and LF writes both, so LF and CRLF input alike end as CRLF, and a lone CR
    // vanishes.
    if (c == '\n')
      out += "\r\n";
    else if (c != '\r')
      out += c;
  }
  out += "\r\n";
  return out;
}

std::unique_ptr<Mailer> MakeSpoolMailer(std::filesystem::path dir, Clock& clock, Random& random) {
  return std::make_unique<SpoolMailer>(std::move(dir), clock, random);
}

std::unique_ptr<Mailer> MakeSmtpMailer(const ServerSettings& settings, Clock& clock,
                                       Random& random) {
  return std::make_unique<SmtpMailer>(settings, clock, random);
}

}  // namespace korvalen::server
