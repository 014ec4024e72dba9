#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// How a run judges a failed attempt, how long it waits, and the provider's
// limits. No I/O here: the engine feeds it what happened and the time.

// Where in the SMTP exchange an attempt failed.
enum class SendPhase {
    Connect,  // connection, greeting, EHLO/HELO, STARTTLS, AUTH
    Envelope, // MAIL, RCPT, DATA
    Data,     // the text, before its final "." was out
    Reply,    // after the final ".", waiting for the verdict
};

// What failed: a reply of the server, the connection (refused, reset,
// closed, timed out), the user's Stop, or something local to the message
// (an invalid address, an unreadable attachment).
enum class FailureKind { Reply, Connection, Canceled, Local };

struct SendFailure {
    SendPhase phase = SendPhase::Envelope;
    FailureKind kind = FailureKind::Reply;
    QString reply; // the server's reply line, or the error's text
};

enum class Verdict {
    Unknown,  // may have been delivered: never sent again unasked
    Retry,    // wait, then try this record again
    Throttle, // the provider asks the whole run to slow down; then retry
    Quota,    // the provider's sending limit: stop the run
    Failed,   // this record failed; the run goes on
    Fatal,    // nothing can be sent (login refused, TLS missing...): stop
    Canceled, // the user stopped the run; nothing went out for the record
};

// RFC 3463 enhanced status code at the start of a reply's text ("5.4.5"),
// empty when there is none.
QString EnhancedCode(const QString &reply);
int ReplyCode(const QString &reply);

Verdict Classify(const SendFailure &failure);

// The provider refuses the account's sign-in or the sender's domain: no
// record of the run can go until the user changes something. The text for
// the user, with the reply and what to do; empty for any other reply.
QString PolicyRefusal(const QString &reply);

// The connection went away under the attempt: a 421 (RFC 5321 3.8, the
// server closes), a close without a reply, or a reset. Not a time-out.
bool IsDrop(const SendFailure &failure);

// Seconds a 4xx reply asks for ("try again in 30 seconds", "after 4
// seconds", "retry in 2 minutes", "Retry-After: 60"), at most 300; nullopt
// when it names none.
std::optional<int> RequestedWaitSeconds(const QString &reply);

// The wait before trying again after `failedTries` failed tries: the
// back-off, or longer when the reply asks for it.
int RetryWaitSeconds(const QString &reply, int failedTries);

// The wait after the given number of failed tries (1 based): 2, 4, 8, 16 s.
int BackoffSeconds(int failedTries);

constexpr int MaxTries = 5;

// A start time as the user writes it: "YYYY-MM-DD HH:MM[:SS]" as it stands,
// or "HH:MM[:SS]" as the next such time after `now`, both local; invalid
// for anything else.
QDateTime ParseStartTime(const QString &text, const QDateTime &now);

// The time a run works with: wall-clock time for the journal and the
// limits, and waits that let the caller's events run and end early on
// Stop. Tests hand the engine one that only pretends to wait.
class SendClock {
public:
    virtual ~SendClock() = default;
    virtual QDateTime nowUtc();
    // Waits `ms` milliseconds, ending early when `stopped` turns true;
    // returns false then.
    virtual bool sleep(qint64 ms, const std::function<bool()> &stopped);
};

// The provider's limits; 0 means none.
struct SendLimits {
    int perMinute = 0; // spaced evenly: at least 60/N s between messages
    int perHour = 0;   // at most H sent in any 3,600 s
    int perDay = 0;    // at most D sent in any rolling 24 h, across runs

    // From the three settings' texts. Settings written by hand may hold
    // anything: what is not a positive number is no limit.
    static SendLimits fromTexts(const QString &perMinute, const QString &perHour,
                                const QString &perDay);
};

class RateLimiter {
public:
    // `sentBefore`: times of messages sent by earlier runs (the journal's).
    RateLimiter(const SendLimits &limits, QList<QDateTime> sentBefore);

    struct Decision {
        qint64 waitMs = 0;    // 0: go now
        QString reason;       // what the wait is for
        bool dayFull = false; // the day's limit is reached: stop
        QDateTime freesAt;    // with dayFull: when the oldest counted send ages out
    };
    Decision check(const QDateTime &now) const;
    // Before each attempt goes out (the spacing counts attempts).
    void attemptStarted(const QDateTime &now) { m_lastStart = now; }
    void sent(const QDateTime &now) { m_sent.append(now); }
    int sentInLast(qint64 seconds, const QDateTime &now) const;

private:
    SendLimits m_limits;
    QList<QDateTime> m_sent;
    QDateTime m_lastStart;
};
