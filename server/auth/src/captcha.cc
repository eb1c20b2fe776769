/*
 * Asks a captcha service over HTTP whether a client's token is genuine. Verify posts a form,
 * Collect gathers the reply, and the token passes when the reply is a JSON object whose success is
 * true. With no secret configured the check is off and tokens pass unseen. Other outcomes, a
 * timeout included, give CAPTCHA_FAILED, so an unreachable service blocks the request.
 */
#include "korvalen/server/auth/captcha.h"

#include <curl/curl.h>

#include "korvalen/model/bounded_json.h"
#include "korvalen/server/base/log.h"

namespace korvalen::server {
namespace {

// libcurl takes a return other than the byte count as a write error, so 0 aborts the transfer and
// Verify reports the service as unavailable.
size_t Collect(char* data, size_t size, size_t n, void* user) {
  auto* out = static_cast<std::string*>(user);
  if (out->size() + size * n > (64 << 10)) return 0;  // a verdict is tiny; refuse floods
  out->append(data, size * n);
  return size * n;
}

// The escaped buffer belongs to libcurl and must go back through curl_free, which accepts null.
std::string Escape(CURL* curl, const std::string& v) {
  char* e = curl_easy_escape(curl, v.c_str(), static_cast<int>(v.size()));
  std::string out = e ? e : "";
  curl_free(e);
  return out;
}

class HttpCaptchaVerifier final : public CaptchaVerifier {
 public:
  HttpCaptchaVerifier(std::string secret, std::string url)
      : secret_(std::move(secret)), url_(std::move(url)) {}

  Status Verify(const std::string& token, const std::string& remote_ip) override {
    if (secret_.empty()) return Status::Ok();
    if (token.empty()) return Status("CAPTCHA_FAILED", "no token");
    CURL* curl = curl_easy_init();
    if (!curl) return Status("CAPTCHA_FAILED", "unavailable");
    const std::string form = "secret=" + Escape(curl, secret_) +
                             "&response=" + Escape(curl, token) +
                             "&remoteip=" + Escape(curl, remote_ip);
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
    // libcurl does not copy this data, so form has to stay alive until curl_easy_perform returns.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, form.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    // Keeps libcurl from using signals for timeouts, which is needed with several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK || status != 200) {
      LogWarn("captcha_unreachable",
              {{"reason", rc != CURLE_OK ? curl_easy_strerror(rc) : "status"}, {"status", status}});
      return Status("CAPTCHA_FAILED", "unavailable");
    }
    const auto verdict = model::ParseBoundedJson(body, model::kMessageBounds);
    // The default is a JSON false, so a missing key is refused, and so is the string "true".
    if (verdict.ok() && verdict->is_object() &&
        verdict->value("success", nlohmann::json(false)) == true) {
      return Status::Ok();
    }
    return Status("CAPTCHA_FAILED", "refused");
  }

 private:
  const std::string secret_, url_;
};

}  // namespace

std::unique_ptr<CaptchaVerifier> MakeCaptchaVerifier(const ServerSettings& settings) {
  return std::make_unique<HttpCaptchaVerifier>(settings.captcha_secret,
                                               settings.captcha_verify_url);
}

}  // namespace korvalen::server
