/*
 * Turns SMTP replies and client failures into decisions for the send run: it reads the reply and
 * enhanced status codes, spots provider sign-in and sender-domain refusals, sorts each failure
 * into a verdict, and works out how long to wait before a retry. Classify builds on ReplyCode,
 * EnhancedCode and PolicyRefusal, and RetryWaitSeconds combines BackoffSeconds with the wait a
 * server asks for. RateLimiter gates each send by the per-minute, per-hour and per-day limits
 * against the times of earlier sends. SendClock's sleep keeps the event loop running during a
 * wait, and two parsers read the limit fields and a start time.
 */
#include "sendrun/SendPolicy.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

// The digits after a three-digit code and a space or hyphen, with the class limited to 2, 4 or 5;
// "250 ok" has none and gives an empty string.
QString EnhancedCode(const QString &reply) {
    // "451 4.7.1 text" or "451-4.7.1 text": RFC 3463 class.subject.detail.
    static const QRegularExpression re(
        QStringLiteral("^\\d{3}[ -]([245]\\.\\d{1,3}\\.\\d{1,3})\\b"));
    const auto m = re.match(reply);
    return m.hasMatch() ? m.captured(1) : QString();
}

int ReplyCode(const QString &reply) {
    // Too short to hold a code: -1, which every caller treats as no reply line.
    if (reply.size() < 3)
        return -1;
    bool ok = false;
    const int code = reply.left(3).toInt(&ok);
    // Only the first three characters count, so "451 4.7.1 x" gives 451, while "abc" or "099 x"
    // give -1.
    return ok && code >= 100 && code <= 599 ? code : -1;
}

namespace {

// The wording check applies to any reply passed in, but Classify calls this only for 4xx codes.
bool isThrottle(int code, const QString &enhanced, const QString &reply) {
    if (code == 421 || code == 432 || code == 450 || code == 454)
        return true;
    if (code == 451 && enhanced.startsWith(QLatin1StringView("4.7.")))
        return true;
    if (code == 452 && enhanced == QLatin1StringView("4.5.3"))
        return true;
    const QString text = reply.toLower();
    return text.contains(QLatin1StringView("rate")) ||
           text.contains(QLatin1StringView("too many")) ||
           text.contains(QLatin1StringView("try again"));
}

// Any 5xx reply that mentions "limit" counts here as well, not only 5.4.5.
bool isQuota(const QString &enhanced, const QString &reply) {
    if (enhanced == QLatin1StringView("5.4.5"))
        return true;
    const QString text = reply.toLower();
    return text.contains(QLatin1StringView("quota")) || text.contains(QLatin1StringView("limit"));
}

bool mentionsAny(const QString &text, std::initializer_list<QLatin1StringView> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](QLatin1StringView w) { return text.contains(w, Qt::CaseInsensitive); });
}

} // namespace

QString PolicyRefusal(const QString &reply) {
    const int code = ReplyCode(reply);
    // A missing code (-1) is below 500 too, so a closed connection is never a policy refusal.
    if (code < 500)
        return {};
    const QString enhanced = EnhancedCode(reply);
    using L = QLatin1StringView;
    // The provider turned password sign-in off, or wants a sign-in first.
    const bool signIn =
        enhanced == L("5.7.139") || enhanced == L("5.7.30") ||
        (enhanced == L("5.7.3") &&
         mentionsAny(reply, {L("basic authentication"), L("not supported")})) ||
        (code == 534 && enhanced == L("5.7.9")) ||
        (code == 534 && mentionsAny(reply, {L("application-specific password")})) ||
        (code == 530 && enhanced == L("5.7.57")) ||
        (code == 530 && (enhanced.isEmpty() || enhanced == L("5.7.0")) &&
         mentionsAny(reply, {L("not authenticated"), L("authentication required")}));
    // Sign-in is checked before domain, so a reply matching both gets the sign-in text.
    if (signIn)
        return QStringLiteral("The provider no longer accepts a password for sending: sign in "
                              "with OAuth2 on the Mail Configuration page (or use an app "
                              "password). %1")
            .arg(reply);
    // The sender's domain fails the receiving side's SPF, DKIM or DMARC.
    const bool domain =
        enhanced == L("5.7.26") || enhanced == L("5.7.515") || enhanced == L("5.7.25") ||
        (enhanced == L("5.7.1") && mentionsAny(reply, {L("dmarc"), L("spf"), L("dkim")}));
    if (domain)
        return QStringLiteral("The provider refuses mail from this sender's domain: %1. The "
                              "domain's SPF, DKIM and DMARC records must allow this server.")
            .arg(reply);
    // Empty means no policy refusal; Classify treats any non-empty text as Fatal.
    return {};
}

