/*
 * Runs one OAuth 2 sign-in, either through the browser or through the device flow. The browser
 * flow opens a loopback listener and lets Qt's authorization code flow build and open the
 * authorization URL with a PKCE challenge. It then takes over the listener's answer itself to
 * check the state and exchange the code with the verifier. The device flow posts for a user code
 * and polls the token endpoint on a single-shot timer. Both paths end in Succeed or Fail, which
 * call Finish. Finish sets m_done, and every later reply or timeout checking it is then dropped.
 */
#include "oauth/SignIn.h"

#include "oauth/TokenEndpoint.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QOAuth2AuthorizationCodeFlow>
#include <QOAuthHttpServerReplyHandler>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace OAuth {

namespace {

// Fills the buffer in whole quint32 words; the callers pass 32 and 24 bytes. Unpadded base64url
// turns 32 bytes into 43 characters and 24 bytes into 32.
QByteArray RandomUrlSafe(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(raw.data()),
                                         reinterpret_cast<quint32 *>(raw.data() + bytes));
    return raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

} // namespace

QByteArray NewCodeVerifier() {
    return RandomUrlSafe(32); // 43 characters of [A-Za-z0-9-_]
}

// Gives the unpadded base64url form of the verifier's SHA-256 digest: 32 digest bytes become 43
// characters, as the S256 method sends them.
QByteArray CodeChallenge(const QByteArray &verifier) {
    return QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

SignIn::SignIn(Endpoints endpoints, QObject *parent)
    : QObject(parent), m_endpoints(std::move(endpoints)),
      m_network(new QNetworkAccessManager(this)) {
    // Single-shot and started once per attempt, so the limit covers the whole sign-in, not each
    // step. Its Fail is ignored once the attempt is done.
    m_timeOut.setSingleShot(true);
    connect(&m_timeOut, &QTimer::timeout, this, [this] {
        Fail(QStringLiteral("No answer within %1 seconds: the sign-in timed out")
                 .arg(m_timeOutSeconds));
    });
    m_poll.setSingleShot(true);
    // Single-shot so that the next poll is armed only by the previous poll's reply, and two token
    // requests never overlap.
    connect(&m_poll, &QTimer::timeout, this, &SignIn::Poll);
}

SignIn::~SignIn() = default;

void SignIn::StartTimeOut() {
    m_timeOut.start(m_timeOutSeconds * 1000);
}

// Every POST to the endpoints carries this client part: the id always, and the secret only when
// one is set.
QUrlQuery SignIn::ClientForm() const {
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("client_id"), m_endpoints.clientId);
    if (!m_endpoints.clientSecret.isEmpty())
        form.addQueryItem(QStringLiteral("client_secret"), m_endpoints.clientSecret);
    return form;
}

