/*
 * Converts LF line ends to CR LF in UTF-8 and writes the result through QSaveFile, which replaces
 * the target only when complete.
 */
#include "sendrun/LogFile.h"

#include "base/Exceptions.h"

#include <QSaveFile>
#include <QStringList>

void WriteLogFile(const QString &path, const QString &text) {
    QByteArray bytes;
    // A text ending in LF adds an empty last line: "a" plus LF is written as a, CR LF, CR LF.
    if (!text.isEmpty()) {
        const QStringList lines = text.split(QLatin1Char('\n'));
        qsizetype size = 0;
        for (const QString &line : lines)
            size += line.size() + 2;
        bytes.reserve(size);
        for (const QString &line : lines) {
            bytes.append(line.toUtf8());
            bytes.append("\r\n", 2);
        }
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw EFCreateError::forFile(path);
}
