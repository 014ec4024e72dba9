/*
 * Keeps each address's Grant between runs as JSON. It uses the desktop keyring, under one service
 * name with the address as key, when a keyring answers and POSMERAN_NO_KEYRING is unset. Otherwise
 * it uses one oauth2-tokens.json file that maps addresses to entries. The choice is fixed per
 * store at construction, from a probe made once per run. Keyring jobs run to their end in a nested
 * event loop. The file is rewritten whole through a 0600 temporary file that is renamed over the
 * old one.
 */
#include "oauth/TokenStore.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <qt6keychain/keychain.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace OAuth {

namespace {

const QString Service = QStringLiteral("Posmeran OAuth2");

// The address is not stored, since it is the entry's key. The secret is left out when empty, and
// FromJson reads that back as empty.
QJsonObject ToJson(const Grant &g) {
    QJsonObject o;
    o.insert(QLatin1String("token_url"), g.tokenUrl.toString());
    o.insert(QLatin1String("client_id"), g.clientId);
    if (!g.clientSecret.isEmpty())
        o.insert(QLatin1String("client_secret"), g.clientSecret);
    o.insert(QLatin1String("scope"), g.scope);
    o.insert(QLatin1String("refresh_token"), QString::fromUtf8(g.refreshToken));
    return o;
}

std::optional<Grant> FromJson(const QString &user, const QJsonObject &o) {
    Grant g;
    g.user = user;
    g.tokenUrl = QUrl(o.value(QLatin1String("token_url")).toString());
    g.clientId = o.value(QLatin1String("client_id")).toString();
    g.clientSecret = o.value(QLatin1String("client_secret")).toString();
    g.scope = o.value(QLatin1String("scope")).toString();
    g.refreshToken = o.value(QLatin1String("refresh_token")).toString().toUtf8();
    // An entry without a refresh token or with an invalid token URL reads as no entry. This
    // includes the empty object that a missing address yields.
    if (g.refreshToken.isEmpty() || !g.tokenUrl.isValid())
        return std::nullopt;
    return g;
}

// Runs a keyring job to its end in the event loop.
void Wait(QKeychain::Job *job) {
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    // The jobs live on the caller's stack, so they must not delete themselves when finished.
    job->setAutoDelete(false);
    job->start();
    loop.exec();
}

bool KeyringAnswers() {
    if (qEnvironmentVariableIsSet("POSMERAN_NO_KEYRING"))
        return false;
    // "Not found" for an entry never written means a keyring answers. Asked
    // once a run: a keyring does not come and go while the program runs.
    static const bool answers = [] {
        QKeychain::ReadPasswordJob probe(Service);
        // Reads a key that is never written, so "not found" shows a working keyring.
        probe.setKey(QStringLiteral("(probe)"));
        Wait(&probe);
        // Any other error, such as no keyring service running, makes this run use the file.
        return probe.error() == QKeychain::NoError || probe.error() == QKeychain::EntryNotFound;
    }();
    return answers;
}

} // namespace

// Returns the folder where QSettings keeps this user's settings file for the application; the
// token file goes next to it.
QString SettingsFolder() {
    const QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                             QStringLiteral("Trevannic"), QStringLiteral("Posmeran"));
    return QFileInfo(settings.fileName()).absolutePath();
}

// An empty folder means the settings folder.
TokenStore::TokenStore(const QString &folder)
    : m_file(QDir(folder.isEmpty() ? SettingsFolder() : folder)
                 .filePath(QStringLiteral("oauth2-tokens.json"))),
      m_keyring(KeyringAnswers()) {}

QString TokenStore::Where() const {
    return m_keyring ? QStringLiteral("the desktop keyring")
                     : QStringLiteral("%1 (readable by you only)").arg(m_file);
}

