#pragma once

#include "LegacyReader.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

// How a database value reads as text, the same in the grid and in the
// merge: character fields without trailing blanks; numbers with at most 15
// significant digits, trailing zeros dropped, '.' as decimal point and no
// exponent below 1e15 (as spreadsheets show them); dates "YYYY-MM-DD",
// date-times "YYYY-MM-DD hh:mm:ss", times "hh:mm:ss"; logicals "True" and
// "False"; memos whole; null as "".
class ValueText {
public:
    // Room for the longest number: a denormal written out in full.
    static constexpr int kNumberSize = 352;
    // A value as a reader hands it over (QString, qlonglong, double, QDate,
    // QDateTime, QTime, bool) or as the engine stores it (logicals as 1/0,
    // dates as their text), shown by the column's kind.
    static QString format(const QVariant &value, TValueKind kind);
    static QString number(double value);
    // The same text in ASCII, written to `out`; returns its length.
    static int number(double value, char (&out)[kNumberSize]);
    static QString date(const QDate &date);
    static QString dateTime(const QDateTime &dateTime);
    static QString time(const QTime &time);
    static QString logical(bool value);
    // Character data without its trailing blanks.
    static QString trimRight(const QString &text);
};
