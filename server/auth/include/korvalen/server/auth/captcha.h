// Verification of captcha tokens against the configured verification address. Without a
// secret no token is required.
#pragma once

#include <memory>
#include <string>

#include "korvalen/model/status.h"
#include "korvalen/server/base/settings.h"

namespace korvalen::server {

class CaptchaVerifier {
 public:
  virtual ~CaptchaVerifier() = default;
  // OK when no secret is configured or the service accepts token; "CAPTCHA_FAILED" when the
  // token is missing or refused, or the service cannot be reached. Thread-safe; blocks on HTTP.
  virtual Status Verify(const std::string& token, const std::string& remote_ip) = 0;
};

// POSTs secret, response and remoteip as a form to settings.captcha_verify_url and reads
// {"success": true}. The secret never appears in logs or errors.
std::unique_ptr<CaptchaVerifier> MakeCaptchaVerifier(const ServerSettings& settings);

}  // namespace korvalen::server
