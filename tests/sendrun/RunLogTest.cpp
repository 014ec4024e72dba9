// The run's status and error lines from the engine's events: what the
// Status page shows and posmeran-cli run prints.
#include "sendrun/RunLog.h"

#include <gtest/gtest.h>

namespace {

// The two outputs of a RunLog, each kept in the order its callback fired.
struct Lines {
    QStringList status, errors;
};

// Connects both callbacks of a fresh RunLog to a local result, runs the given steps on the log and
// returns what they printed; the log lives only for this call.
Lines logOf(const std::function<void(RunLog &)> &run) {
    Lines lines;
    RunLog log;
    log.onStatus = [&lines](const QString &l) { lines.status.append(l); };
    log.onError = [&lines](const QString &l) { lines.errors.append(l); };
    run(log);
    return lines;
}

// The recipient is built from the record number, so each expected line follows from that number
// alone.
SendEvent event(SendEvent::Kind kind, int record, const QString &text = {},
                const QString &error = {}) {
    return SendEvent{kind, record, QStringLiteral("r%1@x.org").arg(record), text, 0, error};
}

// A failure prints its error text, or a no-reply line when that is empty; an unknown delivery
// prints its text as the error; a skip takes its wording from the text sent or unknown; a wait
// shows its text as status; delivered and finished print nothing.
TEST(RunLog, EachEventItsLines) {
    const struct {
        const char *name;
        SendEvent event;
        QStringList status, errors;
    } cases[] = {
        {"record", event(SendEvent::Record, 3), {"Rec: 3..Mailing to r3@x.org"}, {}},
        {"attachment",
         event(SendEvent::AttachmentMissing, 2, "a.pdf"),
         {"Attach File Error: a.pdf Not Found!"},
         {"Rec: 2 to r2@x.org: Attach File Error: a.pdf Not Found!"}},
        {"failed",
         event(SendEvent::Failed, 4, "550 no", "550 no such user"),
         {},
         {"Rec: 4 to r4@x.org: 550 no such user"}},
        {"failed without a reply",
         event(SendEvent::Failed, 4),
         {},
         {"Rec: 4 to r4@x.org: No reply from the server"}},
        {"unknown",
         event(SendEvent::Unknown, 5, "connection lost"),
         {"Unknown: record 5 <r5@x.org>"},
         {"Rec: 5 to r5@x.org: connection lost"}},
        {"skipped sent",
         event(SendEvent::Skipped, 1, "sent"),
         {"Rec: 1..Already sent to r1@x.org"},
         {}},
        {"skipped unknown",
         event(SendEvent::Skipped, 1, "unknown"),
         {"Rec: 1..Not sent again: delivery to r1@x.org is unknown"},
         {}},
        {"waiting",
         event(SendEvent::Waiting, 1, "Waiting 8 s: 421 slow"),
         {"Waiting 8 s: 421 slow"},
         {}},
        {"delivered", event(SendEvent::Delivered, 1, "250 ok"), {}, {}},
        {"finished", event(SendEvent::Finished, 1), {}, {}},
    };
    for (const auto &c : cases) {
        const Lines lines = logOf([&c](RunLog &log) { log.event(c.event); });
        EXPECT_EQ(lines.status, c.status) << c.name;
        EXPECT_EQ(lines.errors, c.errors) << c.name;
    }
}

// The client's error has its line already: the record's failure adds none.
// The next record's failure has its own again.
TEST(RunLog, AClientErrorIsNotReportedTwice) {
    // After clientError has printed the server's reply, record 1's Failed event adds no error
    // line; record 2's failure has no client error before it and adds its own.
    const Lines lines = logOf([](RunLog &log) {
        log.started(QStringLiteral("mail.x.org"));
        log.event(event(SendEvent::Record, 1));
        // currentTo follows the recipient of the latest Record event.
        EXPECT_EQ(log.currentTo(), QStringLiteral("r1@x.org"));
        log.clientError(QStringLiteral("421 closing"));
        log.event(event(SendEvent::Failed, 1, "421 closing"));
        log.event(event(SendEvent::Record, 2));
        log.event(event(SendEvent::Failed, 2, "554 refused"));
        log.event(event(SendEvent::Closing, 2));
        SendSummary stopped;
        stopped.end = SendSummary::End::Stopped;
        log.ended(stopped);
    });
    EXPECT_EQ(lines.errors, (QStringList{"421 closing", "Rec: 2 to r2@x.org: 554 refused"}));
    // started prints three setup lines that name the host, Closing names that host again, and a
    // Stopped end prints the abort line before the enable line.
    EXPECT_EQ(
        lines.status,
        (QStringList{"Setting Program Items", "Setting Server Items", "Activating SMTP mail.x.org",
                     "Rec: 1..Mailing to r1@x.org", "Application Terminated Mail Process",
                     "Rec: 2..Mailing to r2@x.org", "Closing SMTP mail.x.org",
                     "SEND MAIL ABORTED BY USER...", "Enabling Program Items"}));
}

// A quota end prints its message once as an error and the same text as the first status line,
// followed by the enable line.
TEST(RunLog, ALimitEndsWithItsLineInBothLists) {
    const Lines lines = logOf([](RunLog &log) {
        SendSummary quota;
        quota.end = SendSummary::End::QuotaReached;
        quota.message = QStringLiteral("Sending limit reached: 550 5.4.5 quota. 3 records are "
                                       "left; continue later.");
        log.ended(quota);
    });
    EXPECT_EQ(lines.errors.size(), 1);
    EXPECT_EQ(lines.status,
              (QStringList{lines.errors.value(0), QStringLiteral("Enabling Program Items")}));
}

} // namespace
