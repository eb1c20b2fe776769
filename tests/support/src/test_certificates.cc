/*
 * Builds a small certificate chain by running openssl in a folder of its own, which lives as long
 * as the object. The constructor makes the folder and hands over to Make, which writes the
 * extension file, then the authority, then the server's request, and last signs that request with
 * the authority. A failed command throws and ends the sequence.
 */
#include "korvalen/testing/test_certificates.h"

#include <unistd.h>

#include <boost/asio/ip/address.hpp>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

namespace korvalen::testing {
namespace {

void Run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
    throw std::runtime_error("test certificate step failed: " + command);
  }
}

bool IsAddress(const std::string& name) {
  boost::system::error_code ec;
  boost::asio::ip::make_address(name, ec);
  return !ec;
}

}  // namespace

TestCertificates::TestCertificates(const std::vector<std::string>& names) {
  std::random_device random;
  dir_ = std::filesystem::temp_directory_path() /
         ("korvalen-tls-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
  std::filesystem::create_directories(dir_);
  try {
    Make(names);
  } catch (...) {
    // The destructor does not run when a constructor throws, so the folder is removed here.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    throw;
  }
}

void TestCertificates::Make(const std::vector<std::string>& names) {
  std::string alt;
  for (const std::string& name : names) {
    alt += (alt.empty() ? "" : ",") + std::string(IsAddress(name) ? "IP:" : "DNS:") + name;
  }
  // The temporary stream closes at the end of the statement, so the file is complete before
  // openssl reads it.
  std::ofstream(dir_ / "ext.cnf") << "subjectAltName=" << alt
                                  << "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
  const std::string d = dir_.string();
  const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  Run("openssl req -x509" + key + " -keyout " + d + "/ca.key -out " + d +
      "/ca.pem -days 2 -subj /CN=korvalen-test-ca"
      " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign");
  Run("openssl req" + key + " -keyout " + d + "/server.key -out " + d +
      "/server.csr -subj /CN=korvalen-test-server");
  Run("openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d +
      "/ca.key -CAcreateserial -out " + d + "/server.pem -days 2 -extfile " + d + "/ext.cnf");
}

TestCertificates::~TestCertificates() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

}  // namespace korvalen::testing
