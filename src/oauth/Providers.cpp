/*
 * Reads the provider presets from the providers.json resource into Provider values, and finds one
 * by id or by OAuth preset. Every lookup parses the resource afresh, since nothing is cached. A
 * resource that cannot be opened gives an empty list, and both lookups then give nullopt.
 */
#include "oauth/Providers.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace OAuth {

QList<Provider> Providers() {
    QFile file(QStringLiteral(":/oauth/providers.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Malformed JSON, or a document without a "providers" array, yields an empty array and so an
    // empty list, with no error.
    const QJsonArray all = QJsonDocument::fromJson(file.readAll())
                               .object()
                               .value(QLatin1String("providers"))
                               .toArray();
    QList<Provider> result;
    for (const auto &value : all) {
        const QJsonObject o = value.toObject();
        Provider p;
        p.id = o.value(QLatin1String("id")).toString();
        p.name = o.value(QLatin1String("name")).toString();
        p.server = o.value(QLatin1String("server")).toString();
        // Absent keys read as 0, empty or false. A provider without a "limits" object gets
        // all-zero limits, which stands for "none published".
        p.port = o.value(QLatin1String("port")).toInt();
        p.security = o.value(QLatin1String("security")).toString();
        const QJsonObject oauth = o.value(QLatin1String("oauth")).toObject();
        // A provider counts as OAuth only if its "oauth" object holds at least one key, so an
        // empty object is the same as none.
        p.oauth = !oauth.isEmpty();
        p.oauthPreset = oauth.value(QLatin1String("preset")).toString();
        p.endpoints.authorization = QUrl(oauth.value(QLatin1String("authorization")).toString());
        p.endpoints.token = QUrl(oauth.value(QLatin1String("token")).toString());
        // A missing string gives an empty QUrl, which CheckEndpoint rejects if that flow is
        // started.
        p.endpoints.device = QUrl(oauth.value(QLatin1String("device")).toString());
        p.endpoints.scope = oauth.value(QLatin1String("scope")).toString();
        p.secretNeeded = oauth.value(QLatin1String("secret_needed")).toBool();
        const QJsonObject limits = o.value(QLatin1String("limits")).toObject();
        p.limits.perMinute = limits.value(QLatin1String("per_minute")).toInt();
        p.limits.perHour = limits.value(QLatin1String("per_hour")).toInt();
        p.limits.perDay = limits.value(QLatin1String("per_day")).toInt();
        p.limits.unit = limits.value(QLatin1String("unit")).toString();
        p.limits.source = limits.value(QLatin1String("source")).toString();
        result.append(p);
    }
    return result;
}

// File order decides: the first provider with this id is returned, and a later duplicate never is.
std::optional<Provider> FindProvider(const QString &id) {
    for (const Provider &p : Providers())
        if (p.id == id)
            return p;
    return std::nullopt;
}

std::optional<Endpoints> PresetEndpoints(const QString &preset) {
    // The first provider of a preset is its general one (Gmail for Google,
    // Microsoft 365's "common" tenant for Microsoft).
    for (const Provider &p : Providers())
        if (p.oauth && p.oauthPreset == preset)
            return p.endpoints;
    return std::nullopt;
}

} // namespace OAuth
