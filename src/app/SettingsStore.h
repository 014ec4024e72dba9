#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QSettings;

// The flat store of named string values behind the configuration page.
// It knows nothing of controls: the about box (TfrmAbout) moves values
// between the store and the main window's controls.
class SettingsStore {
public:
    using Factory = std::function<std::unique_ptr<QSettings>()>;

    // The default factory opens the user's own settings of organisation
    // "Trevannic", application "Posmeran". Tests pass a factory for a
    // temporary file.
    explicit SettingsStore(Factory factory = {});
    ~SettingsStore();

    // The stored text of a value; nullopt when the value is missing.
    std::optional<QString> text(QLatin1StringView name);

    // A flag: any integer other than 0 is true; a missing value or a text
    // that is not an integer gives `fallback`.
    bool flag(QLatin1StringView name, bool fallback);

    // Stores every value in the given order, as strings, and flushes them.
    // Throws EFCreateError when the store cannot be written.
    void writeAll(const QList<QPair<QLatin1StringView, QString>> &values);

    static QString flagText(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

    // The file (or registry path) the values live in.
    QString fileName();

private:
    QSettings &settings();

    Factory m_factory;
    std::unique_ptr<QSettings> m_settings;
};
