// SPDX-License-Identifier: MIT
// Where a fleet program listens, as its option gives it: "PORT" (loopback),
// "HOST:PORT" or "[IPv6]:PORT", HOST a numeric address or "localhost".
#pragma once

#include <sys/socket.h>

#include <string>

namespace kestrane::fleet {

// `address`, given to `option`, as a socket address; false with `why`.
bool ResolveListenAddress(const std::string& option, const std::string& address, sockaddr_storage* out,
                          std::string* why);

// "HOST:PORT" or "[IPv6]:PORT", as a client's configuration names it.
std::string AddressText(const sockaddr_storage& address);

}  // namespace kestrane::fleet
