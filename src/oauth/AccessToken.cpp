/*
 * Keeps one address's access token in memory and renews it through a blocking refresh_token POST
 * to the grant's token URL. Get reuses the cached token while it has more than a minute left.
 * Otherwise it clears the token, posts the refresh, and stores the new token and its expiry. A
 * rotated refresh token is written into the grant and passed to OnGrantChanged so the caller can
 * keep it.
 */
#include "oauth/AccessToken.h"

#include "oauth/TokenEndpoint.h"

#include <QNetworkAccessManager>

namespace OAuth {

namespace {
// A token that would expire during the login it is fetched for is as good
// as expired.
constexpr int MarginSeconds = 60;
} // namespace

AccessToken::AccessToken(Grant grant)
    : m_grant(std::move(grant)), m_network(std::make_unique<QNetworkAccessManager>()) {}

AccessToken::~AccessToken() = default;

QByteArray AccessToken::Get(bool refresh) {
    // With an expiry of 12:00:00, the token is reused at 11:58:59 (plus 60 s is 11:59:59) but
    // renewed from 11:59:00 on.
    if (!refresh && !m_token.isEmpty() && Now().addSecs(MarginSeconds) < m_expiresAt)
        return m_token;
    // Clearing the token before the request means a throwing refresh leaves nothing cached, so the
    // next call asks again.
    m_token.clear();
    CheckEndpoint(m_grant.tokenUrl, QStringLiteral("token URL"));
    // RFC 6749 6.
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
    form.addQueryItem(QStringLiteral("refresh_token"), QString::fromUtf8(m_grant.refreshToken));
    form.addQueryItem(QStringLiteral("client_id"), m_grant.clientId);
    if (!m_grant.clientSecret.isEmpty())
        form.addQueryItem(QStringLiteral("client_secret"), m_grant.clientSecret);
    const EndpointReply reply = PostFormAndWait(*m_network, m_grant.tokenUrl, form, TimeOut * 1000);
    if (!reply.ok)
        throw EOAuthError(QStringLiteral("The sign-in of %1 is no longer accepted (%2): sign in "
                                         "again")
                              .arg(m_grant.user, reply.described));
    const Tokens tokens = TokensFrom(reply.json, Now());
    m_token = tokens.access;
    m_expiresAt = tokens.expiresAt;
    if (!tokens.refresh.isEmpty() && tokens.refresh != m_grant.refreshToken) {
        m_grant.refreshToken = tokens.refresh;
        if (OnGrantChanged)
            OnGrantChanged(m_grant);
    }
    return m_token;
}

} // namespace OAuth
