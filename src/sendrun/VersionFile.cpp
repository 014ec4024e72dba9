/*
 * Splits the update check's version file into lines and compares version texts number by number.
 * The constructor fixes the line list once. line and joined read that list, and an out-of-range
 * index gives empty text. The two static functions need no file.
 */
#include "sendrun/VersionFile.h"

#include <QRegularExpression>

VersionFile::VersionFile(const QString &text) {
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\n|\r"));
    // An empty text splits into one empty line, which the next step removes, so lineCount is 0.
    m_lines = text.split(lineEnd);
    // A final line end closes the last line; it does not open another.
    if (!m_lines.isEmpty() && m_lines.constLast().isEmpty())
        m_lines.removeLast();
}

QString VersionFile::line(int index) const {
    return index >= 0 && index < m_lines.size() ? m_lines.at(index) : QString();
}

QString VersionFile::joined(int first, int last) const {
    QStringList parts;
    for (int i = first; i <= last; ++i)
        parts.append(line(i));
    return parts.join(QLatin1Char('\n'));
}

std::optional<QList<quint64>> VersionFile::parseVersion(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    QList<quint64> numbers;
    for (const QString &part : trimmed.split(QLatin1Char('.'))) {
        // More than 18 digits is refused, so every part fits a quint64.
        if (part.isEmpty() || part.size() > 18)
            return std::nullopt;
        for (const QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
        numbers.append(part.toULongLong());
    }
    return numbers;
}

bool VersionFile::isNewer(const QString &latest, const QString &own) {
    const auto a = parseVersion(latest);
    const auto b = parseVersion(own);
    if (!a || !b)
        return false;
    const qsizetype n = std::max(a->size(), b->size());
    // Walks the longer list and pads the shorter with zeros: "2.0" against "2.0.0" finds no
    // difference and returns false.
    for (qsizetype i = 0; i < n; ++i) {
        const quint64 x = i < a->size() ? a->at(i) : 0;
        const quint64 y = i < b->size() ? b->at(i) : 0;
        if (x != y)
            return x > y;
    }
    return false;
}
