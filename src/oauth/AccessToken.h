#pragma once

#include "oauth/OAuthTypes.h"

#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace OAuth {

// The access token of one signed-in address. It lives in this object's
// memory only and is renewed with the refresh token when it has expired
// (or is about to) or when the caller says the server called it stale.
class AccessToken {
public:
    explicit AccessToken(Grant grant);
    ~AccessToken();

    // A token good for now; with `refresh`, a new one whatever the old one's
    // expiry. Waits for the token endpoint (in the event loop) for at most
    // TimeOut seconds. Throws EOAuthError: a refused refresh means the
    // address must sign in again.
    QByteArray Get(bool refresh = false);

    // The clock; tests move it.
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTimeUtc(); };
    // Told of a new refresh token the server rotated in (RFC 6749 6), to
    // be kept instead of the old one.
    std::function<void(const Grant &)> OnGrantChanged;
    int TimeOut = 60;

private:
    Grant m_grant;
    QByteArray m_token;
    QDateTime m_expiresAt;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

} // namespace OAuth
