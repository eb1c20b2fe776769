// Google Maps links: which addresses the map-link resolver accepts, and the resolver that follows
// short and consent links from the host until it reaches a full Maps address. The resolver sends
// only GET requests to accepted addresses and never reads a response body.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvalen/host/command_reply.h"

namespace korvalen::host {

// True when `text` is an https address of 12 to 2048 UTF-8 bytes without white space whose host
// is Google's Maps short-link host (path longer than "/"), Google's general short-link host (path
// "/maps/..." longer than 6), the maps or consent sub-domain of a Google country domain, or a
// Google country domain itself or its www sub-domain with the path "/maps" or "/maps/...".
bool IsMapLink(std::string_view text);

// The form-decoded value of the first "continue" query parameter when `address` is on a
// consent.google.<suffix> host; nullopt otherwise.
std::optional<std::string> ConsentContinue(std::string_view address);

// How the resolver reaches the network. The defaults are what the app uses; tests point the
// connections and the trusted certificates at a local server and shorten the time limit.
struct MapLinkResolverOptions {
  std::chrono::milliseconds time_limit{5000};  // per request, up to the response head
  // libcurl "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT" entries; empty in the app.
  std::vector<std::string> connect_to;
  std::string ca_file;    // trusted certificates; empty: the system's
  bool use_proxy = true;  // honour the environment's proxy settings
};

// Follows `url` through at most 5 requests and answers the resolved Maps address, or one of the
// resolver's error texts ("не ссылка на Google Карты", "запрос не прошёл: <detail>", ...).
// Blocks for up to 5 requests × the time limit: call it off the window's thread. Thread-safe;
// every call uses its own HTTP client.
CommandReply ResolveMapLink(std::string_view url, const MapLinkResolverOptions& options = {});

}  // namespace korvalen::host
