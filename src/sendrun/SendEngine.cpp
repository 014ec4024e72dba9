#include "sendrun/SendEngine.h"

#include "base/Exceptions.h"
#include "compose/RichMessage.h"
#include "mail/MailExceptions.h"
#include "maillist/DataSet.h"
#include "net/NetExceptions.h"
#include "net/Smtp.h"
#include "net/SmtpProtocol.h"
#include "sendrun/SendRange.h"

#include <QCryptographicHash>
#include <QScopeGuard>

int DataSetRecords::count() {
    return m_list.Active() ? m_list.RecordCount() : 0;
}

MergedRecord DataSetRecords::record(int n) {
    return MergeRecord(m_list, n, m_template, m_fieldCount);
}

QString DataSetRecords::address(int n) {
    // The address comes from the fields alone: an empty template merges no
    // body (nor renders any Markdown) for it.
    return MergeRecord(m_list, n, MessageTemplate{}, m_fieldCount).to;
}

QStringList DataSetRecords::fieldNames() {
    return FieldNames(m_list, m_fieldCount);
}

std::optional<PreflightScan> DataSetRecords::preflight() {
    return Preflight::scan(Preflight::inputFor(&m_list, m_fieldCount, m_template, m_listWarnings));
}

// What one attempt at a record has reached, as the client's events tell it.
struct SendEngine::Attempt {
    int record = 0;
    QString to;
    SendPhase phase = SendPhase::Connect;
    QStringList rejections; // replies to refused RCPTs
    // Temporary refusals of one recipient, held back: when the record is
    // tried again they are no error; when it went to the others they are.
    QList<std::pair<QByteArray, QByteArray>> heldRejections;
    bool sendingWritten = false;
    bool journalFailed = false;
};

