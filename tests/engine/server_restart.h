// A korvalen-server on loopback that can go away and come back as a device sees it: started
// again over the same data, on the same address and with the same signing key, so sessions and
// tokens issued before still hold.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "korvalen/server/testing/test_server.h"

namespace korvalen::client::testing {

// Starts a server over `db`. `port` and `key` are 0 and empty the first time; they are set to
// what that start chose, and a later start with them takes the same address and key. `adjust`,
// when set, changes further settings (the same ones at every start).
inline std::unique_ptr<server::testing::TestServer> StartServerAgain(
    const server::testing::TestDatabase& db, uint16_t& port, std::string& key,
    const std::function<void(server::ServerSettings&)>& adjust = nullptr) {
  auto server = std::make_unique<server::testing::TestServer>(db, [&](server::ServerSettings& s) {
    if (adjust) adjust(s);
    s.port = port;
    if (key.empty()) return;
    const auto file = std::filesystem::path(s.data_dir) / "server.key";
    std::ofstream(file, std::ios::binary) << key;
    std::filesystem::permissions(
        file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  });
  port = server->app().port();
  std::ifstream in(std::filesystem::path(server->app().settings().data_dir) / "server.key",
                   std::ios::binary);
  key.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return server;
}

}  // namespace korvalen::client::testing
