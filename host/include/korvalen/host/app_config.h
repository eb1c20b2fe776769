// The app's fixed configuration: names, the one window, the user-agent string and the start-up
// colour that keeps the window dark while the client loads.
#pragma once

#include <cstdint>
#include <string_view>

namespace korvalen::host {

struct Rgb {
  std::uint8_t r, g, b;
};

struct AppConfig {
  std::string_view product_name = "korvalen";
  std::string_view version = "0.9.77";
  // Names the per-user folder of the web view's storage.
  std::string_view identifier = "com.korvalen.mac";
  std::string_view window_label = "main";
  int width = 800;
  int height = 600;
  std::string_view user_agent =
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/130.0.0.0 Safari/537.36 KorvalenApp";
  Rgb startup_background{26, 33, 43};  // #1a212b
  // The custom scheme the content table is served under, and the page it opens.
  std::string_view scheme = "korvalen";
  std::string_view start_url = "korvalen://app/";
};

}  // namespace korvalen::host