namespace {

// The failure of a call into the client, as the classification sees it.
// Call only from inside a catch block.
SendFailure currentFailure(SendPhase phase) {
    SendFailure f;
    f.phase = phase;
    try {
        throw;
    } catch (const ECanceledError &e) {
        f.kind = FailureKind::Canceled;
        f.reply = e.message();
    } catch (const ETimedOutError &e) {
        f.kind = FailureKind::Connection;
        f.reply = e.message();
    } catch (const ESocketError &e) {
        f.reply = e.message();
        // While the session opens, a failure without a socket error number
        // is the client refusing to go on (no STARTTLS, no login method):
        // trying again cannot help.
        f.kind = phase == SendPhase::Connect && !e.message().startsWith(QLatin1Char('['))
                     ? FailureKind::Local
                     : FailureKind::Connection;
    } catch (const EServerError &e) {
        f.kind = FailureKind::Reply;
        f.reply = e.message();
    } catch (const Exception &e) {
        f.kind = FailureKind::Local;
        f.reply = e.message();
    } catch (const std::exception &e) {
        f.kind = FailureKind::Local;
        f.reply = QString::fromLocal8Bit(e.what());
    }
    return f;
}

QString campaignKey(const JournalCampaign &c) {
    const QString all = c.listFile + QChar(0) + c.listType + QChar(0) + c.table + QChar(0) +
                        c.filter + QChar(0) + c.templateFile;
    return QString::fromLatin1(
        QCryptographicHash::hash(all.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

} // namespace

SendEngine::SendEngine(TmsSMTP &smtp, RecordSource &records, SendClock *clock)
    : m_smtp(smtp), m_records(records), m_clock(clock) {
    if (!m_clock) {
        m_ownClock = std::make_unique<SendClock>();
        m_clock = m_ownClock.get();
    }
}

SendEngine::~SendEngine() = default;

void SendEngine::stop() {
    m_stop = true;
    m_smtp.Cancel();
}

void SendEngine::emitEvent(SendEvent::Kind kind, int record, const QString &to, const QString &text,
                           int seconds, const QString &error) {
    if (onEvent)
        onEvent(SendEvent{kind, record, to, text, seconds, error});
}

void SendEngine::journal(int record, const QString &to, RecordState state, const QString &reply,
                         bool sync, bool deferred) {
    if (m_journal.isOpen())
        m_journal.append(record, to, state, reply, m_clock->nowUtc(), sync, deferred);
}

void SendEngine::noteFailed(const MergedRecord &record, RecordState state, const QString &reply) {
    FailedRecord f;
    f.number = record.number;
    f.to = record.to;
    for (const MergeField &field : record.fields)
        f.values.append(field.value);
    f.status = RecordStateName(state);
    f.reply = reply;
    m_failed.insert(record.number, f);
}

QList<FailedRecord> SendEngine::failedRecords() const {
    return m_failed.values();
}

bool SendEngine::wait(int seconds, const QString &line, int record, const QString &to) {
    return waitUntil(m_clock->nowUtc().addSecs(seconds), line, record, to);
}

bool SendEngine::waitUntil(const QDateTime &when, const QString &line, int record,
                           const QString &to) {
    // Lines held back during a background sync reach the file before a wait
    // that may be long.
    if (m_journal.isOpen())
        m_journal.awaitSync();
    const qint64 total = m_clock->nowUtc().msecsTo(when);
    emitEvent(SendEvent::Waiting, record, to, line, int(std::max<qint64>(0, total + 999) / 1000));
    // A minute at a time against the wall clock: a machine that slept
    // through the wait goes on at the right time when it wakes.
    for (;;) {
        if (m_stop)
            return false;
        const qint64 left = m_clock->nowUtc().msecsTo(when);
        if (left <= 0)
            return true;
        if (!m_clock->sleep(std::min<qint64>(left, 60000), [this] { return m_stop; }))
            return false;
    }
}

void SendEngine::reportClientErrors(bool toCaller) {
    QStringList errors = std::exchange(m_clientErrors, {});
    if (!toCaller || !m_callerError)
        return;
    for (QString &text : errors)
        m_callerError(&m_smtp, text);
}

QString SendEngine::retryingLine(int record, int seconds, const QString &reply) {
    return QStringLiteral("Rec: %1..Retrying in %2 s: %3")
        .arg(record)
        .arg(seconds)
        .arg(reply.isEmpty() ? QStringLiteral("the server closed the connection") : reply);
}

QStringList SendEngine::preflight(const SendJob &job) {
    const SendRange range = SendRange::clamp(job.first, job.last, m_records.count());
    QStringList lines;
    if (const std::optional<PreflightScan> scan = m_records.preflight())
        lines = Preflight::report(*scan, range.first, range.last).lines();
    if (range.first <= range.last) {
        const MergedRecord first = m_records.record(range.first);
        if (!first.html.isEmpty()) {
            const QString images = Preflight::missingImagesLine(
                Embed_Images(first.html, job.message.imageFolder).missing);
            if (!images.isEmpty())
                lines.append(images);
        }
    }
    return lines;
}

SendSummary SendEngine::run(const SendJob &job) {
    m_stop = false;
    m_triesSpent = 0;
    m_failed.clear();
    m_journal.close();
    SendSummary summary;
    const int count = m_records.count();
    const SendRange range = SendRange::clamp(job.first, job.last, count);
    const bool journalled = !job.test && !job.journalPath.isEmpty();

    JournalContents held;
    QList<QDateTime> sentBefore;
    if (journalled) {
        held = Journal::read(job.journalPath);
        if (held.hasDelivered()) {
            summary.journalSent = held.countIn(RecordState::Sent);
            summary.journalUnknown = held.countIn(RecordState::Unknown);
            if (job.resume == ResumeChoice::Ask) {
                summary.end = SendSummary::End::NeedsChoice;
                summary.message =
                    QStringLiteral("This campaign has %1 records already sent and %2 whose "
                                   "delivery is unknown: continue, or send all again")
                        .arg(summary.journalSent)
                        .arg(summary.journalUnknown);
                return summary;
            }
            if (job.resume == ResumeChoice::Restart) {
                Journal::rotate(job.journalPath);
                held = JournalContents{};
            }
        }
        // Skipping by record number is only right while each number still
        // means the same recipient.
        for (auto it = held.records.cbegin(); it != held.records.cend(); ++it) {
            const QString now = it.key() <= count ? m_records.address(it.key()) : QString();
            if (now != it->to) {
                summary.end = SendSummary::End::ListChanged;
                summary.message = QStringLiteral("The list changed since this campaign was sent: "
                                                 "record %1 was %2, now %3")
                                      .arg(it.key())
                                      .arg(it->to, now.isEmpty() ? QStringLiteral("missing") : now);
                return summary;
            }
        }
    }
    // The start time: nothing is opened or written until it comes.
    if (job.startAt.isValid() && m_clock->nowUtc() < job.startAt) {
        const QDateTime local = job.startAt.toLocalTime();
        const QString at = local.date() == m_clock->nowUtc().toLocalTime().date()
                               ? local.toString(QStringLiteral("HH:mm"))
                               : local.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        if (!waitUntil(job.startAt, QStringLiteral("Starting at ") + at, 0, QString())) {
            summary.end = SendSummary::End::Stopped;
            summary.left = range.count();
            return summary;
        }
    }
    if (journalled) {
        sentBefore = Journal::sentTimesWithRotated(job.journalPath);
        m_journal.open(job.journalPath, job.campaign);
        // A record left at "sending" was being sent by a process that died:
        // the journal says so once, and the record is skipped as unknown.
        bool marked = false;
        for (auto it = held.records.begin(); it != held.records.end(); ++it) {
            if (it->state != RecordState::Sending)
                continue;
            it->state = RecordState::Unknown;
            it->reply = QStringLiteral("The run sending it ended before the server's reply");
            journal(it.key(), it->to, RecordState::Unknown, it->reply, false);
            marked = true;
        }
        if (marked)
            m_journal.sync();
    }
    const QString campaignId =
        m_journal.isOpen()
            ? m_journal.campaign().id
            : (job.campaign.id.isEmpty() ? campaignKey(job.campaign) : job.campaign.id);
    RateLimiter limits(job.limits, sentBefore);
    m_range = range;
    m_held = &held;
    m_ahead.clear();
    m_reserved.clear();
    m_pending.clear();
    m_recentDeliveries.clear();
    m_wall.start();

    // The client is lent to the run: its message and the three events the
    // engine needs; the caller's own handlers are chained and come back.
    TmsMessage message;
    TmsMessage *const oldMessage = m_smtp.MailMessage();
    const TmsAddressRejectedEvent oldRejected = m_smtp.OnAddressRejected;
    const TNotifyEvent oldData = m_smtp.OnData;
    const TNotifyEvent oldDataSent = m_smtp.OnDataSent;
    m_callerError = m_smtp.OnError;
    m_callerRejected = oldRejected;
    m_clientErrors.clear();
    const auto restore = qScopeGuard([&] {
        m_smtp.setMailMessage(oldMessage);
        m_smtp.OnError = m_callerError;
        m_callerError = nullptr;
        m_callerRejected = nullptr;
        m_smtp.OnAddressRejected = oldRejected;
        m_smtp.OnData = oldData;
        m_smtp.OnDataSent = oldDataSent;
        releaseReserved();
        m_journal.close();
        m_attempt = nullptr;
        m_held = nullptr;
        m_ahead.clear();
    });
    m_smtp.setMailMessage(&message);
    // The client's error comes before the failure it raises: held until the
    // engine has judged the failure. What is waited out (a throttle, a drop)
    // never reaches the watcher's handler, which ends the run.
    m_smtp.OnError = [this](QObject *, QString &text) { m_clientErrors.append(text); };
    m_smtp.OnAddressRejected = [this, oldRejected](QObject *sender, const QByteArray &address,
                                                   const QByteArray &reply, bool &proceed) {
        if (m_attempt && Smtp::ReplyCode(reply) / 100 == 4)
            m_attempt->heldRejections.append({address, reply});
        else if (oldRejected)
            oldRejected(sender, address, reply, proceed);
        // The message still goes to the recipients accepted: retrying it
        // would send them a second copy.
        proceed = true;
        if (m_attempt) {
            m_attempt->rejections.append(QString::fromUtf8(reply));
            emitEvent(SendEvent::AddressRejected, m_attempt->record, m_attempt->to,
                      QString::fromUtf8(reply));
        }
    };
    m_smtp.OnData = [this, oldData](QObject *sender) {
        if (oldData)
            oldData(sender);
        if (!m_attempt)
            return;
        m_attempt->phase = SendPhase::Data;
        if (!m_journal.isOpen())
            return;
        try {
            // Durable before the final ".": after a crash this record reads
            // as unknown, never as unsent.
            if (!m_attempt->sendingWritten)
                declareSending(m_attempt->record, m_attempt->to);
            m_attempt->sendingWritten = true;
            declareAhead(m_attempt->record);
        } catch (...) {
            m_attempt->journalFailed = true;
            throw;
        }
    };
    m_smtp.OnDataSent = [this, oldDataSent](QObject *sender) {
        if (oldDataSent)
            oldDataSent(sender);
        if (m_attempt)
            m_attempt->phase = SendPhase::Reply;
    };

    if (!job.test) {
        // The session opens before the first record, as it always has; a
        // failure worth retrying is retried by the first record.
        try {
            m_smtp.Connect();
        } catch (...) {
            const SendFailure f = currentFailure(SendPhase::Connect);
            Verdict v = Classify(f);
            // A drop or a throttle at the greeting is waited out by the
            // first record; anything else ends the run as it always has.
            reportClientErrors(!((v == Verdict::Retry || v == Verdict::Throttle) && IsDrop(f)));
            // Stopped by the watcher while the session failed to open (the
            // window ends a run on the client's error event): nothing to
            // retry, the failure is what the user is told.
            if (m_stop && v != Verdict::Canceled)
                v = Verdict::Fatal;
            m_smtp.Close();
            if (v == Verdict::Retry || v == Verdict::Throttle) {
                // The first try of the first record failed: wait as for any.
                m_triesSpent = 1;
                const int seconds = RetryWaitSeconds(f.reply, 1);
                if (!wait(seconds, retryingLine(range.first, seconds, f.reply), range.first, {})) {
                    summary.end = SendSummary::End::Stopped;
                    summary.left = range.count();
                    return summary;
                }
            }
            if (v == Verdict::Fatal || v == Verdict::Quota || v == Verdict::Canceled ||
                v == Verdict::Failed) {
                summary.end = v == Verdict::Canceled ? SendSummary::End::Stopped
                              : v == Verdict::Quota  ? SendSummary::End::QuotaReached
                                                     : SendSummary::End::Fatal;
                summary.message = PolicyRefusal(f.reply);
                if (summary.message.isEmpty())
                    summary.message = f.reply;
                summary.left = range.count();
                return summary;
            }
        }
    }

    for (int n = range.first; n <= range.last; ++n) {
        if (m_stop) {
            summary.end = SendSummary::End::Stopped;
            summary.left = range.last - n + 1;
            return summary;
        }
        const MergedRecord record = m_ahead.contains(n) ? m_ahead.take(n) : m_records.record(n);
        if (const auto it = held.records.constFind(n);
            it != held.records.cend() && it->state != RecordState::Failed) {
            const bool sent = it->state == RecordState::Sent;
            if (!sent) {
                summary.skippedUnknown.append(n);
                noteFailed(record, RecordState::Unknown, it->reply);
            }
            emitEvent(SendEvent::Skipped, n, record.to,
                      sent ? QStringLiteral("sent") : QStringLiteral("unknown"));
            continue;
        }
        emitEvent(SendEvent::Record, n, record.to);
        if (!job.test) {
            RateLimiter::Decision d = limits.check(m_clock->nowUtc());
            // Waiting for the rolling day to free a message, when asked to.
            while (d.dayFull && job.waitForLimits) {
                const QString line =
                    QStringLiteral("Waiting until %1: daily limit of %2 reached")
                        .arg(d.freesAt.toLocalTime().toString(QStringLiteral("HH:mm")))
                        .arg(job.limits.perDay);
                if (!waitUntil(d.freesAt, line, n, record.to)) {
                    summary.end = SendSummary::End::Stopped;
                    summary.left = range.last - n + 1;
                    return summary;
                }
                d = limits.check(m_clock->nowUtc());
            }
            if (d.dayFull) {
                summary.end = SendSummary::End::DailyLimit;
                summary.message =
                    QStringLiteral("Daily limit of %1 reached; it frees at %2.")
                        .arg(job.limits.perDay)
                        .arg(d.freesAt.toLocalTime().toString(QStringLiteral("HH:mm")));
                summary.left = range.last - n + 1;
                return summary;
            }
            const int seconds = int((d.waitMs + 999) / 1000);
            if (d.waitMs > 0 &&
                !wait(seconds, QStringLiteral("Waiting %1 s: %2").arg(seconds).arg(d.reason), n,
                      record.to)) {
                summary.end = SendSummary::End::Stopped;
                summary.left = range.last - n + 1;
                return summary;
            }
        }
        const FillReport filled = FillMessage(
            message, record, job.message,
            CampaignMessageId(campaignId.toLatin1(), n, job.message.replyAddress.toUtf8()));
        for (const QString &missing : filled.missingAttachments)
            emitEvent(SendEvent::AttachmentMissing, n, record.to, missing);
        for (const QString &missing : filled.missingImages)
            emitEvent(SendEvent::ImageMissing, n, record.to, missing);
        if (job.test) {
            ++summary.processed;
            emitEvent(SendEvent::Finished, n, record.to);
            continue;
        }
        const Outcome outcome = sendRecord(record, job, summary, limits);
        if (outcome == Outcome::EndRun) {
            summary.left = range.last - n + 1;
            return summary;
        }
        ++summary.processed;
        emitEvent(SendEvent::Finished, n, record.to);
    }
    emitEvent(SendEvent::Closing, range.last, QString());
    if (!job.test) {
        try {
            m_smtp.Disconnect();
        } catch (...) {
            // Every message has its verdict already; a refused QUIT changes
            // none of them.
            m_smtp.Close();
        }
        reportClientErrors(true);
    }
    return summary;
}

SendEngine::Outcome SendEngine::sendRecord(const MergedRecord &record, const SendJob &job,
                                           SendSummary &summary, RateLimiter &limits) {
    const int n = record.number;
    const int recipients = 1 + (record.cc.isEmpty() ? 0 : 1) + (record.bcc.isEmpty() ? 0 : 1);
    // A failed opening of the run's session was the first record's first try.
    for (int tries = 1 + std::exchange(m_triesSpent, 0);; ++tries) {
        Attempt attempt;
        attempt.record = n;
        attempt.to = record.to;
        // A line declared ahead with an earlier sync already covers it.
        attempt.sendingWritten = m_reserved.remove(n) > 0;
        const bool declared = attempt.sendingWritten || m_pending.contains(n);
        m_attempt = &attempt;
        limits.attemptStarted(m_clock->nowUtc());
        SendFailure failure;
        bool ok = false;
        try {
            if (!m_smtp.Connected()) {
                emitEvent(SendEvent::Connecting, n, record.to);
                m_smtp.Connect();
            }
            attempt.phase = SendPhase::Envelope;
            m_smtp.Send();
            ok = true;
        } catch (...) {
            failure = currentFailure(attempt.phase);
        }
        m_attempt = nullptr;
        m_pending.remove(n);
        const auto heldRejections = [&] {
            for (const auto &[address, reply] : std::as_const(attempt.heldRejections)) {
                bool proceed = true;
                if (m_callerRejected)
                    m_callerRejected(&m_smtp, address, reply, proceed);
            }
        };
        // Declared in this attempt or ahead of it: its line says "sending".
        attempt.sendingWritten = attempt.sendingWritten || declared;

        if (ok) {
            // Those who did not get it, for the error list.
            heldRejections();
            reportClientErrors(true);
            const QString reply = QString::fromUtf8(m_smtp.LastReply());
            // Sending fast, the line waits for the next batch's lines: lost
            // in a crash, the record reads unknown, and it came out of the
            // batch, so the batch's bound on unknown records still holds.
            // Sending slowly, nothing waits.
            journal(n, record.to, RecordState::Sent, reply, false,
                    !m_reserved.isEmpty() || !m_pending.isEmpty());
            limits.sent(m_clock->nowUtc());
            m_recentDeliveries.append(m_wall.elapsed());
            ++summary.delivered;
            emitEvent(SendEvent::Delivered, n, record.to, reply);
            return Outcome::Delivered;
        }
        if (attempt.journalFailed) {
            reportClientErrors(true);
            // Without the journal nothing may go: the "." was held back.
            summary.end = SendSummary::End::Fatal;
            summary.message = failure.reply;
            return Outcome::EndRun;
        }
        const QString raised = failure.reply;
        // Every recipient refused: the refusals, not the DATA reply that
        // followed them, say what happened.
        if (attempt.rejections.size() >= recipients && failure.kind == FailureKind::Reply) {
            failure.reply = attempt.rejections.first();
            for (const QString &r : std::as_const(attempt.rejections))
                if (ReplyCode(r) >= 500) {
                    failure.reply = r;
                    break;
                }
        }
        // A 421 among the refusals is the server closing the session.
        for (const QString &r : std::as_const(attempt.rejections))
            if (ReplyCode(r) == 421)
                failure.reply = r;
        Verdict verdict = Classify(failure);
        // A throttle or a drop is waited out, and so is a failure before the
        // final "." worth another try: nothing went out for the record yet.
        // A record whose fate is unknown after a drop lets the run go on;
        // anything else the client reported ends it as it always has.
        // After the last try the record failed, and the run goes on.
        const bool waitedOut = verdict == Verdict::Retry || verdict == Verdict::Throttle ||
                               (verdict == Verdict::Unknown && IsDrop(failure));
        // Recipients refused for now while the others may have it.
        if (verdict == Verdict::Unknown)
            heldRejections();
        reportClientErrors(!waitedOut);
        if (m_stop && verdict != Verdict::Unknown)
            verdict = Verdict::Canceled;
        switch (verdict) {
        case Verdict::Unknown:
            journal(n, record.to, RecordState::Unknown, failure.reply, false);
            m_smtp.Close();
            ++summary.unknown;
            noteFailed(record, RecordState::Unknown, failure.reply);
            emitEvent(SendEvent::Unknown, n, record.to, failure.reply, 0, raised);
            if (m_stop) {
                summary.end = SendSummary::End::Stopped;
                return Outcome::EndRun;
            }
            return Outcome::Unknown;
        case Verdict::Retry:
        case Verdict::Throttle: {
            // Not delivered: a crash while waiting must not make it unknown.
            if (attempt.sendingWritten)
                journal(n, record.to, RecordState::Failed, failure.reply, false);
            m_smtp.Close();
            if (tries >= MaxTries) {
                journal(n, record.to, RecordState::Failed, failure.reply, false);
                ++summary.failed;
                noteFailed(record, RecordState::Failed, failure.reply);
                emitEvent(SendEvent::Failed, n, record.to, failure.reply, 0, raised);
                return Outcome::Failed;
            }
            const int seconds = RetryWaitSeconds(failure.reply, tries);
            if (!wait(seconds, retryingLine(n, seconds, failure.reply), n, record.to)) {
                summary.end = SendSummary::End::Stopped;
                return Outcome::EndRun;
            }
            continue;
        }
        case Verdict::Quota:
            journal(n, record.to, RecordState::Failed, failure.reply, false);
            summary.end = SendSummary::End::QuotaReached;
            summary.message = QStringLiteral("Sending limit reached: %1. %2 records are left; "
                                             "continue later.")
                                  .arg(failure.reply)
                                  .arg(SendRange::clamp(n, job.last, m_records.count()).count());
            return Outcome::EndRun;
        case Verdict::Failed:
            journal(n, record.to, RecordState::Failed, failure.reply, false);
            ++summary.failed;
            noteFailed(record, RecordState::Failed, failure.reply);
            emitEvent(SendEvent::Failed, n, record.to, failure.reply, 0, raised);
            return Outcome::Failed;
        case Verdict::Fatal:
        case Verdict::Canceled:
            if (attempt.sendingWritten)
                journal(n, record.to, RecordState::Failed, failure.reply, false);
            if (verdict == Verdict::Fatal)
                m_smtp.Close();
            summary.end =
                verdict == Verdict::Fatal ? SendSummary::End::Fatal : SendSummary::End::Stopped;
            summary.message = PolicyRefusal(failure.reply);
            if (summary.message.isEmpty())
                summary.message = failure.reply;
            return Outcome::EndRun;
        }
    }
}

int SyncBatch(int deliveriesLastSecond) {
    // Below 100 a second one sync per message costs little; above, about
    // ten syncs a second, never more than 64 records behind one.
    return deliveriesLastSecond < 100 ? 1 : std::min(64, deliveriesLastSecond / 10);
}

bool SendEngine::skippedOnContinue(int n) const {
    if (!m_held)
        return false;
    const auto it = m_held->records.constFind(n);
    return it != m_held->records.cend() && it->state != RecordState::Failed;
}

void SendEngine::declareSending(int n, const QString &to) {
    if (m_pending.contains(n)) {
        // Declared with the records before it; its sync ran while they
        // went out.
        m_journal.awaitSync();
    } else {
        journal(n, to, RecordState::Sending, QString(), false);
        m_journal.sync();
    }
    // Either way every line declared so far is on disk now.
    m_reserved.insert(m_pending);
    m_pending.clear();
    m_reserved.remove(n);
}

void SendEngine::declareAhead(int n) {
    const qint64 now = m_wall.elapsed();
    while (!m_recentDeliveries.isEmpty() && m_recentDeliveries.first() < now - 1000)
        m_recentDeliveries.removeFirst();
    // The deliveries of the last second, or early in a run of the time it
    // has run (no less than a tenth of a second), give the rate: a fast run
    // batches after its first handful of messages, not after a hundred.
    const qint64 span = m_recentDeliveries.isEmpty()
                            ? 1000
                            : std::clamp<qint64>(now - m_recentDeliveries.first(), 100, 1000);
    const int batch = SyncBatch(int(m_recentDeliveries.size() * 1000 / span));
    // Sending fast, the records next in line are declared "sending" while
    // the ones before them go out, and a sync on its own thread makes them
    // durable meanwhile: one fdatasync for many records, and no wait for
    // it while the disk keeps up. The current record, those declared and
    // those durable stay within the batch (at most 64), so a crash leaves
    // no more unknown; never any sent twice.
    if (m_journal.backgroundFinished()) {
        m_journal.awaitSync();
        m_reserved.insert(m_pending);
        m_pending.clear();
    }
    if (batch <= 1 || m_journal.backgroundStarted())
        return;
    const qsizetype room = batch - 1 - m_reserved.size() - m_pending.size();
    // Few syncs, each for many records, yet begun while a quarter of the
    // batch is still durable ahead of the record going out.
    if (room < std::max(1, batch * 3 / 4))
        return;
    int k = n;
    if (!m_reserved.isEmpty())
        k = std::max(k, m_reserved.lastKey());
    if (!m_pending.isEmpty())
        k = std::max(k, m_pending.lastKey());
    qsizetype added = 0;
    for (++k; k <= m_range.last && added < room; ++k) {
        if (skippedOnContinue(k))
            continue;
        if (!m_ahead.contains(k))
            m_ahead.insert(k, m_records.record(k));
        const QString next = m_ahead.value(k).to;
        // One write for the batch, with the lines deferred before it.
        journal(k, next, RecordState::Sending, QString(), false, true);
        m_pending.insert(k, next);
        ++added;
    }
    if (added > 0)
        m_journal.syncInBackground();
}

void SendEngine::releaseReserved() {
    // Declared but never sent: they must not read as unknown.
    try {
        m_reserved.insert(m_pending);
        for (auto it = m_reserved.cbegin(); it != m_reserved.cend(); ++it)
            journal(it.key(), it.value(), RecordState::Failed,
                    QStringLiteral("Not sent: the run ended first"), false);
        m_journal.sync();
    } catch (...) {
        // They stay unknown: safe, as the journal allows.
    }
    m_reserved.clear();
    m_pending.clear();
}