void SignIn::StartBrowser() {
    CheckEndpoint(m_endpoints.authorization, QStringLiteral("authorization URL"));
    CheckEndpoint(m_endpoints.token, QStringLiteral("token URL"));
    // RFC 8252 7.3 and 8.3: the loopback IP literal, any port, and never an
    // address another machine can reach (the handler's default is every
    // address).
    m_listener = new QOAuthHttpServerReplyHandler(QHostAddress(QHostAddress::LocalHost), 0, this);
    if (!m_listener->isListening())
        throw EOAuthError(QStringLiteral("Cannot listen on 127.0.0.1 for the sign-in answer"));
    m_listener->setCallbackText(
        QStringLiteral("Posmeran has the answer of the sign-in. You may close this page."));
    // Kept because the code exchange must send the same redirect_uri that went with the
    // authorization request.
    m_redirectUri = m_listener->callback();

    // 24 random bytes give a 32-character state to compare with the answer's.
    m_state = QString::fromLatin1(RandomUrlSafe(24));
    m_verifier = NewCodeVerifier();
    m_flow = new QOAuth2AuthorizationCodeFlow(m_network, this);
    m_flow->setAuthorizationUrl(m_endpoints.authorization);
    m_flow->setAccessTokenUrl(m_endpoints.token);
    m_flow->setClientIdentifier(m_endpoints.clientId);
    m_flow->setScope(m_endpoints.scope);
    m_flow->setState(m_state);
    m_flow->setReplyHandler(m_listener);
    const QByteArray challenge = CodeChallenge(m_verifier);
    m_flow->setModifyParametersFunction(
        [challenge](QAbstractOAuth::Stage stage, QMultiMap<QString, QVariant> *parameters) {
            // RFC 7636 4.3: the challenge goes with the authorization request.
            if (stage == QAbstractOAuth::Stage::RequestingAuthorization) {
                parameters->insert(QStringLiteral("code_challenge"), challenge);
                parameters->insert(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
            }
        });
    // Without OpenBrowser the URL goes nowhere, and only the timeout or Cancel ends the attempt.
    connect(m_flow, &QAbstractOAuth::authorizeWithBrowser, this, [this](const QUrl &url) {
        if (OpenBrowser)
            OpenBrowser(url);
    });
    StartTimeOut();
    m_flow->grant();
    // The answer is ours to judge and the code ours to exchange: the flow
    // would send no code_verifier (RFC 7636 4.5) and drops a state
    // mismatch without a word.
    disconnect(m_listener, &QAbstractOAuthReplyHandler::callbackReceived, m_flow, nullptr);
    connect(m_listener, &QAbstractOAuthReplyHandler::callbackReceived, this, &SignIn::OnCallback);
}

void SignIn::OnCallback(const QVariantMap &values) {
    // m_done covers a cancelled, timed-out or failed attempt, and m_answered covers a second
    // request to the listener.
    if (m_done || m_answered)
        return;
    // One answer only: whatever it says, nothing more is listened for.
    m_answered = true;
    m_listener->close();
    const QString error = values.value(QStringLiteral("error")).toString();
    if (!error.isEmpty()) {
        const QString text = values.value(QStringLiteral("error_description")).toString();
        // With error "access_denied" and description "User declined", the reason reads "The
        // sign-in was refused: access_denied (User declined)".
        Fail(QStringLiteral("The sign-in was refused: %1")
                 .arg(text.isEmpty() ? error : QStringLiteral("%1 (%2)").arg(error, text)));
        return;
    }
    // RFC 6749 10.12: an answer to some other request (cross-site request
    // forgery) carries another state.
    if (values.value(QStringLiteral("state")).toString() != m_state) {
        Fail(QStringLiteral("The sign-in answer does not belong to this sign-in (state "
                            "mismatch): refused"));
        return;
    }
    const QString code = values.value(QStringLiteral("code")).toString();
    if (code.isEmpty()) {
        Fail(QStringLiteral("The sign-in answer holds no authorization code"));
        return;
    }
    ExchangeCode(code);
}

void SignIn::ExchangeCode(const QString &code) {
    QUrlQuery form = ClientForm();
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("authorization_code"));
    form.addQueryItem(QStringLiteral("code"), code);
    form.addQueryItem(QStringLiteral("redirect_uri"), m_redirectUri);
    form.addQueryItem(QStringLiteral("code_verifier"), QString::fromLatin1(m_verifier));
    // No m_answered reset is needed, since the listener is closed and this is the only exchange of
    // the attempt.
    PostForm(*m_network, m_endpoints.token, form, this, [this](const EndpointReply &reply) {
        if (!reply.ok) {
            Fail(QStringLiteral("The token endpoint refused the grant: %1").arg(reply.described));
            return;
        }
        Succeed(reply.json);
    });
}

