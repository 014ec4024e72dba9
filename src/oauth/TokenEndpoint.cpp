/*
 * Shared plumbing for the token and device endpoints. CheckEndpoint vets a URL. PostForm sends one
 * form POST and turns the answer into an EndpointReply. PostFormAndWait blocks on that POST in a
 * nested event loop with a time limit. TokensFrom reads an access token response, and GrantFor
 * packs what must be kept of a sign-in. SignIn uses the asynchronous POST and AccessToken the
 * waiting one.
 */
#include "oauth/TokenEndpoint.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace OAuth {

void CheckEndpoint(const QUrl &url, const QString &what) {
    // A relative URL or one without a host fails here, before its scheme is looked at.
    if (!url.isValid() || url.host().isEmpty())
        throw EOAuthError(QStringLiteral("The %1 is not a valid URL").arg(what));
    if (url.scheme() == QLatin1String("https"))
        return;
    const QHostAddress host(url.host());
    if (url.scheme() == QLatin1String("http") &&
        (host.isLoopback() || url.host() == QLatin1String("localhost")))
        return;
    throw EOAuthError(
        QStringLiteral("The %1 must use https: (%2)").arg(what, url.toDisplayString()));
}

void PostForm(QNetworkAccessManager &network, const QUrl &url, const QUrlQuery &form,
              QObject *context, std::function<void(const EndpointReply &)> done) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("Accept", "application/json");
    // A token endpoint that redirects is not followed: the form holds
    // secrets (RFC 6749 3.2 names one URL).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // The body is the form's fully encoded query string, for example
    // grant_type=refresh_token&refresh_token=...&client_id=....
    QNetworkReply *reply = network.post(request, form.toString(QUrl::FullyEncoded).toUtf8());
    // The handler is bound to `context`: if that object is destroyed first, `done` is never
    // called.
    QObject::connect(reply, &QNetworkReply::finished, context, [reply, done = std::move(done)] {
        reply->deleteLater();
        EndpointReply r;
        // The status is 0 when no HTTP answer came, as on a connection failure.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
        r.json = doc.object();
        // A 2xx answer whose body is not a JSON object, such as HTML, is treated as a failure.
        if (doc.isObject() && status >= 200 && status < 300) {
            r.ok = true;
            done(r);
            return;
        }
        r.error = r.json.value(QLatin1String("error")).toString();
        if (!r.error.isEmpty()) {
            const QString text = r.json.value(QLatin1String("error_description")).toString();
            r.described = text.isEmpty() ? r.error : QStringLiteral("%1 (%2)").arg(r.error, text);
        } else if (status != 0) {
            r.described = QStringLiteral("HTTP status %1 from %2")
                              .arg(status)
                              .arg(reply->url().toDisplayString(QUrl::RemoveQuery));
        } else {
            // No HTTP status means a network-level failure, so Qt's error text describes it.
            r.described = reply->errorString();
        }
        done(r);
    });
}

EndpointReply PostFormAndWait(QNetworkAccessManager &network, const QUrl &url,
                              const QUrlQuery &form, int timeoutMs) {
    QEventLoop loop;
    EndpointReply result;
    bool finished = false;
    // Capturing by reference holds, because the handler is bound to `loop`, which dies when this
    // function returns, so it cannot run afterwards.
    PostForm(network, url, form, &loop, [&](const EndpointReply &r) {
        result = r;
        finished = true;
        loop.quit();
    });
    // The timer is bound to the loop as well, so a late timeout after return does nothing.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!finished)
        loop.exec();
    // On a timeout, ok stays false and error stays empty, and only `described` is set. 60000 ms
    // reads "within 60 seconds".
    if (!finished) {
        result.described = QStringLiteral("No answer from %1 within %2 seconds")
                               .arg(url.toDisplayString(QUrl::RemoveQuery))
                               .arg(timeoutMs / 1000);
    }
    return result;
}

Tokens TokensFrom(const QJsonObject &json, const QDateTime &now) {
    Tokens t;
    t.access = json.value(QLatin1String("access_token")).toString().toUtf8();
    t.refresh = json.value(QLatin1String("refresh_token")).toString().toUtf8();
    if (t.access.isEmpty())
        throw EOAuthError(QStringLiteral("The token endpoint answered without an access token"));
    // RFC 6749 5.1: expires_in is recommended, not required; an hour is
    // what the big providers give.
    const int seconds = json.value(QLatin1String("expires_in")).toVariant().toInt();
    t.expiresAt = now.addSecs(seconds > 0 ? seconds : 3600);
    return t;
}

Grant GrantFor(const QString &user, const Endpoints &endpoints, const QByteArray &refreshToken) {
    Grant grant;
    grant.user = user;
    grant.tokenUrl = endpoints.token;
    grant.clientId = endpoints.clientId;
    grant.clientSecret = endpoints.clientSecret;
    grant.scope = endpoints.scope;
    grant.refreshToken = refreshToken;
    return grant;
}

} // namespace OAuth
