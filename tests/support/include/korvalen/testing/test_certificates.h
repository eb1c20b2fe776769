// Test support: a throw-away certificate authority and one server certificate it signed, so a
// test can run a real TLS endpoint on loopback and point a real client at it with that
// authority as its only trust.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace korvalen::testing {

class TestCertificates {
 public:
  // Makes the authority and a certificate for `names` (host names, or IP addresses such as
  // "127.0.0.1") with the openssl command in a fresh temporary folder. Throws
  // std::runtime_error when a step fails.
  explicit TestCertificates(const std::vector<std::string>& names);
  // Removes the folder.
  ~TestCertificates();
  TestCertificates(const TestCertificates&) = delete;
  TestCertificates& operator=(const TestCertificates&) = delete;

  std::string ca_file() const { return (dir_ / "ca.pem").string(); }
  std::string certificate_file() const { return (dir_ / "server.pem").string(); }
  std::string key_file() const { return (dir_ / "server.key").string(); }

 private:
  void Make(const std::vector<std::string>& names);

  std::filesystem::path dir_;
};

}  // namespace korvalen::testing
