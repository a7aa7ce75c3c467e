#pragma once

// What the server transports share: opening a listening socket with a
// message that names the port and its setting, and unguessable tokens.

#include <boost/asio/ip/tcp.hpp>

#include <string>

namespace platform::detail {

// Opens, binds and listens; raises EDSServerError naming `kind` (TCP, HTTP),
// the port and the setting that chooses it when that fails.
void Listen(boost::asio::ip::tcp::acceptor& acceptor, const std::string& address, int port, const char* kind,
            const std::string& portSetting);

// 128 random bits as 32 hexadecimal digits.
std::string RandomHex128();

}  // namespace platform::detail
