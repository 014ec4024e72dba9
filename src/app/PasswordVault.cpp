/*
 * Keeps passwords in the desktop keyring through QtKeychain jobs, which finish asynchronously and
 * report back through their finished signal. A job that fails with any error except a missing
 * entry switches the vault to session-only. From then on, Load answers empty and Store writes
 * nothing. SessionOnlyChanged announces the switch, and the shown code only ever switches it on.
 */
#include "app/PasswordVault.h"

#include <qt6keychain/keychain.h>

namespace {
// Every job uses this one service, so entries differ only by key.
const QString Service = QStringLiteral("Posmeran SMTP");

// POSMERAN_NO_KEYRING keeps tests and portable runs away from the user's
// keyring.
bool KeyringWanted() {
    return !qEnvironmentVariableIsSet("POSMERAN_NO_KEYRING");
}
} // namespace

// The probe answers later, so until it does, Load and Store still go to the keyring.
PasswordVault::PasswordVault(QObject *parent) : QObject(parent), m_sessionOnly(!KeyringWanted()) {
    if (m_sessionOnly)
        return;
    // Ask for an entry that is never written: "not found" means a keyring
    // answers; any other outcome, that none does.
    auto *probe = new QKeychain::ReadPasswordJob(Service, this);
    probe->setKey(QStringLiteral("(probe)"));
    connect(probe, &QKeychain::Job::finished, this, [this, probe] {
        if (probe->error() != QKeychain::NoError && probe->error() != QKeychain::EntryNotFound)
            SetSessionOnly(true);
    });
    probe->start();
}

void PasswordVault::SetSessionOnly(bool on) {
    // The check makes the signal fire only on a real change.
    if (m_sessionOnly == on)
        return;
    m_sessionOnly = on;
    Q_EMIT SessionOnlyChanged(on);
}

void PasswordVault::Load(const QString &key, std::function<void(const QString &)> done) {
    // Here `done` runs at once, inside Load. Otherwise it runs later from the job's finished
    // signal, so callers must handle both cases.
    if (m_sessionOnly || key.isEmpty()) {
        done(QString());
        return;
    }
    auto *job = new QKeychain::ReadPasswordJob(Service, this);
    job->setKey(key);
    connect(job, &QKeychain::Job::finished, this, [this, job, done = std::move(done)] {
        if (job->error() == QKeychain::NoError) {
            done(job->textData());
            return;
        }
        // A missing entry just means no password is kept, and it leaves the mode as it is.
        if (job->error() != QKeychain::EntryNotFound)
            SetSessionOnly(true);
        done(QString());
    });
    job->start();
}

void PasswordVault::Store(const QString &key, const QString &password) {
    if (m_sessionOnly || key.isEmpty())
        return;
    QKeychain::Job *job = nullptr;
    if (password.isEmpty()) {
        auto *remove = new QKeychain::DeletePasswordJob(Service, this);
        remove->setKey(key);
        job = remove;
    } else {
        auto *write = new QKeychain::WritePasswordJob(Service, this);
        write->setKey(key);
        write->setTextData(password);
        job = write;
    }
    connect(job, &QKeychain::Job::finished, this, [this, job] {
        if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
            SetSessionOnly(true);
    });
    job->start();
}
