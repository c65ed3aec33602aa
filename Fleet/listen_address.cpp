// SPDX-License-Identifier: MIT
#include "listen_address.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <charconv>
#include <cstring>

namespace kestrane::fleet {

// The text is split at its last colon, so the colons inside a bracketed IPv6 address stay with the
// host: "[::1]:502" gives "::1" and "502". A bare "::1" splits into ":" and "1" and is refused, as
// ":" is no numeric address. `out` is written only on success, `why` only on failure.
bool ResolveListenAddress(const std::string& option, const std::string& address, sockaddr_storage* out,
                          std::string* why) {
  std::string host = "127.0.0.1", port = address;
  if (const size_t colon = address.rfind(':'); colon != std::string::npos) {
    host = address.substr(0, colon);
    port = address.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  }
  // getaddrinfo takes any number as a port and keeps its low 16 bits (99999 is 34463).
  unsigned number = 0;
  // from_chars takes no sign or leading space and stops at the first character that is no digit,
  // so `end` must reach the text's end: "80x" is refused.
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
  if (port.empty() || error != std::errc() || end != port.data() + port.size() || number > 65535) {
    *why = option + " " + address + ": PORT is a number from 0 (any free one) to 65535";
    return false;
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  // AI_NUMERICHOST keeps a host name from starting a DNS lookup; "localhost" is the one name
  // resolved.
  hints.ai_flags = AI_NUMERICSERV | (host == "localhost" ? 0 : AI_NUMERICHOST);
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
    *why =
        option + " " + address + ": give PORT, HOST:PORT or [IPv6]:PORT, HOST a numeric address or localhost";
    return false;
  }
  // The first address found is copied out before the list that owns it is freed.
  std::memcpy(out, found->ai_addr, found->ai_addrlen);
  freeaddrinfo(found);
  return true;
}

std::string AddressText(const sockaddr_storage& address) {
  char host[INET6_ADDRSTRLEN] = "";
  const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
  const bool is6 = address.ss_family == AF_INET6;
  inet_ntop(address.ss_family, is6 ? static_cast<const void*>(&v6->sin6_addr) : &v4->sin_addr, host,
            sizeof host);
  // The port is held in network byte order; the brackets set an IPv6 address's colons apart from
  // the port's.
  const unsigned port = ntohs(is6 ? v6->sin6_port : v4->sin_port);
  return (is6 ? "[" + std::string(host) + "]" : std::string(host)) + ":" + std::to_string(port);
}

}  // namespace kestrane::fleet
