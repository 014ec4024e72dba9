/*
 * Checks the text that ValueText::format gives for each kind of value, and how NormaliseFieldNames
 * gives blank or clashing column names a unique name. The first test walks a table of value, kind
 * and expected text, so a new formatting rule needs only one more row. The Real rows pin down the
 * number rules: at most 15 significant digits, exponent form from 1e15 upward, and small
 * magnitudes written out in full. The second test passes plain name lists through a lambda and
 * compares the renamed lists.
 */
#include "maillist/database/ValueText.h"
#include "maillist/database/Engine.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <gtest/gtest.h>

#include <string>

namespace {

// One row of the format table: the stored value, the kind it is read as, and the exact UTF-8 text
// expected.
struct Case {
    QVariant value;
    TValueKind kind;
    const char *text;
};

TEST(ValueTextTest, ValuesReadAsText) {
    // The full decimal form of 1e-300, built here because it is too long to write inline; the
    // c_str() stays valid only while this string lives, which is the whole test.
    const std::string tiny = "0." + std::string(299, '0') + "1";
    // Order does not matter. Each row is checked alone, and a null QVariant or a typed but empty
    // QVariant both give an empty text.
    const Case cases[] = {
        {1.0, TValueKind::Real, "1"},
        {36.30, TValueKind::Real, "36.3"},
        {0.3, TValueKind::Real, "0.3"},
        {0.1 + 0.2, TValueKind::Real, "0.3"},
        {-2.5, TValueKind::Currency, "-2.5"},
        {1234567.125, TValueKind::Currency, "1234567.125"},
        {123456789012345.0, TValueKind::Real, "123456789012345"},
        {1e15, TValueKind::Real, "1e+15"},
        {0.000001234, TValueKind::Real, "0.000001234"},
        {1.0 / 3.0, TValueKind::Real, "0.333333333333333"},
        {-0.0, TValueKind::Real, "0"},
        {123456.7890123456789, TValueKind::Real, "123456.789012346"},
        {1e16, TValueKind::Real, "1e+16"},
        {-1.5e-7, TValueKind::Real, "-0.00000015"},
        {1e-300, TValueKind::Real, tiny.c_str()},
        {QByteArray("Zürich  "), TValueKind::Text, "Zürich"},
        {qlonglong(-42), TValueKind::Integer, "-42"},
        {qlonglong(9007199254740993), TValueKind::Integer, "9007199254740993"},
        {QDate(1987, 3, 1), TValueKind::Date, "1987-03-01"},
        {QDateTime(QDate(1994, 11, 21), QTime(13, 35, 39)), TValueKind::DateTime,
         "1994-11-21 13:35:39"},
        {QTime(7, 5, 0), TValueKind::Time, "07:05:00"},
        {true, TValueKind::Logical, "True"},
        {false, TValueKind::Logical, "False"},
        {qlonglong(1), TValueKind::Logical, "True"},
        {qlonglong(0), TValueKind::Logical, "False"},
        {QStringLiteral("Alice   "), TValueKind::Text, "Alice"},
        {QStringLiteral("  lead"), TValueKind::Text, "  lead"},
        {QStringLiteral("memo line\r\n  "), TValueKind::Memo, "memo line\r\n  "},
        {QStringLiteral("1987-03-01"), TValueKind::Date, "1987-03-01"},
        {QVariant(), TValueKind::Text, ""},
        {QVariant(QMetaType(QMetaType::Double)), TValueKind::Real, ""},
    };
    // The streamed value names the failing row, since the table has no row labels.
    for (const Case &c : cases)
        EXPECT_EQ(ValueText::format(c.value, c.kind), QString::fromUtf8(c.text))
            << c.value.toString().toStdString();
}

TEST(ValueTextTest, FieldNamesAreMadeUnique) {
    // A lambda around the call so that each braced list becomes a vector argument without a named
    // variable.
    const auto normalise = [](std::vector<QString> names) { return NormaliseFieldNames(names); };
    using V = std::vector<QString>;
    // An empty name becomes "F" plus its 1-based column number: the second column becomes "F2" and
    // the fourth becomes "F4".
    EXPECT_EQ(normalise({"A", "", "B", ""}), (V{"A", "F2", "B", "F4"}));
    // Clashes ignore case. The second "name" gets suffix 1, and the third gets 2 because "NAME1"
    // would clash with "name1".
    EXPECT_EQ(normalise({"Name", "name", "NAME"}), (V{"Name", "name1", "NAME2"}));
    // A suffix never takes a name the table has.
    EXPECT_EQ(normalise({"A", "A", "A1"}), (V{"A", "A2", "A1"}));
    // The blank second column would be "F2", which the first column already holds, so it takes
    // suffix 1 and becomes "F21".
    EXPECT_EQ(normalise({"F2", ""}), (V{"F2", "F21"}));
}

} // namespace
