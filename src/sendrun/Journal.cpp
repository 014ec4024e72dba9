/*
 * Keeps a campaign's journal as an append-only file behind a raw descriptor opened with O_APPEND.
 * open() takes the campaign from a non-empty file that names one, or writes and syncs a new head
 * line. append() encodes each line into m_deferred and writes it unless deferred; lines appended
 * while the fdatasync of syncInBackground() runs wait in m_queued until awaitSync() collects its
 * result. read() parses a file back, keeping each record's last valid line.
 */
#include "sendrun/Journal.h"

#include "base/Exceptions.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Indexed by RecordState's value, so the order must stay that of the enum: Sending, Sent, Failed,
// Unknown.
constexpr QLatin1StringView StateNames[] = {QLatin1StringView("sending"), QLatin1StringView("sent"),
                                            QLatin1StringView("failed"),
                                            QLatin1StringView("unknown")};

// Any other text, including a missing state, gives nullopt and read() skips the line.
std::optional<RecordState> stateFromName(const QString &name) {
    for (int i = 0; i < 4; ++i)
        if (name == StateNames[i])
            return RecordState(i);
    return std::nullopt;
}

// fsync of the folder, so that a file just created or renamed is found
// after a crash too.
void syncFolder(const QString &path) {
    // When the folder cannot be opened nothing is synced and no error is raised.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

QString errnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

QString RecordStateName(RecordState state) {
    return StateNames[int(state)];
}

// Asking for Unknown also counts records left at Sending; asking for Sending counts only those.
// With records 1 sent, 2 sending and 3 unknown, countIn(Unknown) is 2.
int JournalContents::countIn(RecordState state) const {
    int n = 0;
    for (const JournalRecord &r : records)
        if (r.state == state || (state == RecordState::Unknown && r.state == RecordState::Sending))
            ++n;
    return n;
}

Journal::~Journal() {
    close();
}

// completeBaseName drops only the last suffix: "/p/mail.v2.pmj" gives "/p/mail.v2.journal".
QString Journal::pathForProject(const QString &projectPath) {
    const QFileInfo info(projectPath);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".journal"));
}

QString Journal::pathForUnsaved(const QString &dataFolder, const QString &listFile,
                                const QString &templateFile) {
    // The NUL between the paths keeps apart pairs whose plain concatenation agrees, such as "/a/b"
    // with "/c" and "/a" with "/b/c".
    const QString key = QFileInfo(listFile).absoluteFilePath() + QChar(0) +
                        QFileInfo(templateFile).absoluteFilePath();
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(12));
    QString name = QFileInfo(listFile).completeBaseName() + QLatin1Char('-') +
                   QFileInfo(templateFile).completeBaseName() + QLatin1Char('-') + hash +
                   QStringLiteral(".journal");
    return QDir(dataFolder).filePath(name);
}

JournalContents Journal::read(const QString &path) {
    JournalContents contents;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return contents;
    contents.exists = true;
    const QByteArray all = file.readAll();
    qsizetype start = 0;
    bool first = true;
    while (start < all.size()) {
        const qsizetype lf = all.indexOf('\n', start);
        // A torn last line has no line end: the write that made it did not
        // finish, so it never happened.
        if (lf < 0)
            break;
        const QByteArray line = all.mid(start, lf - start);
        start = lf + 1;
        // A line that is not a JSON object, such as a torn line that open() later ended, parses to
        // an empty object and is skipped.
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.isEmpty())
            continue;
        // Only the first object line may be the campaign head; a later "campaign" line has no
        // record number and falls to the check below.
        if (first && o.contains(QLatin1StringView("campaign"))) {
            first = false;
            const QJsonObject c = o.value(QLatin1StringView("campaign")).toObject();
            contents.campaign.id = c.value(QLatin1StringView("id")).toString();
            contents.campaign.listFile = c.value(QLatin1StringView("list")).toString();
            contents.campaign.listType = c.value(QLatin1StringView("type")).toString();
            contents.campaign.table = c.value(QLatin1StringView("table")).toString();
            contents.campaign.filter = c.value(QLatin1StringView("filter")).toString();
            contents.campaign.templateFile = c.value(QLatin1StringView("template")).toString();
            continue;
        }
        first = false;
        // A missing or non-integer number reads as 0 and is rejected by record < 1.
        const int record = o.value(QLatin1StringView("record")).toInt(0);
        const auto state = stateFromName(o.value(QLatin1StringView("state")).toString());
        if (record < 1 || !state)
            continue;
        JournalRecord r;
        r.to = o.value(QLatin1StringView("to")).toString();
        r.state = *state;
        r.time = QDateTime::fromString(o.value(QLatin1StringView("time")).toString(), Qt::ISODate);
        r.reply = o.value(QLatin1StringView("reply")).toString();
        // sentTimes keeps every sent line in file order, even one a later line for the same record
        // overrides, while records keeps only the last line.
        if (r.state == RecordState::Sent)
            contents.sentTimes.append(r.time);
        contents.records.insert(record, r);
    }
    return contents;
}

