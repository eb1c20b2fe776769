// The authentication endpoints under /auth/v1: sign-up with email confirmation, password
// sign-in, rotating refresh tokens, sign-out, password recovery, the user record, and the TOTP
// second factor. Answers are JSON; failures are {code, message} with a lower-case code
// ("invalid_credentials", "weak_password", ...) as documented in docs/backend-api.md.
#pragma once

#include <string_view>

#include "korvalen/server/auth/services.h"
#include "korvalen/server/http/http_server.h"

namespace korvalen::server {

class AuthApi {
 public:
  explicit AuthApi(Services& services);

  // Answers one request whose path starts with "/auth/v1"; sub is the rest ("/signup", ...).
  HttpResponse Handle(const HttpRequest& request, std::string_view sub);

 private:
  HttpResponse SignUp(const HttpRequest& request);
  HttpResponse Token(const HttpRequest& request);
  HttpResponse PasswordGrant(const HttpRequest& request, const nlohmann::json& body);
  HttpResponse RefreshGrant(const HttpRequest& request, const nlohmann::json& body);
  HttpResponse Verify(const HttpRequest& request);
  HttpResponse Recover(const HttpRequest& request);
  HttpResponse Logout(const HttpRequest& request);
  HttpResponse GetUser(const HttpRequest& request);
  HttpResponse UpdateUser(const HttpRequest& request);
  HttpResponse Enroll(const HttpRequest& request);
  HttpResponse Challenge(const HttpRequest& request, const std::string& factor_id);
  HttpResponse VerifyFactor(const HttpRequest& request, const std::string& factor_id);
  HttpResponse Unenroll(const HttpRequest& request, const std::string& factor_id);

  // Mails a one-time link of purpose ("signup", "recovery") to the user, within the per-address
  // mail limits. The token is stored only as a hash.
  void SendLink(const std::string& user_id, const std::string& email, const std::string& purpose,
                const std::string* redirect_to);
  // The redirect address when it belongs to an allowed origin, else "".
  std::string AllowedRedirect(const std::string* redirect_to) const;
  bool EmailAllowed(const std::string& email);

  Services& s_;
  const std::string dummy_hash_;  // verified against for unknown emails, so timing tells nothing
};

}  // namespace korvalen::server
