#pragma once

#include "oauth/OAuthTypes.h"

#include <optional>

namespace OAuth {

// Keeps the grant (refresh token and where to use it) of each signed-in
// address between runs: in the desktop keyring through QtKeychain (service
// "Posmeran OAuth2", the address as key), or where no keyring answers (or
// POSMERAN_NO_KEYRING is set) in "oauth2-tokens.json" in the settings
// folder, readable by its owner only (mode 0600). Access tokens are never
// kept.
class TokenStore {
public:
    // `folder` empty: the folder of the user's settings.
    explicit TokenStore(const QString &folder = {});

    bool UsesKeyring() const { return m_keyring; }
    QString FilePath() const { return m_file; }
    // For people: "the desktop keyring" or "FILE (readable by you only)".
    QString Where() const;

    // Throw EOAuthError when the keyring or the file fails.
    void Save(const Grant &grant);
    std::optional<Grant> Load(const QString &user);
    // Forgets the address's grant; true when there was one.
    bool Forget(const QString &user);

private:
    QJsonObject ReadFile() const;
    void WriteFile(const QJsonObject &all) const;

    QString m_file;
    bool m_keyring = false;
};

// The folder QSettings keeps the user's settings of Posmeran in.
QString SettingsFolder();

} // namespace OAuth
