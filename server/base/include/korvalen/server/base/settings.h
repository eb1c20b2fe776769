// What an operator sets for one korvalen-server installation (flags, environment, config file;
// see app/config.h). Defaults make a local install work with nothing set.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace korvalen::server {

struct LegalDocument {
  std::string version;                         // "2026-10-16"; empty: no document to accept
  std::map<std::string, std::string> changes;  // language -> what changed, shown on re-acceptance
};

struct ServerSettings {
  std::string address = "127.0.0.1";
  uint16_t port = 8470;
  int threads = 8;
  std::string data_dir;      // holds the key file, the SQLite file and the mail spool
  std::string database_url;  // empty: <data_dir>/korvalen.db
  std::string api_key;       // publishable key clients send as "apikey"; empty: not checked
  std::string public_url;    // base of links in mail; empty: http://<address>:<port>
  std::vector<std::string> allowed_origins;  // CORS and mail-link return addresses; "*" allows all
  size_t body_limit = 1 << 20;

  // Mail: SMTP when smtp_url is set ("smtp://host:587" or "smtps://host:465"), else the spool.
  std::string smtp_url;
  std::string smtp_user;
  std::string smtp_password;
  std::string mail_from = "korvalen <no-reply@localhost>";

  // Captcha: tokens are checked only when a secret is set.
  std::string captcha_secret;
  std::string captcha_verify_url = "https://challenges.cloudflare.com/turnstile/v0/siteverify";

  LegalDocument terms{"2026-10-16", {}};
  LegalDocument privacy{"2026-10-16", {}};

  bool signup_disabled = false;
  std::chrono::seconds access_token_ttl{3600};
  // A refresh token used again within this interval (an answer lost on the network) still works.
  std::chrono::seconds refresh_reuse_interval{10};

  // Items a user may own unless the user's own cap (users.max_items) says otherwise.
  int64_t max_items_per_user = 100000;
  // Item rows of users' data the server keeps between listings (about 1.5 KB each); 0 keeps
  // none.
  size_t listing_cache_rows = 100000;

  // Realtime WebSockets: a socket that sends nothing (not even a heartbeat) for this long is
  // closed; a user may hold this many joined sockets at once; bigger client messages close it;
  // a socket whose unsent notices pass the send limit has stopped reading and is closed.
  std::chrono::seconds realtime_idle_timeout{60};
  int realtime_sockets_per_user = 20;
  size_t realtime_message_limit = 64 << 10;
  size_t realtime_send_limit = 4 << 20;

  // Subscribed calendars: threads of this instance that fetch feeds (0: it fetches none, others
  // sharing the database do), and loopback "host:port" addresses the fetcher and the preview may
  // reach although they are inside this machine (tests only).
  int feed_workers = 2;
  std::vector<std::string> feed_test_allow;

  // Rate limits, per client address unless said otherwise.
  int sign_in_per_5_minutes = 30;
  int sign_up_per_hour = 30;
  int emails_per_hour = 30;                 // per address the mail goes to
  std::chrono::seconds email_interval{60};  // between two mails to one address
};

}  // namespace korvalen::server
