// The check before a run: addresses, tags, duplicates, missing attachments
// and list warnings, counted over a range of a real text list.
#include "sendrun/Preflight.h"

#include "maillist/TextTable.h"
#include "merge/MergeEngine.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

// gtest looks for a PrintTo overload when it reports a failed expectation, so QString values,
// including the items of a QStringList, print as quoted UTF-8 text.
inline void PrintTo(const QString &text, std::ostream *os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// The address rule is pinned down only by sample strings, good and bad, and each sample is checked
// and reported on its own.
TEST(Preflight, WhatCountsAsAnAddress) {
    // Each of these must pass: a quoted local part with a space, a bracketed literal domain,
    // non-ASCII letters on both sides, spaces around the address, and a host without dots.
    const char *good[] = {"ann@example.org",     "Ann.Lee+news@mail.example.co.uk",
                          "\"a b\"@example.org", "root@[192.0.2.1]",
                          "jörg@bücher.de",      " ann@example.org ",
                          "ann@localhost"};
    // Streaming the sample into the expectation names the failing string in the message.
    for (const char *a : good)
        EXPECT_TRUE(Preflight::isAddress(QString::fromUtf8(a))) << a;
    // Each of these must fail: blank input, a missing local part or domain, two at signs, a space
    // outside quotes, two dots in a row, a dot ending the local part, a domain label starting with
    // a hyphen, a display name with angle brackets, and two addresses in one value.
    const char *bad[] = {"",
                         "   ",
                         "ann",
                         "@example.org",
                         "ann@",
                         "ann@@example.org",
                         "ann lee@example.org",
                         "ann@example..org",
                         "ann.@example.org",
                         "ann@-example.org",
                         "Ann <ann@example.org>",
                         "ann@example.org, bob@example.org",
                         "ann@exa mple.org"};
    for (const char *a : bad)
        EXPECT_FALSE(Preflight::isAddress(QString::fromUtf8(a))) << a;
}

// unknownTags matches a tag to a field regardless of letter case, so the lower-case email tag and
// the mixed-case name tag count as known; the reported tags keep their bracket form and their
// order of appearance.
TEST(Preflight, TagsThatMatchNoField) {
    // Field names are given with their angle brackets, in the same form the tags take in the text.
    const QStringList fields = {QStringLiteral("<<NAME>>"), QStringLiteral("<<EMAILID>>")};
    struct Case {
        const char *text;
        QStringList unknown;
    };
    // In the triple-bracket text only the inner pair forms the tag; a space inside a name still
    // makes a tag, while a name padded with spaces, an empty pair and a pair never closed make
    // none.
    const Case cases[] = {
        {"Dear <<NAME>>, write to <<emailid>>", {}},
        {"Dear <<NAEM>>", {QStringLiteral("<<NAEM>>")}},
        {"<<<NAEM>>>", {QStringLiteral("<<NAEM>>")}},
        {"<<Name>><<X>> and <<Y Z>>", {QStringLiteral("<<X>>"), QStringLiteral("<<Y Z>>")}},
        {"a << b >> c, <<>>, <<NAME", {}},
    };
    // Each case compares the exact list, so both the set of tags and their order must match.
    for (const Case &c : cases)
        EXPECT_EQ(Preflight::unknownTags(QString::fromUtf8(c.text), fields), c.unknown) << c.text;
}

// Writes a CSV into a private temporary folder and opens it as a comma-divided TTextTable, so each
// test reads a real list file from disk.
class PreflightList : public ::testing::Test {
protected:
    // The folder and the list file in it are removed when the fixture is destroyed.
    QTemporaryDir dir;
    TTextTable table;

    // Writes the bytes as given, with the callers' CRLF line ends, then sets the divider and file
    // name before Open reads the file; a failed write or open ends the helper at its ASSERT.
    void open(const QByteArray &csv) {
        const QString file = dir.filePath(QStringLiteral("list.csv"));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(csv);
        f.close();
        table.SetDivChar(',');
        table.SetFileName(file);
        table.Open();
        ASSERT_TRUE(table.Active());
    }

    // The template shared by the list tests: the subject misspells the name tag, the body repeats
    // that misspelling in lower case and uses a SURNAME tag that no column has, and the attachment
    // path is the FILE column's value.
    PreflightInput input() {
        PreflightInput in;
        in.list = &table;
        in.subject = QStringLiteral("Hello <<NAEM>>");
        in.body = {QStringLiteral("Dear <<NAME>>,"), QStringLiteral("<<SURNAME>> <<naem>>")};
        in.attachment = QStringLiteral("<<FILE>>");
        // Only the path a.bin counts as existing; the check asks this callback instead of the
        // disk, so results do not depend on the files present.
        in.fileExists = [](const QString &path) { return path == QLatin1StringView("a.bin"); };
        return in;
    }
};

// Records 4 and 6 repeat record 1's address, record 4 in other letter case, so duplicates are
// compared without regard to case; records 2, 3 and 5 have an empty FILE, which the attachment
// check does not report.
const QByteArray SixPeople = "EMAILID,NAME,FILE\r\n"
                             "ann@example.org,Ann,a.bin\r\n"    // 1
                             ",Bob,\r\n"                        // 2 no address
                             "not-an-address,Cy,\r\n"           // 3 not an address
                             "ANN@Example.org,Dee,gone.pdf\r\n" // 4 same as 1, no file
                             "dan@example.org,Dan,\r\n"         // 5
                             "ann@example.org,Eve,a.bin\r\n";   // 6 same as 4

// check() covers records 1 to 6 in one call; the expected lines fix the order of the kinds and
// show that both spellings of the misspelled tag collapse into one entry, which is listed before
// SURNAME.
TEST_F(PreflightList, EveryKindOverTheWholeList) {
    open(SixPeople);
    // Leaves the cursor on record 3, so the last expectation shows the check puts it back where it
    // found it.
    table.MoveBy(2);
    PreflightInput in = input();
    in.listWarnings = {QStringLiteral("line 8: a quote is still open at the end of the file")};
    // A range of 1 to 6 is exactly the list, so every record is checked.
    const PreflightReport r = Preflight::check(in, 1, 6);
    EXPECT_EQ(
        r.lines(),
        (QStringList{"2 tags match no field: <<NAEM>>, <<SURNAME>>",
                     "2 records have an EMAILID that is empty or not an address: records 2, 3",
                     "2 records repeat the address of an earlier record: records 4, 6",
                     "1 record names an attachment that does not exist: record 4 (gone.pdf)",
                     "The list was not read to its end: line 8: a quote is still open at the end "
                     "of the file"}));
    // The list was read without moving its cursor.
    EXPECT_EQ(table.RecNo(), 3);
}

// A range sees only its own records: a recipient repeats only when its
// earlier record is inside the range too.
TEST_F(PreflightList, TheRangeDecides) {
    open(SixPeople);
    // The list is scanned once, and report() works from this stored scan for every range below.
    const PreflightScan scan = Preflight::scan(input());
    struct Case {
        int first, last;
        QList<PreflightKind> kinds;
        QList<int> duplicates;
    };
    // In 4..6 only record 6 repeats, because record 1 lies outside the range and record 4 becomes
    // the first of its address; 5..6 has no repeat; 0..99 is cut to the list and gives the full
    // result; the reversed 4..2 covers no record. Unknown tags come from the template, so every
    // range reports them.
    const Case cases[] = {
        {1, 1, {PreflightKind::UnknownTag}, {}},
        {4,
         6,
         {PreflightKind::UnknownTag, PreflightKind::DuplicateRecipient,
          PreflightKind::MissingAttachment},
         {6}},
        {5, 6, {PreflightKind::UnknownTag}, {}},
        {0,
         99,
         {PreflightKind::UnknownTag, PreflightKind::BadAddress, PreflightKind::DuplicateRecipient,
          PreflightKind::MissingAttachment},
         {4, 6}},
        {4, 2, {PreflightKind::UnknownTag}, {}},
    };
    for (const Case &c : cases) {
        const PreflightReport r = Preflight::report(scan, c.first, c.last);
        QList<PreflightKind> kinds;
        QList<int> duplicates;
        // Keeps the kinds in report order, and the record list of the duplicate problem if there
        // is one.
        for (const PreflightProblem &p : r.problems) {
            kinds.append(p.kind);
            if (p.kind == PreflightKind::DuplicateRecipient)
                duplicates = p.records;
        }
        EXPECT_EQ(kinds, c.kinds) << c.first << ".." << c.last;
        EXPECT_EQ(duplicates, c.duplicates) << c.first << ".." << c.last;
    }
}

// A clean template over good records reports nothing.
TEST_F(PreflightList, NothingToReport) {
    // The lower-case name tag in the subject still matches NAME, the FILE tag in the body names a
    // real column, and record 2's empty FILE asks for no attachment, so nothing is reported.
    open("EMAILID,NAME,FILE\r\n"
         "ann@example.org,Ann,a.bin\r\n"
         "bob@example.org,Bob,\r\n");
    PreflightInput in = input();
    in.subject = QStringLiteral("Hello <<name>>");
    in.body = {QStringLiteral("Dear <<NAME>>, see <<FILE>>.")};
    // On failure, the message shows the lines the check did produce.
    EXPECT_TRUE(Preflight::check(in, 1, 2).isEmpty())
        << Preflight::check(in, 1, 2).lines().join(QLatin1Char('\n')).toStdString();
}

// Many records: the first five are named, the rest counted; no EMAILID
// field at all leaves every record without an address.
TEST_F(PreflightList, FirstFewRecordsAndTheRestCounted) {
    // The only column is NAME, and there are twelve records, so no record has an EMAILID to read.
    QByteArray csv = "NAME\r\n";
    for (int i = 1; i <= 12; ++i)
        csv += "n" + QByteArray::number(i) + "\r\n";
    open(csv);
    PreflightInput in = input();
    // With no subject, body or attachment there is no tag or path to check, so the address problem
    // is the only one.
    in.subject.clear();
    in.body.clear();
    in.attachment.clear();
    const PreflightReport r = Preflight::check(in, 1, 12);
    ASSERT_EQ(r.problems.size(), 1);
    EXPECT_EQ(r.problems[0].count, 12);
    // Of the 12 records, records 1 to 5 are named and the other 12 - 5 = 7 are only counted.
    EXPECT_EQ(r.lines().front(),
              QStringLiteral("12 records have an EMAILID that is empty or not an address: "
                             "records 1, 2, 3, 4, 5 and 7 more"));
}

// A missing attachment path is looked up once however many records name it.
TEST_F(PreflightList, EachPathAskedOnce) {
    // Fifty records alternate between two attachment paths: odd records name x.pdf and even
    // records name y.pdf.
    QByteArray csv = "EMAILID,FILE\r\n";
    for (int i = 1; i <= 50; ++i)
        csv += "p" + QByteArray::number(i) + "@example.org," + (i % 2 ? "x.pdf" : "y.pdf") + "\r\n";
    open(csv);
    PreflightInput in;
    in.list = &table;
    in.attachment = QStringLiteral("<<FILE>>");
    int asked = 0;
    // Counts every lookup; only y.pdf exists.
    in.fileExists = [&asked](const QString &path) {
        ++asked;
        return path == QLatin1StringView("y.pdf");
    };
    const PreflightReport r = Preflight::check(in, 1, 50);
    // Two distinct paths give two lookups, even though fifty records name them.
    EXPECT_EQ(asked, 2);
    ASSERT_EQ(r.problems.size(), 1);
    // The 25 odd records miss their file, and the problem names only the first five of them.
    EXPECT_EQ(r.problems[0].count, 25);
    EXPECT_EQ(r.problems[0].records, (QList<int>{1, 3, 5, 7, 9}));
}

// The path the check looks for is the one the merge engine makes, also
// where a value forms another field's tag or a special field stands in
// the path.
TEST_F(PreflightList, ThePathIsTheMergedOne) {
    // These values hold tag-like text: record 1's A holds a whole FILE tag, record 2's A holds an
    // opening pair alone, and record 3's A and FILE each hold half of a tag, so merging can form
    // new tags out of values.
    open("EMAILID,A,FILE,CC\r\n"
         "ann@example.org,<<FILE>>,x.pdf,c@example.org\r\n"
         "bob@example.org,<<,y,\r\n"
         "cy@example.org,<<email,FILE>>,\r\n");
    // These path templates splice those values into other tags, write a field name in other letter
    // case, mix in the CC column, or hold no tag at all.
    const QStringList templates = {QStringLiteral("<<A>>"), QStringLiteral("<<a>>-<<EmailId>>.pdf"),
                                   QStringLiteral("<<A>>FILE>>/<<CC>>"),
                                   QStringLiteral("<<A>>ID>>"), QStringLiteral("plain.pdf")};
    for (const QString &path : templates) {
        QStringList expected;
        // The expected path for each record comes from calling Merge_Fields directly on that
        // record's columns, so the check is held to the merge engine's output rather than to a
        // fixed string.
        table.First();
        for (int n = 1; n <= 3; ++n, table.Next()) {
            QList<MergeField> fields;
            for (int i = 0; i < table.FieldCount(); ++i)
                fields.append({table.Field(i)->DisplayName(), table.Field(i)->AsString()});
            MergeTexts texts;
            texts.attachment = path;
            Merge_Fields(fields, texts);
            expected.append(texts.attachment);
        }
        PreflightInput in;
        in.list = &table;
        in.attachment = path;
        // No file exists, so every record's merged path is missing and missingPaths holds one
        // entry per record in list order, repeats included, as the plain path shows.
        in.fileExists = [](const QString &) { return false; };
        EXPECT_EQ(Preflight::scan(in).missingPaths, expected) << path.toStdString();
    }
}

} // namespace
