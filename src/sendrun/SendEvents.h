#pragma once

#include <QList>
#include <QString>

// One thing that happened, for the status log, the error list, the
// counters and the progress line of whoever watches the run.
struct SendEvent {
    enum Kind {
        Record,            // record `record` is sent next; `to` its address
        AttachmentMissing, // `text`: the path; the message goes without it
        AddressRejected,   // `text`: the server's reply; the others still get it
        Delivered,         // `text`: the server's reply
        Failed,            // `text`: the reply or error
        Unknown,           // `text`: why; never sent again unasked
        Skipped,           // on Continue, instead of Record; `text` "sent" or "unknown"
        Waiting,           // `seconds`, `text` the reason ("Waiting 8 s: ...")
        Connecting,        // a new session is being opened
        ImageMissing,      // `text`: the src; the <img> keeps its text
        Finished,          // the record's turn is over (after its verdict, or merged in a test)
        Closing,           // the range is walked: the session closes (also in a test)
    };
    Kind kind = Record;
    int record = 0;
    QString to;
    QString text;
    int seconds = 0;
    // Failed and Unknown: the client's own message for the last attempt,
    // as it raised it (`text` may name the refusal that explains it).
    QString error = {};
};

struct SendSummary {
    enum class End {
        Done,         // the range was walked
        NeedsChoice,  // the journal holds sent/unknown records: Continue or Send all again
        ListChanged,  // the journal's recipients differ from the list's
        Stopped,      // Stop
        QuotaReached, // the provider's sending limit
        DailyLimit,   // the per-day limit
        Fatal,        // the server refused the session (login, TLS) or the journal failed
    };
    End end = End::Done;
    QString message; // for every end but Done, the text for the user
    int processed = 0;
    int delivered = 0;
    int failed = 0;
    int unknown = 0;
    // With NeedsChoice: what the journal holds.
    int journalSent = 0;
    int journalUnknown = 0;
    // Records skipped as unknown on Continue, for the user to check.
    QList<int> skippedUnknown;
    int left = 0; // records of the range not reached
};
