// Outgoing mail. Messages go out by SMTP when an SMTP address is configured; otherwise each one is
// written to a spool folder so that a local install works without a mail server.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "korvalen/model/status.h"
#include "korvalen/server/base/clock.h"
#include "korvalen/server/base/random.h"
#include "korvalen/server/base/settings.h"

namespace korvalen::server {

struct MailMessage {
  std::string to;
  std::string subject;
  std::string text;  // plain text; may carry one-time links, so it is never logged
};

class Mailer {
 public:
  virtual ~Mailer() = default;
  // Sends or stores the message. Fails with "MAIL_FAILED:<reason>" (the reason never includes
  // the message text). Thread-safe; may block for the SMTP exchange.
  virtual Status Send(const MailMessage& message) = 0;
};

// Writes each message as <dir>/<time>-<id>.eml (mode 0600), an RFC 5322 text file whose body
// holds the links on lines of their own, and logs the file's path (never its links).
std::unique_ptr<Mailer> MakeSpoolMailer(std::filesystem::path dir, Clock& clock, Random& random);

// Sends with libcurl over SMTP (STARTTLS required for smtp://, TLS for smtps://).
std::unique_ptr<Mailer> MakeSmtpMailer(const ServerSettings& settings, Clock& clock,
                                       Random& random);

// Builds the RFC 5322 text of a message (headers, blank line, body with CRLF line ends).
std::string FormatMail(const MailMessage& message, const std::string& from, TimePoint date,
                       const std::string& message_id);

}  // namespace korvalen::server