bool IsDrop(const SendFailure &f) {
    switch (f.kind) {
    case FailureKind::Reply:
        // A reply with no parseable code means the server closed instead of answering, the same as
        // a 421.
        return ReplyCode(f.reply) == 421 || ReplyCode(f.reply) < 0;
    case FailureKind::Connection:
        // "[10054] Connection reset by peer", "[10053] Software caused
        // connection abort", "[10058] Can't send after socket shutdown",
        // and writing to a connection the server closed.
        return f.reply.startsWith(QLatin1StringView("[10053]")) ||
               f.reply.startsWith(QLatin1StringView("[10054]")) ||
               f.reply.startsWith(QLatin1StringView("[10058]")) ||
               f.reply == QLatin1StringView("You have to connect to the server first");
    case FailureKind::Canceled:
    case FailureKind::Local:
        break;
    }
    return false;
}

// The order of the checks decides overlaps: a 5xx policy refusal is Fatal even if it mentions
// "limit", and quota is tested before the connect-phase fallback, so a quota reply at login gives
// Quota, not Fatal.
Verdict Classify(const SendFailure &f) {
    switch (f.kind) {
    case FailureKind::Canceled:
        // After the final "." the message may be on its way already.
        return f.phase == SendPhase::Reply ? Verdict::Unknown : Verdict::Canceled;
    case FailureKind::Local:
        // While the session opens, the client refusing to go on (no
        // STARTTLS, no login method it knows) holds for every record.
        return f.phase == SendPhase::Connect ? Verdict::Fatal : Verdict::Failed;
    case FailureKind::Connection:
        // A connection lost after the final "." may still have delivered the message, so it must
        // not be sent again blindly.
        return f.phase == SendPhase::Reply ? Verdict::Unknown : Verdict::Retry;
    case FailureKind::Reply:
        break;
    }
    const int code = ReplyCode(f.reply);
    // A server that closed instead of replying leaves no reply line.
    if (code < 0)
        return f.phase == SendPhase::Reply ? Verdict::Unknown : Verdict::Retry;
    const QString enhanced = EnhancedCode(f.reply);
    // Sign-in or the sender's domain refused: every record would be.
    if (!PolicyRefusal(f.reply).isEmpty())
        return Verdict::Fatal;
    // Every 4xx is transient: Throttle when the server signals load or rate, otherwise a plain
    // Retry.
    if (code >= 400 && code < 500)
        return isThrottle(code, enhanced, f.reply) ? Verdict::Throttle : Verdict::Retry;
    if (code >= 500 && isQuota(enhanced, f.reply))
        return Verdict::Quota;
    // A refused greeting or login: no message of the run can go.
    if (f.phase == SendPhase::Connect)
        return Verdict::Fatal;
    return Verdict::Failed;
}

std::optional<int> RequestedWaitSeconds(const QString &reply) {
    // A permanent refusal never yields a wait, whatever its wording.
    if (ReplyCode(reply) >= 500)
        return std::nullopt;
    // "try again in 30 seconds", "try again after 4 seconds", "retry in 2
    // minutes", "wait 10 s", "Retry-After: 60" (seconds, as in HTTP).
    static const QRegularExpression re(
        QStringLiteral("(?:(?:try again|retry|wait)\\s+(?:in|after)?\\s*|retry-after:\\s*)"
                       "(\\d{1,6})(?:\\s*(s|secs?|seconds?|m|mins?|minutes?|h|hours?)\\b)?"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(reply);
    if (!m.hasMatch())
        return std::nullopt;
    // "451 try again in 2 minutes" gives 2 * 60 = 120; with no unit the number is taken as
    // seconds.
    qint64 seconds = m.captured(1).toLongLong();
    const QString unit = m.captured(2).toLower();
    if (unit.startsWith(QLatin1Char('m')))
        seconds *= 60;
    else if (unit.startsWith(QLatin1Char('h')))
        seconds *= 3600;
    // Clamped to 1..300 s: "retry in 10 hours" waits 300, "wait 0 s" waits 1.
    return int(std::clamp<qint64>(seconds, 1, 300));
}

int RetryWaitSeconds(const QString &reply, int failedTries) {
    // After 2 failed tries the back-off is 4 s; a reply asking for 30 s makes it 30.
    return std::max(BackoffSeconds(failedTries), RequestedWaitSeconds(reply).value_or(0));
}

int BackoffSeconds(int failedTries) {
    // 1 try gives 2 s, 2 gives 4, 3 gives 8, 4 or more give 16; 0 or fewer also give 2.
    return 2 << std::clamp(failedTries - 1, 0, 3);
}

QDateTime SendClock::nowUtc() {
    return QDateTime::currentDateTimeUtc();
}

bool SendClock::sleep(qint64 ms, const std::function<bool()> &stopped) {
    // The wait runs the event loop, so the window's Stop reaches us.
    QEventLoop loop;
    QTimer tick;
    // The timer ticks every 50 ms, or sooner for a shorter wait, and each tick checks the deadline
    // and Stop.
    QDeadlineTimer deadline(ms);
    tick.setInterval(int(std::min<qint64>(ms, 50)));
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (deadline.hasExpired() || (stopped && stopped()))
            loop.quit();
    });
    if (stopped && stopped())
        return false;
    // A wait of zero or less never enters the loop and returns at once, after the Stop check.
    if (ms > 0) {
        tick.start();
        loop.exec();
    }
    return !(stopped && stopped());
}