void SignIn::StartDevice() {
    CheckEndpoint(m_endpoints.device, QStringLiteral("device authorization URL"));
    CheckEndpoint(m_endpoints.token, QStringLiteral("token URL"));
    QUrlQuery form = ClientForm();
    // The device authorization request carries the client part and the scope only, with no
    // grant_type.
    form.addQueryItem(QStringLiteral("scope"), m_endpoints.scope);
    StartTimeOut();
    PostForm(*m_network, m_endpoints.device, form, this, [this](const EndpointReply &reply) {
        // A reply arriving after Cancel, the timeout or an earlier failure is dropped.
        if (m_done)
            return;
        if (!reply.ok) {
            Fail(QStringLiteral("The device endpoint refused: %1").arg(reply.described));
            return;
        }
        const QJsonObject &j = reply.json;
        m_deviceCode = j.value(QLatin1String("device_code")).toString();
        const QString userCode = j.value(QLatin1String("user_code")).toString();
        // Google names it verification_url.
        QString page = j.value(QLatin1String("verification_uri")).toString();
        if (page.isEmpty())
            page = j.value(QLatin1String("verification_url")).toString();
        // All three are needed: the device code for polling, and the page and user code for the
        // user.
        if (m_deviceCode.isEmpty() || userCode.isEmpty() || page.isEmpty()) {
            Fail(QStringLiteral("The device endpoint's answer lacks a code or a page"));
            return;
        }
        // RFC 8628 3.2: poll every `interval` seconds, 5 when not given.
        const int interval = j.value(QLatin1String("interval")).toInt(5);
        m_poll.setInterval(std::max(1, interval) * 1000);
        if (ShowCode)
            ShowCode(QUrl(page), userCode);
        m_poll.start();
    });
}

// Sends one device_code token request per timer firing. The timer is rearmed only from the reply
// handler below.
void SignIn::Poll() {
    QUrlQuery form = ClientForm();
    form.addQueryItem(QStringLiteral("grant_type"),
                      QStringLiteral("urn:ietf:params:oauth:grant-type:device_code"));
    form.addQueryItem(QStringLiteral("device_code"), m_deviceCode);
    PostForm(*m_network, m_endpoints.token, form, this, [this](const EndpointReply &reply) {
        if (m_done)
            return;
        if (reply.ok) {
            Succeed(reply.json);
            return;
        }
        // RFC 8628 3.5.
        if (reply.error == QLatin1String("authorization_pending")) {
            // Still waiting for the user, so the poll is rearmed with the unchanged interval.
            m_poll.start();
            return;
        }
        if (reply.error == QLatin1String("slow_down")) {
            // The slowdown persists for all later polls: 5000 ms becomes 10000 ms, then 15000 ms
            // on a second slow_down.
            m_poll.setInterval(m_poll.interval() + 5000);
            m_poll.start();
            return;
        }
        // Any other error, such as an expired code or a denial, ends the attempt.
        Fail(QStringLiteral("The sign-in was refused: %1").arg(reply.described));
    });
}

void SignIn::Succeed(const QJsonObject &json) {
    Tokens tokens;
    try {
        // Uses the wall clock, not an injectable one, to turn expires_in into an expiry time.
        tokens = TokensFrom(json, QDateTime::currentDateTimeUtc());
    } catch (const EOAuthError &e) {
        Fail(e.message());
        return;
    }
    // A Grant keeps only the refresh token between runs, so an answer without one leaves nothing
    // to store.
    if (tokens.refresh.isEmpty()) {
        Fail(QStringLiteral("The token endpoint gave no refresh token: ask for offline access "
                            "in the scope"));
        return;
    }
    // Finish runs before the delayed signal, so replies and timeouts during the delay are already
    // ignored.
    Finish();
    AfterPageSent([this, tokens] { Q_EMIT succeeded(tokens); });
}

void SignIn::Fail(const QString &reason) {
    // The first outcome wins: a Fail after success, Cancel or an earlier Fail does nothing.
    if (m_done)
        return;
    Finish();
    AfterPageSent([this, reason] { Q_EMIT failed(reason); });
}

void SignIn::AfterPageSent(std::function<void()> then) {
    // The browser waits for the listener's page, which goes out in the
    // event loop's next passes; a program that ended at once would cut it
    // off and show the user a broken connection instead of the outcome.
    if (!m_answered) {
        then();
        return;
    }
    // The 200 ms delay applies only after a browser answer. Device-flow outcomes, and timeouts
    // before any answer, are signalled at once.
    QTimer::singleShot(200, this, std::move(then));
}

// Calling it again only repeats the stops and the close.
void SignIn::Finish() {
    m_done = true;
    m_timeOut.stop();
    m_poll.stop();
    if (m_listener)
        m_listener->close();
}

// Sets m_done without emitting, so any later Fail or reply handler returns silently.
void SignIn::Cancel() {
    Finish();
}

} // namespace OAuth