QJsonObject TokenStore::ReadFile() const {
    QFile f(m_file);
    // A missing file is an empty store.
    if (!f.exists())
        return {};
    if (!f.open(QIODevice::ReadOnly))
        throw EOAuthError(QStringLiteral("Cannot read %1: %2").arg(m_file, f.errorString()));
    // Content that is not a JSON object also reads as empty, and the next Save then rewrites the
    // file with only its own entry.
    return QJsonDocument::fromJson(f.readAll()).object();
}

void TokenStore::WriteFile(const QJsonObject &all) const {
    QDir().mkpath(QFileInfo(m_file).absolutePath());
    const QByteArray bytes = QJsonDocument(all).toJson();
    // Created 0600 from the start (never widened and narrowed afterwards),
    // then renamed over the old file so a crash leaves one whole version.
    const QByteArray temp = QFile::encodeName(m_file + QStringLiteral(".new"));
    ::unlink(temp.constData());
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // Closes and removes the temporary file, then throws with the errno text, so it never returns.
    const auto fail = [&](int error) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temp.constData());
        throw EOAuthError(QStringLiteral("Cannot write %1: %2")
                              .arg(m_file, QString::fromLocal8Bit(std::strerror(error))));
    };
    if (fd < 0)
        fail(errno);
    qsizetype written = 0;
    // write may write only part of the bytes, so the loop goes on from where it stopped and
    // retries after EINTR.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        written += n;
    }
    // The bytes are flushed to disk before the rename, so the file that the rename installs is
    // complete.
    if (::fsync(fd) != 0)
        fail(errno);
    ::close(fd);
    // The rename replaces the old file in one step, so readers see either the old version or the
    // new one.
    if (::rename(temp.constData(), QFile::encodeName(m_file).constData()) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        throw EOAuthError(QStringLiteral("Cannot write %1: %2")
                              .arg(m_file, QString::fromLocal8Bit(std::strerror(error))));
    }
}

// Any earlier entry of the same address is replaced.
void TokenStore::Save(const Grant &grant) {
    const QJsonObject entry = ToJson(grant);
    if (m_keyring) {
        QKeychain::WritePasswordJob job(Service);
        job.setKey(grant.user);
        job.setBinaryData(QJsonDocument(entry).toJson(QJsonDocument::Compact));
        Wait(&job);
        if (job.error() != QKeychain::NoError)
            throw EOAuthError(
                QStringLiteral("The desktop keyring refused the token: %1").arg(job.errorString()));
        return;
    }
    // Read, modify, write: other addresses' entries are kept as they were.
    QJsonObject all = ReadFile();
    all.insert(grant.user, entry);
    WriteFile(all);
}

std::optional<Grant> TokenStore::Load(const QString &user) {
    if (m_keyring) {
        QKeychain::ReadPasswordJob job(Service);
        job.setKey(user);
        Wait(&job);
        // An address never saved is nullopt, while any other keyring error throws.
        if (job.error() == QKeychain::EntryNotFound)
            return std::nullopt;
        if (job.error() != QKeychain::NoError)
            throw EOAuthError(
                QStringLiteral("The desktop keyring cannot be read: %1").arg(job.errorString()));
        return FromJson(user, QJsonDocument::fromJson(job.binaryData()).object());
    }
    return FromJson(user, ReadFile().value(user).toObject());
}

// Returns whether an entry existed; false means there was nothing to forget.
bool TokenStore::Forget(const QString &user) {
    if (m_keyring) {
        QKeychain::DeletePasswordJob job(Service);
        job.setKey(user);
        Wait(&job);
        if (job.error() == QKeychain::EntryNotFound)
            return false;
        if (job.error() != QKeychain::NoError)
            throw EOAuthError(QStringLiteral("The desktop keyring cannot forget the token: %1")
                                  .arg(job.errorString()));
        return true;
    }
    QJsonObject all = ReadFile();
    if (!all.contains(user))
        return false;
    all.remove(user);
    WriteFile(all);
    return true;
}

} // namespace OAuth
