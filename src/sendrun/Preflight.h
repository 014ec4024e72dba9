#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class TDataSet;
struct MessageTemplate;

// The check before a run: what would go wrong for the records of a range,
// found before the first message leaves. It looks at the template once and
// at every record of the open list as the merge engine yields it (To, CC,
// BCC and the attachment path), and reports, per kind of problem, how many
// there are and the first few records concerned.
//
// Built in two steps so that a range can be changed cheaply: scan() walks
// the whole list once (for 100,000 records that is one pass, with no
// widget), report() cuts the result to a range. Both are pure functions of
// their inputs: the list is read through GetRecordAt, so its cursor does not
// move.

enum class PreflightKind {
    UnknownTag,         // a tag in the template that matches no field
    BadAddress,         // EMAILID empty or not an address
    DuplicateRecipient, // the same To as an earlier record of the range
    MissingAttachment,  // the merged attachment path names no file
    ListEndedEarly,     // the list's load stopped before its end
};

struct PreflightInput {
    TDataSet *list = nullptr; // the open list; null or closed: no records
    int fieldCount = -1;      // the fields the merge uses (MergeFieldCount); -1: all
    QString subject;          // the template texts, before the merge
    QStringList body;
    QString attachment;
    QStringList listWarnings; // what the list's load reported (one cause each)
    // Whether a merged attachment path names an existing file; the default
    // asks the file system (QFileInfo::isFile). Each path is asked once.
    std::function<bool(const QString &)> fileExists;
};

// Everything scan() learned, per record of the whole list.
struct PreflightScan {
    int recordCount = 0;
    QStringList unknownTags; // as written in the template, in order, each once
    QStringList listWarnings;
    std::vector<int> badAddress;  // record numbers, ascending
    std::vector<int> missingFile; // record numbers, ascending
    QStringList missingPaths;     // the merged path of each missingFile entry
    // For each record (index n - 1), the number of the nearest earlier record
    // with the same To (compared without case), 0 when there is none.
    std::vector<int> previousSameTo;
};

struct PreflightProblem {
    PreflightKind kind;
    int count = 0;        // records, tags or warnings concerned
    QList<int> records;   // the first few records concerned (from 1)
    QStringList examples; // the first few tags, paths or warnings

    // One line for a person: the count, what is wrong, the first records.
    QString text() const;
};

struct PreflightReport {
    QList<PreflightProblem> problems; // in the order of PreflightKind, only those found
    bool isEmpty() const { return problems.isEmpty(); }
    QStringList lines() const;
};

namespace Preflight {

// How many records or examples a problem names at most.
inline constexpr int SampleCount = 5;

// A recipient the server can be given: local part "@" domain, with no
// blanks, control characters or address punctuation outside a quoted local
// part (RFC 5321 4.1.2); the domain is dot-separated labels or an address
// literal in brackets. Non-ASCII letters are allowed (RFC 6531).
bool isAddress(const QString &text);

// The tags written in `text` ("<<" name ">>") that match none of
// `fieldTags` (upper-cased, as Merge_Tag makes them), in order.
QStringList unknownTags(const QString &text, const QStringList &fieldTags);

PreflightScan scan(const PreflightInput &input);

// The problems of records first..last (clamped to the list).
PreflightReport report(const PreflightScan &scan, int first, int last, int samples = SampleCount);

inline PreflightReport check(const PreflightInput &input, int first, int last) {
    return report(scan(input), first, last);
}

// The check's input for a list merged into a template, as the run merges
// it. An attachment box of several paths misses a file when any of its
// paths names none.
PreflightInput inputFor(TDataSet *list, int fieldCount, const MessageTemplate &tmpl,
                        const QStringList &listWarnings);

// One line for the local images a Markdown or HTML body shows that cannot
// be read (the message goes with the image's text in their place); empty
// when there are none.
QString missingImagesLine(const QStringList &missing);

} // namespace Preflight
