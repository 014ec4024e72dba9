#pragma once

#include "oauth/OAuthTypes.h"

#include <QObject>
#include <QTimer>

#include <functional>

class QNetworkAccessManager;
class QOAuth2AuthorizationCodeFlow;
class QOAuthHttpServerReplyHandler;

namespace OAuth {

// One sign-in attempt: the authorization code flow with PKCE and a
// loopback redirect (RFC 6749 4.1, RFC 7636, RFC 8252), or the device flow
// (RFC 8628). It ends with exactly one of succeeded or failed.
class SignIn : public QObject {
    Q_OBJECT
public:
    explicit SignIn(Endpoints endpoints, QObject *parent = nullptr);
    ~SignIn() override;

    // Shows the user the page to sign in on: the window opens the system
    // browser, the command line prints it, tests fetch it.
    std::function<void(const QUrl &)> OpenBrowser;
    // The device flow's page and the code to type there.
    std::function<void(const QUrl &, const QString &code)> ShowCode;

    // How long the user has to answer (120 s unless set).
    void setTimeOut(int seconds) { m_timeOutSeconds = seconds; }

    // Listens on 127.0.0.1 on a port the system picks and sends the user to
    // the authorization page. Throws EOAuthError when it cannot start.
    void StartBrowser();
    // Asks the device endpoint for a code and polls the token endpoint.
    void StartDevice();
    // Ends the attempt without a signal.
    void Cancel();

    // The redirect URI of the browser flow (empty before StartBrowser).
    QString RedirectUri() const { return m_redirectUri; }

Q_SIGNALS:
    void succeeded(const OAuth::Tokens &tokens);
    void failed(const QString &reason);

private:
    void OnCallback(const QVariantMap &values);
    void ExchangeCode(const QString &code);
    void Poll();
    void Finish();
    void Fail(const QString &reason);
    void AfterPageSent(std::function<void()> then);
    void Succeed(const QJsonObject &json);
    QUrlQuery ClientForm() const;
    void StartTimeOut();

    Endpoints m_endpoints;
    QNetworkAccessManager *m_network;
    QOAuth2AuthorizationCodeFlow *m_flow = nullptr;
    QOAuthHttpServerReplyHandler *m_listener = nullptr;
    QTimer m_timeOut;
    QTimer m_poll;
    int m_timeOutSeconds = 120;
    QString m_state;
    QByteArray m_verifier;
    QString m_redirectUri;
    QString m_deviceCode;
    bool m_done = false;
    bool m_answered = false; // the redirect listener had its one answer
};

// RFC 7636 4.1 and 4.2: a verifier of 43 characters and its S256
// challenge.
QByteArray NewCodeVerifier();
QByteArray CodeChallenge(const QByteArray &verifier);

} // namespace OAuth
