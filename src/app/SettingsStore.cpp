#include "app/SettingsStore.h"

#include "app/SettingsKeys.h"
#include "base/Convert.h"
#include "base/Exceptions.h"

#include <QSettings>

SettingsStore::SettingsStore(Factory factory) : m_factory(std::move(factory)) {
    if (!m_factory) {
        m_factory = [] {
            return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                               QString(SettingsKeys::Organization),
                                               QString(SettingsKeys::Application));
        };
    }
}

SettingsStore::~SettingsStore() = default;

QString SettingsStore::fileName() {
    return settings().fileName();
}

QSettings &SettingsStore::settings() {
    if (!m_settings)
        m_settings = m_factory();
    return *m_settings;
}

std::optional<QString> SettingsStore::text(QLatin1StringView name) {
    QSettings &s = settings();
    s.sync(); // see what was stored since the last load
    const QString key(name);
    if (!s.contains(key))
        return std::nullopt;
    // Only strings are ever written; anything else stored under the name by
    // another program reads as its text form (empty when it has none).
    return s.value(key).toString();
}

bool SettingsStore::flag(QLatin1StringView name, bool fallback) {
    const std::optional<QString> stored = text(name);
    int value = 0;
    if (!stored || !TryStrToInt(*stored, value))
        return fallback;
    return value != 0;
}

void SettingsStore::writeAll(const QList<QPair<QLatin1StringView, QString>> &values) {
    QSettings &s = settings();
    for (const auto &[name, value] : values)
        s.setValue(QString(name), value);
    s.sync();
    if (s.status() != QSettings::NoError)
        throw EFCreateError::forFile(s.fileName());
}
