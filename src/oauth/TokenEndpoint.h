#pragma once

#include "oauth/OAuthTypes.h"

#include <QJsonObject>
#include <QUrlQuery>

#include <functional>

class QNetworkAccessManager;
class QObject;

namespace OAuth {

// One form POST to a token (or device authorization) endpoint and its
// JSON answer (RFC 6749 5.1, 5.2).
struct EndpointReply {
    bool ok = false;   // 2xx with a JSON object
    QJsonObject json;  // the object, also of an error answer
    QString error;     // "error" of the answer, or what went wrong
    QString described; // the error for people, without any token
};

void PostForm(QNetworkAccessManager &network, const QUrl &url, const QUrlQuery &form,
              QObject *context, std::function<void(const EndpointReply &)> done);

// The same, waiting (in the event loop) for at most `timeoutMs`.
EndpointReply PostFormAndWait(QNetworkAccessManager &network, const QUrl &url,
                              const QUrlQuery &form, int timeoutMs);

// The tokens of a successful answer; EOAuthError when it holds no access
// token.
Tokens TokensFrom(const QJsonObject &json, const QDateTime &now);

} // namespace OAuth