RateLimiter::RateLimiter(const SendLimits &limits, QList<QDateTime> sentBefore)
    : m_limits(limits), m_sent(std::move(sentBefore)) {
    // oldestCounted in check picks sends by position, so the list must stay in time order.
    std::sort(m_sent.begin(), m_sent.end());
}

int RateLimiter::sentInLast(qint64 seconds, const QDateTime &now) const {
    // The comparison is strict: a send exactly `seconds` ago no longer counts.
    const QDateTime since = now.addSecs(-seconds);
    return int(
        std::count_if(m_sent.begin(), m_sent.end(), [&](const QDateTime &t) { return t > since; }));
}

RateLimiter::Decision RateLimiter::check(const QDateTime &now) const {
    Decision d;
    const auto oldestCounted = [&](qint64 window, int limit) {
        // The sends inside the window, oldest first; the (count - limit)th
        // must age out before one more may go.
        QList<QDateTime> inside;
        const QDateTime since = now.addSecs(-window);
        for (const QDateTime &t : m_sent)
            if (t > since)
                inside.append(t);
        // Only called once the count has reached the limit, so the index is never negative; with 5
        // sends inside and a limit of 3 it is index 2, and once that send ages out only 2 remain.
        return inside.at(inside.size() - limit).addSecs(window);
    };
    // A full day ends the check at once with freesAt; the hourly and minute waits are left unset.
    if (m_limits.perDay > 0 && sentInLast(86400, now) >= m_limits.perDay) {
        d.dayFull = true;
        d.freesAt = oldestCounted(86400, m_limits.perDay);
        return d;
    }
    if (m_limits.perHour > 0 && sentInLast(3600, now) >= m_limits.perHour) {
        d.waitMs = std::max<qint64>(1, now.msecsTo(oldestCounted(3600, m_limits.perHour)));
        d.reason = QStringLiteral("hourly limit of %1").arg(m_limits.perHour);
    }
    if (m_limits.perMinute > 0 && m_lastStart.isValid()) {
        // 20 a minute spaces starts 3000 ms apart; a last start 1000 ms ago gives 2000 ms, and a
        // negative result leaves the hourly wait in place.
        const qint64 spacing = 60000 / m_limits.perMinute;
        const qint64 wait = spacing - m_lastStart.msecsTo(now);
        if (wait > d.waitMs) {
            d.waitMs = wait;
            d.reason = QStringLiteral("limit of %1 a minute").arg(m_limits.perMinute);
        }
    }
    return d;
}

SendLimits SendLimits::fromTexts(const QString &perMinute, const QString &perHour,
                                 const QString &perDay) {
    const auto read = [](const QString &text) {
        bool ok = false;
        const int n = text.trimmed().toInt(&ok);
        // Text that is not a number, zero or negative gives 0, which check treats as no limit.
        return ok && n > 0 ? n : 0;
    };
    return SendLimits{read(perMinute), read(perHour), read(perDay)};
}

// "YYYY-MM-DD HH:MM[:SS]" as it stands, or "HH:MM[:SS]" as the next such
// time after `now`, both local; invalid for anything else.
QDateTime ParseStartTime(const QString &text, const QDateTime &now) {
    const QString t = text.trimmed();
    // The longer format is tried first, so that seconds given in the text are kept.
    for (const QString &format :
         {QStringLiteral("yyyy-MM-dd HH:mm:ss"), QStringLiteral("yyyy-MM-dd HH:mm")}) {
        QDateTime at = QDateTime::fromString(t, format);
        if (at.isValid())
            return at;
    }
    for (const QString &format : {QStringLiteral("HH:mm:ss"), QStringLiteral("HH:mm")}) {
        const QTime time = QTime::fromString(t, format);
        if (!time.isValid())
            continue;
        QDateTime at(now.date(), time);
        // At 14:00, "09:30" means tomorrow at 09:30, and "14:00" is also moved to tomorrow because
        // a time equal to now is not after it.
        if (at <= now)
            at = QDateTime(now.date().addDays(1), time);
        return at;
    }
    return {};
}
