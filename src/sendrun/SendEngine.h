#pragma once

#include "mail/message/Message.h"
#include "sendrun/FailedRecords.h"
#include "sendrun/Journal.h"
#include "sendrun/MergedRecord.h"
#include "sendrun/Preflight.h"
#include "sendrun/SendEvents.h"
#include "sendrun/SendPolicy.h"
#include "sendrun/SendRange.h"

#include <QElapsedTimer>

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class TDataSet;
class TmsSMTP;

// Where a run's records come from: merged one at a time, by number from 1.
class RecordSource {
public:
    virtual ~RecordSource() = default;
    virtual int count() = 0;
    virtual MergedRecord record(int n) = 0;
    // The To address of record `n`, without merging its message.
    virtual QString address(int n) { return record(n).to; }
    virtual QStringList fieldNames() = 0;
    // The check before the run over every record; none for a source that
    // cannot be checked.
    virtual std::optional<PreflightScan> preflight() { return std::nullopt; }
};

// The open mailing list merged into a template.
class DataSetRecords : public RecordSource {
public:
    DataSetRecords(TDataSet &list, MessageTemplate tmpl, int fieldCount = -1)
        : m_list(list), m_template(std::move(tmpl)), m_fieldCount(fieldCount) {}
    int count() override;
    MergedRecord record(int n) override;
    QString address(int n) override;
    QStringList fieldNames() override;
    std::optional<PreflightScan> preflight() override;
    // What the list's load reported, for the check before the run.
    void setListWarnings(const QStringList &warnings) { m_listWarnings = warnings; }

private:
    TDataSet &m_list;
    MessageTemplate m_template;
    int m_fieldCount;
    QStringList m_listWarnings;
};

// What a journal that already holds sent or unknown records asks of the
// user before a run.
enum class ResumeChoice {
    Ask,      // refuse to send; the caller asks and runs again with a choice
    Continue, // skip sent and unknown records
    Restart,  // keep the old journal as NAME.journal.N and send all again
};

struct SendJob {
    int first = 1; // the dialog's numbers; clamped to the list
    int last = 0;
    bool test = false;   // the test cycle: merge and count, no connection, no journal
    QString journalPath; // empty: no journal
    JournalCampaign campaign;
    ResumeChoice resume = ResumeChoice::Ask;
    SendLimits limits;
    // The day's limit reached: wait until the rolling day frees a message,
    // then go on (instead of ending the run).
    bool waitForLimits = false;
    // When sending starts; invalid: at once.
    QDateTime startAt;
    MessageSettings message;
};

// The send run without a window: walks the range, merges each record,
// builds its message, drives the SMTP client (one session, reopened as
// needed), keeps the journal, the limits, the retries and the back-off,
// and reports events. The window and posmeran-cli are its views.
//
// The caller configures the client (server, port, time-out, security,
// login) and keeps its own event handlers on it for the status lines; the
// engine borrows OnAddressRejected, OnData and OnDataSent for the run
// (chaining to a handler already there) and gives them back at the end.
class SendEngine {
public:
    SendEngine(TmsSMTP &smtp, RecordSource &records, SendClock *clock = nullptr);
    ~SendEngine();

    std::function<void(const SendEvent &)> onEvent;

    // The check before the run, one line per kind of problem, for the
    // job's range: what the source's check finds, and the local images the
    // first record's message shows that cannot be read.
    QStringList preflight(const SendJob &job);

    SendSummary run(const SendJob &job);
    // From a Stop button: the record in progress is cancelled (or, past its
    // final ".", finishes as unknown) and the run ends.
    void stop();
    bool stopping() const { return m_stop; }

    // Every failed or unknown record of the last run, with those skipped
    // as unknown, in record order.
    QList<FailedRecord> failedRecords() const;
    QStringList fieldNames() { return m_records.fieldNames(); }
    void writeFailedRecords(const QString &path) {
        WriteFailedRecordsCsv(path, fieldNames(), failedRecords());
    }

private:
    struct Attempt;
    enum class Outcome { Delivered, Failed, Unknown, EndRun };
    Outcome sendRecord(const MergedRecord &record, const SendJob &job, SendSummary &summary,
                       RateLimiter &limits);
    void emitEvent(SendEvent::Kind kind, int record, const QString &to, const QString &text = {},
                   int seconds = 0, const QString &error = {});
    void journal(int record, const QString &to, RecordState state, const QString &reply, bool sync,
                 bool deferred = false);
    void noteFailed(const MergedRecord &record, RecordState state, const QString &reply);
    // Waits `seconds`, showing `line`; false when Stop ended the wait.
    bool wait(int seconds, const QString &line, int record, const QString &to);
    bool waitUntil(const QDateTime &when, const QString &line, int record, const QString &to);
    // "Rec: N..Retrying in S s: <reply>", the status line of a retry's wait.
    static QString retryingLine(int record, int seconds, const QString &reply);
    // The client's errors held since the last call: to the watcher's own
    // handler (which ends the run), or dropped when the engine waits the
    // failure out.
    void reportClientErrors(bool toCaller);
    bool skippedOnContinue(int n) const;
    void declareSending(int n, const QString &to);
    void declareAhead(int n);
    void releaseReserved();

    TmsSMTP &m_smtp;
    RecordSource &m_records;
    std::unique_ptr<SendClock> m_ownClock;
    SendClock *m_clock;
    Journal m_journal;
    bool m_stop = false;
    Attempt *m_attempt = nullptr;
    int m_triesSpent = 0; // tries the next record to send has had already
    // The watcher's handlers of the client, while the engine holds the
    // client's events.
    std::function<void(QObject *, QString &)> m_callerError;
    std::function<void(QObject *, const QByteArray &, const QByteArray &, bool &)> m_callerRejected;
    QStringList m_clientErrors;
    QMap<int, FailedRecord> m_failed;
    // The walk in progress.
    SendRange m_range;
    const JournalContents *m_held = nullptr;
    QMap<int, MergedRecord> m_ahead;  // merged ahead of their turn
    QMap<int, QString> m_reserved;    // declared "sending" ahead and durable: record -> to
    QMap<int, QString> m_pending;     // declared ahead, their sync still running
    QElapsedTimer m_wall;             // real time, for the sending rate
    QList<qint64> m_recentDeliveries; // m_wall times of the last second's deliveries
};

// How many records one fdatasync of "sending" lines may cover at the given
// rate of deliveries a second.
int SyncBatch(int deliveriesLastSecond);
