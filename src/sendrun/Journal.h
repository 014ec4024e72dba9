#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <future>

// What a journal's first line names: the campaign it belongs to.
struct JournalCampaign {
    QString id; // letters and digits, new for every journal; Message-IDs use it
    QString listFile;
    QString listType;
    QString table;
    QString filter;
    QString templateFile;
};

enum class RecordState { Sending, Sent, Failed, Unknown };

QString RecordStateName(RecordState state);

// The state of one record as the journal leaves it: its last line.
struct JournalRecord {
    QString to;
    RecordState state = RecordState::Sending;
    QDateTime time;
    QString reply;
};

// A journal read back. A record whose last line is "sending" was being
// sent when the run ended without its outcome: it counts as unknown.
struct JournalContents {
    bool exists = false;
    JournalCampaign campaign;
    QMap<int, JournalRecord> records;
    QList<QDateTime> sentTimes; // every "sent" line's time, in file order

    // Records already sent, and those that may have been (unknown).
    int countIn(RecordState state) const;
    bool hasDelivered() const {
        return countIn(RecordState::Sent) + countIn(RecordState::Unknown) > 0;
    }
};

// The journal of a campaign: JSON Lines in UTF-8, a first line naming the
// campaign, then one line per state change of a record:
//   {"record": N, "to": "...", "state": "sending"|"sent"|"failed"|"unknown",
//    "time": "2026-01-02T03:04:05Z", "reply": "..."}
// Lines are only ever appended. A "sending" line is made durable
// (fdatasync) before the act it protects, the message's final "."; other
// lines may wait for the next sync: losing a "sent" line leaves the record
// at "sending", which reads as unknown and is never sent again unasked. A
// torn last line (a crash in the middle of a write) reads as absent.
class Journal {
public:
    Journal() = default;
    ~Journal();
    Journal(const Journal &) = delete;
    Journal &operator=(const Journal &) = delete;

    // NAME.pmj -> NAME.journal, beside the project.
    static QString pathForProject(const QString &projectPath);
    // For a run without a saved project: one journal per list and template
    // in `dataFolder`, named after both and told apart by a hash of their
    // full paths.
    static QString pathForUnsaved(const QString &dataFolder, const QString &listFile,
                                  const QString &templateFile);

    // Reads a journal; a missing file gives an empty result. Lines that are
    // not valid records are skipped.
    static JournalContents read(const QString &path);
    // The times of every "sent" line of the journal and of its kept
    // predecessors (NAME.journal.1, .2, ...), for the rolling day's count.
    static QList<QDateTime> sentTimesWithRotated(const QString &path);
    // Moves the journal aside as NAME.journal.N, the first free N from 1.
    // Returns the new name; empty when there was no journal. Throws
    // EFCreateError when the rename fails.
    static QString rotate(const QString &path);

    // Opens for appending, creating the file with the campaign line when it
    // is missing or empty (the campaign's id is then made up when empty; the
    // one written is in campaign()). Throws EFCreateError.
    void open(const QString &path, const JournalCampaign &campaign);
    bool isOpen() const { return m_fd >= 0; }
    const JournalCampaign &campaign() const { return m_campaign; }
    const QString &path() const { return m_path; }

    // Appends one line. `sync` makes it durable before returning. A line
    // `deferred` stays in memory, lost if the process dies, until the next
    // line that is not deferred, a sync or the close writes it with the
    // lines after it in one write: the caller defers only lines whose loss
    // leaves no more records unknown than it allows. Throws EFileError when the disk
    // refuses it.
    void append(int record, const QString &to, RecordState state, const QString &reply,
                const QDateTime &timeUtc, bool sync, bool deferred = false);
    // Makes everything appended so far durable.
    void sync();
    // Starts making everything appended so far durable on a thread of its
    // own, so the caller goes on sending meanwhile; awaitSync() (and the
    // next sync) waits for it. Throws EFileError for a failure of an
    // earlier background sync.
    void syncInBackground();
    void awaitSync();
    // A background sync was started and has not been awaited.
    bool backgroundStarted() const { return m_background.valid(); }
    // ... and it has finished.
    bool backgroundFinished() const;
    // Lines appended since the last sync.
    int unsynced() const { return m_unsynced; }
    void close();

    static QByteArray encodeLine(int record, const QString &to, RecordState state,
                                 const QString &reply, const QDateTime &timeUtc);

private:
    void writeAll(const QByteArray &bytes);
    // Writes the deferred lines, or queues them behind a background sync.
    void writeDeferred();

    int m_fd = -1;
    QString m_path;
    JournalCampaign m_campaign;
    int m_unsynced = 0;
    std::future<int> m_background; // errno of a background fdatasync, 0 for success
    // Lines appended while a background sync runs: writing into the page
    // under writeback would wait for the sync, so they wait in memory.
    QByteArray m_queued;
    // Lines append() deferred, newer than every queued line.
    QByteArray m_deferred;
};
