/*
 * Builds the server's settings from the command line, the environment and an optional config file.
 * ParseCommandLine binds most options straight to the fields of the ServerSettings inside its
 * result, so the defaults are whatever those fields held beforehand. The sources are stored in
 * order of precedence, and values reach the fields only at po::notify. Range checks and defaults
 * derived from other settings follow, because they need the final values. DefaultDataDir supplies
 * the data folder when none was given. Parse errors and values out of range come back as a
 * BAD_CONFIG status.
 */
#include "korvalen/server/app/config.h"

#include <boost/program_options.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace korvalen::server {
namespace po = boost::program_options;

// XDG_DATA_HOME wins over HOME, and a variable set to an empty string counts as unset. With
// neither, the path is relative to the working directory: ./.local/share/korvalen-server.
std::string DefaultDataDir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    return std::string(xdg) + "/korvalen-server";
  }
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.local/share/korvalen-server";
}

Result<CommandLine> ParseCommandLine(int argc, const char* const* argv) {
  CommandLine out;
  ServerSettings& s = out.settings;
  // These three are read into plain integers and moved to the settings only after their range
  // checks. Cast unchecked to uint16_t, port 70000 would become 4464. They start from the
  // settings' own defaults, which the help text prints.
  int port = s.port;
  int64_t token_ttl = s.access_token_ttl.count();
  int64_t realtime_idle = s.realtime_idle_timeout.count();
  std::string config_file;
  po::options_description opts(
      "korvalen-server [admin list-users|approve <email>|make-admin <email>] [options]");
  // clang-format off
  opts.add_options()
    ("help,h", "show this help")
    ("config", po::value(&config_file), "config file with \"option = value\" lines")
    ("address", po::value(&s.address)->default_value(s.address), "listen address")
    ("port", po::value(&port)->default_value(port), "listen port (0: any free port)")
    ("threads", po::value(&s.threads)->default_value(s.threads), "worker threads")
    ("data-dir", po::value(&s.data_dir), "data folder (default ~/.local/share/korvalen-server)")
    ("db-url", po::value(&s.database_url), "postgresql://... or sqlite:<file> (default: SQLite in the data folder)")
    ("api-key", po::value(&s.api_key), "publishable API key clients must send as apikey (empty: not checked)")
    ("public-url", po::value(&s.public_url), "base address of links in mail (default http://<address>:<port>)")
    ("allowed-origin", po::value(&s.allowed_origins)->composing(), "web origin allowed by CORS and as a link return address; repeatable; * allows all")
    ("body-limit", po::value(&s.body_limit)->default_value(s.body_limit), "largest request body in bytes")
    ("smtp-url", po::value(&s.smtp_url), "smtp://host:587 or smtps://host:465 (empty: spool mail in the data folder)")
    ("smtp-user", po::value(&s.smtp_user), "SMTP user name")
    ("smtp-password", po::value(&s.smtp_password), "SMTP password (prefer KORVALEN_SMTP_PASSWORD)")
    ("mail-from", po::value(&s.mail_from)->default_value(s.mail_from), "sender of outgoing mail")
    ("captcha-secret", po::value(&s.captcha_secret), "captcha secret; when set, sign-in, sign-up and recovery need a token (prefer KORVALEN_CAPTCHA_SECRET)")
    ("captcha-verify-url", po::value(&s.captcha_verify_url)->default_value(s.captcha_verify_url), "captcha verification address")
    ("terms-version", po::value(&s.terms.version)->default_value(s.terms.version), "current terms of use version (empty: none)")
    ("privacy-version", po::value(&s.privacy.version)->default_value(s.privacy.version), "current privacy policy version (empty: none)")
    ("terms-changes-en", po::value<std::string>(), "what changed in the terms, English")
    ("terms-changes-ru", po::value<std::string>(), "what changed in the terms, Russian")
    ("terms-changes-es", po::value<std::string>(), "what changed in the terms, Spanish")
    ("privacy-changes-en", po::value<std::string>(), "what changed in the privacy policy, English")
    ("privacy-changes-ru", po::value<std::string>(), "what changed in the privacy policy, Russian")
    ("privacy-changes-es", po::value<std::string>(), "what changed in the privacy policy, Spanish")
    ("disable-signup", po::bool_switch(&s.signup_disabled), "refuse new sign-ups")
    ("max-items", po::value(&s.max_items_per_user)->default_value(s.max_items_per_user), "items one user may own (a user's own cap wins)")
    ("listing-cache-rows", po::value(&s.listing_cache_rows)->default_value(s.listing_cache_rows), "item rows of users' data kept between listings, about 1.5 KB each (0: none)")
    ("access-token-ttl", po::value(&token_ttl)->default_value(token_ttl), "access token lifetime in seconds")
    ("realtime-idle-timeout", po::value(&realtime_idle)->default_value(realtime_idle), "seconds a realtime socket may stay silent (no heartbeat) before it is closed")
    ("realtime-sockets-per-user", po::value(&s.realtime_sockets_per_user)->default_value(s.realtime_sockets_per_user), "joined realtime sockets one user may hold at once")
    ("realtime-message-limit", po::value(&s.realtime_message_limit)->default_value(s.realtime_message_limit), "largest realtime message from a client in bytes")
    ("realtime-send-limit", po::value(&s.realtime_send_limit)->default_value(s.realtime_send_limit), "bytes of notices a realtime socket may have unsent before it counts as stuck and is closed")
    ("feed-workers", po::value(&s.feed_workers)->default_value(s.feed_workers), "threads that fetch subscribed calendars (0: this instance fetches none)")
    ("feed-test-allow", po::value(&s.feed_test_allow)->composing(), "for tests only: a loopback host:port the calendar fetcher and preview may reach; repeatable")
    ("log-level", po::value<std::string>()->default_value("info"), "debug, info, warn or error");
  // clang-format on
  po::options_description hidden;
  // Positional words sit in a separate group: the command line accepts them, but they stay out of
  // the help text and cannot come from the environment or the config file, which are parsed
  // against opts alone.
  hidden.add_options()("words", po::value<std::vector<std::string>>(), "");
  po::options_description all;
  all.add(opts).add(hidden);
  po::positional_options_description positional;
  // -1 lets "words" take any number of positional arguments.
  positional.add("words", -1);
  po::variables_map vm;
  try {
    // po::store keeps a value stored by an earlier call unless it was only a default, so the
    // command line beats the environment and the environment beats the config file. The composing
    // options, allowed-origin and feed-test-allow, add up across the sources instead.
    po::store(po::command_line_parser(argc, argv).options(all).positional(positional).run(), vm);
    po::store(po::parse_environment(opts,
                                    [&](const std::string& env) -> std::string {
                                      // An empty result makes the parser skip the variable.
                                      // KORVALEN_SMTP_PASSWORD loses its 9-character prefix and
                                      // becomes smtp-password.
                                      if (!env.starts_with("KORVALEN_")) return "";
                                      std::string name = env.substr(9);
                                      for (char& c : name) {
                                        c = c == '_' ? '-' : static_cast<char>(std::tolower(c));
                                      }
                                      // The name must match in full, since false turns
                                      // abbreviations off. An unknown KORVALEN_ variable is
                                      // ignored, where returning its name would make the parser
                                      // throw.
                                      return opts.find_nothrow(name, false) ? name : "";
                                    }),
              vm);
    // Read from vm because config_file is not filled until notify. The environment is already
    // stored here, so KORVALEN_CONFIG can name the file too.
    if (vm.count("config")) {
      const std::string file = vm["config"].as<std::string>();
      std::ifstream in(file);
      if (!in) return Status("BAD_CONFIG", "cannot read " + file);
      // Unlike an unknown environment variable, an unknown name in the file throws and ends as
      // BAD_CONFIG.
      po::store(po::parse_config_file(in, opts), vm);
    }
    // Writes the merged values to the bound variables. Before this call the settings still hold
    // their defaults.
    po::notify(vm);
  } catch (const po::error& e) {
    return Status("BAD_CONFIG", e.what());
  }
  std::ostringstream help;
  help << opts;
  out.help_text = help.str();
  out.show_help = vm.count("help") > 0;
  if (port < 0 || port > 65535) return Status("BAD_CONFIG", "port out of range");
  s.port = static_cast<uint16_t>(port);
  if (token_ttl < 60 || token_ttl > 86400)
    return Status("BAD_CONFIG", "access-token-ttl must be 60..86400");
  s.access_token_ttl = std::chrono::seconds(token_ttl);
  if (realtime_idle < 1 || realtime_idle > 3600)
    return Status("BAD_CONFIG", "realtime-idle-timeout must be 1..3600");
  s.realtime_idle_timeout = std::chrono::seconds(realtime_idle);
  if (s.realtime_sockets_per_user < 1)
    return Status("BAD_CONFIG", "realtime-sockets-per-user must be at least 1");
  if (s.realtime_message_limit < 1024)
    return Status("BAD_CONFIG", "realtime-message-limit must be at least 1024");
  // The shift binds tighter than the comparison, so the floor is 64 * 1024 = 65536.
  if (s.realtime_send_limit < 64 << 10)
    return Status("BAD_CONFIG", "realtime-send-limit must be at least 65536");
  // These options have no bound variable and are fetched by name. An option that was not given
  // leaves its language's entry in changes as it was.
  for (const char* lang : {"en", "ru", "es"}) {
    if (auto key = std::string("terms-changes-") + lang; vm.count(key))
      s.terms.changes[lang] = vm[key].as<std::string>();
    if (auto key = std::string("privacy-changes-") + lang; vm.count(key))
      s.privacy.changes[lang] = vm[key].as<std::string>();
  }
  // data_dir has to be settled first, because the default database path is built from it.
  if (s.data_dir.empty()) s.data_dir = DefaultDataDir();
  if (s.database_url.empty()) s.database_url = "sqlite:" + s.data_dir + "/korvalen.db";
  // Uses the port assigned after its range check. The loop below strips trailing slashes, so that
  // a path such as /auth/v1/verify can be appended without doubling one.
  if (s.public_url.empty()) s.public_url = "http://" + s.address + ":" + std::to_string(s.port);
  while (!s.public_url.empty() && s.public_url.back() == '/') s.public_url.pop_back();
  if (s.feed_workers < 0 || s.feed_workers > 64)
    return Status("BAD_CONFIG", "feed-workers must be 0..64");
  if (s.threads < 1 || s.threads > 256) return Status("BAD_CONFIG", "threads must be 1..256");
  // "admin approve X" gives the command admin and the admin_args approve and X. The option is
  // present only with at least one word, so front() is valid; without words command keeps its
  // initial value.
  if (vm.count("words")) {
    auto words = vm["words"].as<std::vector<std::string>>();
    out.command = words.front();
    out.admin_args.assign(words.begin() + 1, words.end());
    if (out.command != "admin" && out.command != "serve") {
      return Status("BAD_CONFIG", "unknown command " + out.command);
    }
  }
  return out;
}

}  // namespace korvalen::server
