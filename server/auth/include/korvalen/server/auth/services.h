// The parts of a running server that the auth and procedure layers share. Owned by the app;
// every reference outlives the requests that use it.
#pragma once

#include <string>

#include "korvalen/server/auth/captcha.h"
#include "korvalen/server/auth/crypto.h"
#include "korvalen/server/auth/limits.h"
#include "korvalen/server/base/clock.h"
#include "korvalen/server/base/publisher.h"
#include "korvalen/server/base/random.h"
#include "korvalen/server/base/settings.h"
#include "korvalen/server/mail/mailer.h"
#include "korvalen/server/store/database.h"

namespace korvalen::server {

struct Services {
  const ServerSettings& settings;
  Database& db;
  Clock& clock;
  Random& random;
  Mailer& mailer;
  CaptchaVerifier& captcha;
  Publisher& publisher;
  RateLimiter& limiter;
  const ServerKeys& keys;
};

}  // namespace korvalen::server