QList<QDateTime> Journal::sentTimesWithRotated(const QString &path) {
    QList<QDateTime> times = read(path).sentTimes;
    // Reads .1, .2 and so on up to the first missing number; a kept journal past a gap is not
    // read.
    for (int n = 1;; ++n) {
        QString kept = path + QLatin1Char('.') + QString::number(n);
        if (!QFileInfo::exists(kept))
            break;
        times += read(kept).sentTimes;
    }
    return times;
}

QString Journal::rotate(const QString &path) {
    if (!QFileInfo::exists(path))
        return {};
    // Takes the lowest free number: with .1 and .2 present the journal becomes .3, with only .2
    // present it becomes .1.
    for (int n = 1;; ++n) {
        QString kept = path + QLatin1Char('.') + QString::number(n);
        if (QFileInfo::exists(kept))
            continue;
        if (!QFile::rename(path, kept))
            throw EFCreateError::forFile(kept);
        syncFolder(kept);
        return kept;
    }
}

void Journal::open(const QString &path, const JournalCampaign &campaign) {
    close();
    const JournalContents existing = read(path);
    // The data folder of a run without a project may not exist yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray name = QFile::encodeName(path);
    // O_APPEND puts every write at the current end of file; mode 0644 applies only when the file
    // is created here.
    m_fd = ::open(name.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (m_fd < 0)
        throw EFCreateError::forFile(path);
    m_path = path;
    m_unsynced = 0;
    const off_t size = ::lseek(m_fd, 0, SEEK_END);
    // A non-empty file keeps the campaign its head line names, whatever the caller passes, so a
    // resumed run writes Message-IDs with the same id.
    if (size > 0 && !existing.campaign.id.isEmpty()) {
        m_campaign = existing.campaign;
    } else {
        m_campaign = campaign;
        if (m_campaign.id.isEmpty())
            m_campaign.id = QUuid::createUuid().toString(QUuid::Id128);
    }
    if (size > 0) {
        // A torn last line of an earlier run: end it, so that the next line
        // starts on a line of its own (the torn one then fails to parse and
        // is skipped).
        char last = '\n';
        // pread reads the last byte without moving the offset; writes go to the end through
        // O_APPEND regardless.
        if (::pread(m_fd, &last, 1, size - 1) == 1 && last != '\n')
            writeAll(QByteArrayLiteral("\n"));
        return;
    }
    QJsonObject c;
    c.insert(QStringLiteral("id"), m_campaign.id);
    c.insert(QStringLiteral("list"), m_campaign.listFile);
    c.insert(QStringLiteral("type"), m_campaign.listType);
    c.insert(QStringLiteral("table"), m_campaign.table);
    c.insert(QStringLiteral("filter"), m_campaign.filter);
    c.insert(QStringLiteral("template"), m_campaign.templateFile);
    QJsonObject head;
    head.insert(QStringLiteral("campaign"), c);
    writeAll(QJsonDocument(head).toJson(QJsonDocument::Compact) + '\n');
    // Data first, then the folder, so both the head line and the new file's entry survive a crash.
    sync();
    syncFolder(path);
}

namespace {

// A JSON string (RFC 8259 7) as QJsonDocument writes it: quotes,
// backslashes and control characters escaped, the rest as UTF-8.
void appendJsonString(QByteArray &out, const QString &text) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (uchar(c) < 0x20) {
                out += "\\u00";
                out += hex[uchar(c) >> 4];
                out += hex[uchar(c) & 0xf];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// "2026-03-01T10:00:00Z", as Qt::ISODate writes a UTC time.
void appendIsoUtc(QByteArray &out, const QDateTime &time) {
    const QDateTime utc = time.toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", d.year(),
                                d.month(), d.day(), t.hour(), t.minute(), t.second());
    out.append(text, n);
}

} // namespace

// Written by hand, in the key order QJsonDocument gives: a line per message
// of a fast run, where building a QJsonObject for each cost about a tenth of
// the rate.
QByteArray Journal::encodeLine(int record, const QString &to, RecordState state,
                               const QString &reply, const QDateTime &timeUtc) {
    QByteArray line;
    line.reserve(96 + to.size() + reply.size());
    line += "{\"record\":";
    line += QByteArray::number(record);
    line += ",\"reply\":";
    appendJsonString(line, reply);
    line += ",\"state\":\"";
    line += RecordStateName(state).toLatin1();
    line += "\",\"time\":\"";
    appendIsoUtc(line, timeUtc);
    line += "\",\"to\":";
    appendJsonString(line, to);
    line += "}\n";
    return line;
}

void Journal::append(int record, const QString &to, RecordState state, const QString &reply,
                     const QDateTime &timeUtc, bool syncNow, bool deferred) {
    // Every line goes to m_deferred first, so a line that is not deferred also writes the deferred
    // lines before it, in one write and in order.
    m_deferred += encodeLine(record, to, state, reply, timeUtc);
    ++m_unsynced;
    if (!deferred)
        writeDeferred();
    if (syncNow)
        sync();
}

void Journal::writeDeferred() {
    if (m_deferred.isEmpty())
        return;
    // While a background fdatasync runs, the lines join m_queued behind older queued ones;
    // otherwise awaitSync() first writes the queued lines, keeping the file in append() order.
    if (m_background.valid() && !backgroundFinished()) {
        m_queued += std::exchange(m_deferred, QByteArray());
    } else {
        awaitSync();
        writeAll(std::exchange(m_deferred, QByteArray()));
    }
}

void Journal::writeAll(const QByteArray &bytes) {
    if (m_fd < 0)
        throw EFileError(QStringLiteral("The journal is not open"));
    qsizetype done = 0;
    while (done < bytes.size()) {
        // Loops over partial writes and retries a write cut off by a signal (EINTR); a return of 0
        // or any other error throws.
        const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw EFileError(
                QStringLiteral("Cannot write the journal %1: %2").arg(m_path, errnoText()));
        done += n;
    }
}

void Journal::syncInBackground() {
    // Only one background sync at a time: an earlier one is awaited first.
    awaitSync();
    if (m_fd < 0)
        return;
    // Deferred lines are written before the sync starts so that it covers them.
    writeDeferred();
    const int fd = m_fd;
    m_background =
        std::async(std::launch::async, [fd] { return ::fdatasync(fd) == 0 ? 0 : errno; });
    // Counted as synced when the sync starts; a failure comes out only from the next awaitSync(),
    // sync() or writeDeferred().
    m_unsynced = 0;
}

bool Journal::backgroundFinished() const {
    return m_background.valid() &&
           m_background.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

void Journal::awaitSync() {
    if (!m_background.valid())
        return;
    // get() waits if needed and leaves the future invalid, so backgroundStarted() turns false.
    const int error = m_background.get();
    if (!m_queued.isEmpty()) {
        const QByteArray queued = std::exchange(m_queued, QByteArray());
        // The queued lines are written even when the sync failed, before the error is thrown.
        writeAll(queued);
    }
    if (error != 0)
        throw EFileError(QStringLiteral("Cannot write the journal %1: %2")
                             .arg(m_path, QString::fromLocal8Bit(std::strerror(error))));
}

void Journal::sync() {
    awaitSync();
    if (m_fd < 0)
        return;
    writeDeferred();
    if (::fdatasync(m_fd) != 0)
        throw EFileError(
            QStringLiteral("Cannot write the journal %1: %2").arg(m_path, errnoText()));
    m_unsynced = 0;
}

void Journal::close() {
    try {
        awaitSync();
    } catch (const EFileError &) {
        // Closing after a failure: the run reports the first one.
    }
    if (m_fd < 0)
        return;
    try {
        writeDeferred();
    } catch (const EFileError &) {
        // As above.
    }
    ::fdatasync(m_fd);
    ::close(m_fd);
    // Marks the journal closed, so a second close(), as the destructor's, returns early.
    m_fd = -1;
}
