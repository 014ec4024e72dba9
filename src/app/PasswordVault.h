#pragma once

#include <QObject>
#include <QString>

#include <functional>

// The SMTP password, kept out of the plain settings: in the desktop keyring
// (Secret Service, KWallet, ... through QtKeychain) under the service
// "Posmeran SMTP" and the server and user name as the key. Where no keyring
// answers, the password lives in memory for this session only, and
// SessionOnly() says so.
class PasswordVault : public QObject {
    Q_OBJECT
public:
    explicit PasswordVault(QObject *parent = nullptr);

    // Asks the keyring; `done` gets the password (empty when none is kept).
    void Load(const QString &key, std::function<void(const QString &)> done);
    void Store(const QString &key, const QString &password);
    bool SessionOnly() const { return m_sessionOnly; }

Q_SIGNALS:
    void SessionOnlyChanged(bool sessionOnly);

private:
    void SetSessionOnly(bool on);

    bool m_sessionOnly = false;
};
