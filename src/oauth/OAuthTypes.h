#pragma once

#include "base/Exceptions.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

namespace OAuth {

// A refused or failed sign-in, refresh or token store access. The message
// never holds a token.
POSMERAN_DECLARE_EXCEPTION(EOAuthError);

// Where and as whom to ask for tokens.
struct Endpoints {
    QUrl authorization; // browser flow (RFC 6749 4.1)
    QUrl token;
    QUrl device; // device flow (RFC 8628 3.1); empty when not offered
    QString clientId;
    QString clientSecret; // "installed application" secrets are not secret
    QString scope;
};

// What a token endpoint answered to a grant.
struct Tokens {
    QByteArray access;
    QByteArray refresh; // empty when the server kept the old one
    QDateTime expiresAt;
};

// What is kept between runs for one signed-in address: enough to ask for
// a new access token, never an access token itself.
struct Grant {
    QString user;
    QUrl tokenUrl;
    QString clientId;
    QString clientSecret;
    QString scope;
    QByteArray refreshToken;
};

// What is kept of a sign-in of `user` through `endpoints`.
Grant GrantFor(const QString &user, const Endpoints &endpoints, const QByteArray &refreshToken);

// RFC 6749 3.1 and 3.2: the endpoints must use TLS. Plain http is let
// through only for this machine (RFC 8252 8.3 loopback). Throws EOAuthError
// naming `what`.
void CheckEndpoint(const QUrl &url, const QString &what);

} // namespace OAuth
