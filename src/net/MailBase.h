#pragma once

#include "net/Socket.h"

// The protocol-neutral base of the mail clients: a session is Connect
// (Open, then Login) and Disconnect (Logout, then Close).
class TmsMailBase : public TagSocket {
    Q_OBJECT
public:
    explicit TmsMailBase(QObject *owner = nullptr);

    // Opens a session unless a socket exists already (also one left by an
    // attempt that failed in Login).
    void Connect();
    // Ends the session if a socket exists: Logout, then Close. When Logout
    // raises, the socket stays open.
    void Disconnect();

    virtual void Login() = 0;
    virtual void Logout() = 0;
};
