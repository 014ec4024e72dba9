#pragma once

#include <QString>

#include <cstdint>

// Stand-in for the SMTP client msSMTP: holds the four values the main
// window sets on it until the real client takes its place.
class SmtpClientStandIn {
public:
    QString Server;
    // The main window's design value; the client itself would start at 25.
    std::uint16_t DefaultPort = 26;
    int TimeOut = 60; // seconds
    // Setting it true would load the sockets library.
    bool WinsockLoaded = false;
};
