/*
 * Writes the records of a run as a CSV file that can serve as a list again: each cell passes
 * through CsvField, rows end in CR LF, and the whole UTF-8 text is built in memory before one
 * QSaveFile commit.
 */
#include "sendrun/FailedRecords.h"

#include "base/Exceptions.h"

#include <QSaveFile>

QString CsvField(const QString &value) {
    // Only a quote, comma, CR or LF forces quoting: a"b becomes "a""b".
    if (!value.contains(QLatin1Char('"')) && !value.contains(QLatin1Char(',')) &&
        !value.contains(QLatin1Char('\r')) && !value.contains(QLatin1Char('\n')))
        return value;
    QString quoted = value;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

void WriteFailedRecordsCsv(const QString &path, const QStringList &fieldNames,
                           const QList<FailedRecord> &records) {
    const auto line = [](const QStringList &cells) {
        QStringList quoted;
        quoted.reserve(cells.size());
        for (const QString &c : cells)
            quoted.append(CsvField(c));
        return (quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n")).toUtf8();
    };
    QByteArray text =
        line(fieldNames + QStringList{QStringLiteral("Status"), QStringLiteral("Reply")});
    for (const FailedRecord &r : records) {
        QStringList cells = r.values;
        // A short row still lines up under the header.
        while (cells.size() < fieldNames.size())
            cells.append(QString());
        cells.append(r.status);
        cells.append(r.reply);
        text += line(cells);
    }
    QSaveFile file(path);
    // Open, full write and commit must all succeed; otherwise the temporary file is discarded and
    // the target stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        throw EFCreateError::forFile(path);
}
