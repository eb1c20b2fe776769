// Test support: a TLS endpoint on 127.0.0.1 in front of a plain TCP port on 127.0.0.1. Each
// connection is decrypted and its bytes passed on both ways unchanged, so a real client can
// reach a server that speaks only plain HTTP and WebSocket over https:// and wss://.
#pragma once

#include <cstdint>
#include <memory>

#include "korvalen/testing/test_certificates.h"

namespace korvalen::testing {

class TlsRelay {
 public:
  // Listens on an ephemeral port with the certificate of `certificates` (which must outlive
  // the relay) and forwards to `target_port`.
  TlsRelay(const TestCertificates& certificates, uint16_t target_port);
  // Stops listening and drops every connection.
  ~TlsRelay();
  TlsRelay(const TlsRelay&) = delete;
  TlsRelay& operator=(const TlsRelay&) = delete;

  uint16_t port() const;
  // Connections accepted so far, and those whose TLS handshake failed. Thread-safe.
  int accepted() const;
  int failed_handshakes() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvalen::testing
