#include "ValueText.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cmath>

QString ValueText::number(double value) {
    if (std::isnan(value) || std::isinf(value))
        return {};
    if (value == 0)
        return QStringLiteral("0"); // also -0
    // Qt's conversions ignore the C locale, so the point stays '.'.
    QString text = QString::number(value, 'g', 15);
    if (!text.contains(QLatin1Char('e')) || std::fabs(value) >= 1e15)
        return text;
    // A small number: written out in full, still 15 significant digits.
    const int exponent = int(std::floor(std::log10(std::fabs(value))));
    text = QString::number(value, 'f', std::max(0, 14 - exponent));
    if (text.contains(QLatin1Char('.'))) {
        qsizetype end = text.size();
        while (end > 0 && text[end - 1] == QLatin1Char('0'))
            --end;
        if (end > 0 && text[end - 1] == QLatin1Char('.'))
            --end;
        text.truncate(end);
    }
    return text;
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

QString ValueText::trimRight(const QString &text) {
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == QLatin1Char(' '))
        --end;
    return end == text.size() ? text : text.left(end);
}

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
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    default:
        break;
    }
    const QString text = value.toString();
    return kind == TValueKind::Text ? trimRight(text) : text;
}
