#pragma once

#include <QString>

// The numbered texts of the transport: the component's own messages from
// 57000 up and the Windows Sockets error texts under the error code itself
// ("[10061] Connection refused"). A number without a text gives "Error #"
// followed by the number.
namespace SocketErrors {

constexpr int ServerRequired = 57002;  // "Server property is required"
constexpr int InvalidVersion = 57003;  // "Invalid Winsock version"
constexpr int ResolveFailed = 57004;   // "Error resolving remote host"
constexpr int ServiceRequired = 57005; // "Service name is required"
constexpr int NotConnected = 57008;    // "You have to connect to the server first"
constexpr int MessageRequired = 57102; // "MailMessage property must be assigned"

QString Text(int number);

} // namespace SocketErrors
