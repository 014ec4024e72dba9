/*
 * Renders database values as the text shown in the grid and in merge fields. format dispatches on
 * the QVariant's type and the column's kind. number writes doubles with at most 15 significant
 * digits through std::to_chars into a fixed buffer, falling back to fixed notation when the
 * general form would use an exponent for a value below 1e15.
 */
#include "ValueText.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <algorithm>
#include <charconv>
#include <cmath>

// Formats into a stack buffer and builds the QString from its ASCII.
QString ValueText::number(double value) {
    char text[kNumberSize];
    return QString::fromLatin1(text, number(value, text));
}

// NaN and infinities give length 0 and so show as empty text; 0 and -0 both show as "0".
int ValueText::number(double value, char (&out)[kNumberSize]) {
    if (std::isnan(value) || std::isinf(value))
        return 0;
    if (value == 0) {
        out[0] = '0'; // also -0
        return 1;
    }
    // to_chars ignores the C locale, so the point stays '.'; "general" with
    // a precision drops trailing zeros, as %g does.
    char *const end = out + kNumberSize;
    auto r = std::to_chars(out, end, value, std::chars_format::general, 15);
    // Examples: 1234.5 comes out as "1234.5" from the general form; 1e20 keeps "1e+20" because it
    // is at least 1e15; 1.234e-05 carries an 'e' and falls through to the fixed form.
    if (std::fabs(value) >= 1e15 || std::find(out, r.ptr, 'e') == r.ptr)
        return int(r.ptr - out);
    // A small number: written out in full, still 15 significant digits.
    const int exponent = int(std::floor(std::log10(std::fabs(value))));
    r = std::to_chars(out, end, value, std::chars_format::fixed, std::max(0, 14 - exponent));
    if (r.ec != std::errc())
        return 0;
    char *last = r.ptr;
    // Only text with a point loses trailing zeros, so "1200" keeps them; a point left last is
    // dropped too.
    if (std::find(out, last, '.') != last) {
        while (last > out && last[-1] == '0')
            --last;
        if (last > out && last[-1] == '.')
            --last;
    }
    return int(last - out);
}

QString ValueText::date(const QDate &date) {
    return date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

QString ValueText::dateTime(const QDateTime &dateTime) {
    return dateTime.isValid() ? dateTime.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                              : QString();
}

QString ValueText::time(const QTime &time) {
    return time.isValid() ? time.toString(QStringLiteral("hh:mm:ss")) : QString();
}

QString ValueText::logical(bool value) {
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

// Only spaces are removed, not tabs; text without trailing spaces is returned unchanged.
QString ValueText::trimRight(const QString &text) {
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == QLatin1Char(' '))
        --end;
    return end == text.size() ? text : text.left(end);
}

// In a Logical column, integers and doubles read as True when nonzero, e.g. 1 as "True"; elsewhere
// integers use QVariant's text and doubles use number(). Byte arrays decode as UTF-8, and only
// Text columns lose their trailing spaces.
QString ValueText::format(const QVariant &value, TValueKind kind) {
    if (value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::Bool:
        return logical(value.toBool());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        if (kind == TValueKind::Logical)
            return logical(value.toLongLong() != 0);
        return value.toString();
    case QMetaType::Double:
    case QMetaType::Float:
        if (kind == TValueKind::Logical)
            return logical(value.toDouble() != 0);
        return number(value.toDouble());
    case QMetaType::QDate:
        return date(value.toDate());
    case QMetaType::QDateTime:
        return dateTime(value.toDateTime());
    case QMetaType::QTime:
        return time(value.toTime());
    case QMetaType::QByteArray: {
        const QString text = QString::fromUtf8(value.toByteArray());
        return kind == TValueKind::Text ? trimRight(text) : text;
    }
    default:
        break;
    }
    const QString text = value.toString();
    return kind == TValueKind::Text ? trimRight(text) : text;
}
