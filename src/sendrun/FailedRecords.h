#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The records of a run that did not certainly reach their recipient.
struct FailedRecord {
    int number = 0;
    QStringList values; // the list's own fields, in the list's order
    QString status;     // "failed" or "unknown"
    QString reply;
    QString to = {}; // the merged address, for the user's list of them
};

// Writes them as a mailing list for a second run: RFC 4180 CSV in UTF-8,
// CR LF line ends, a header line with the list's field names, "Status" and
// "Reply". Throws EFCreateError when the file cannot be written.
void WriteFailedRecordsCsv(const QString &path, const QStringList &fieldNames,
                           const QList<FailedRecord> &records);

// One CSV field, quoted when RFC 4180 2.6 asks for it.
QString CsvField(const QString &value);
