#pragma once

#include "oauth/OAuthTypes.h"

#include <QList>
#include <optional>

namespace OAuth {

// Published sending limits; 0 where the provider publishes none.
struct SendingLimits {
    int perMinute = 0;
    int perHour = 0;
    int perDay = 0;
    QString unit;
    QString source;
};

// One preset of providers.json: the server and, for the providers that
// sign in with OAuth 2, its endpoints and scope.
struct Provider {
    QString id;
    QString name;
    QString server;
    int port = 0;
    QString security; // "none", "starttls" or "ssl"
    bool oauth = false;
    QString oauthPreset; // "google", "microsoft"
    Endpoints endpoints; // without client ID and secret
    bool secretNeeded = false;
    SendingLimits limits;
};

QList<Provider> Providers();
std::optional<Provider> FindProvider(const QString &id);
// The endpoints of --provider google|microsoft (Google's and Microsoft
// 365's).
std::optional<Endpoints> PresetEndpoints(const QString &preset);

} // namespace OAuth
