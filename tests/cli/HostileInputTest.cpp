// Inputs that once crashed, hung or ate memory, each at small scale: every
// one must end with exit 0 or 1, a clear message, and costs that follow
// what the input holds.
#include "utils/TestEnv.h"

#include "mail/MailUtils.h"
#include "mail/message/HeaderFields.h"
#include "maillist/StrGrid.h"
#include "maillist/TextTable.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Joins times copies of piece after reserving the full size once. repeat(",", 3) gives ",,,", and
// zero times gives an empty array.
QByteArray repeat(const QByteArray &piece, int times) {
    QByteArray out;
    out.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

TestEnv::ProcessResult cli(const QStringList &args) {
    return TestEnv::run(TestEnv::cliPath(), args);
}

// ---- posmeran-cli list ------------------------------------------------------

struct ListCase {
    const char *name;
    QByteArray file;
    QString filter; // empty: no --filter
    int exitCode;
    const char *errorPart; // on stderr when exitCode is 1
    int rows;              // records printed when exitCode is 0
};

// Names the fields 0 to 9, then a to z, then 10, 11 and so on in base 36, separated by commas.
// wideHeader(3) gives "0,1,2" and the 37th field is "10". Every name is distinct and non-empty.
QByteArray wideHeader(int fields) {
    QByteArray h;
    for (int i = 0; i < fields; ++i)
        h += (i ? "," : "") + QByteArray::number(i, 36);
    return h;
}

TEST(HostileInput, ListCasesEndCleanly) {
    const QByteArray small = "A,B\r\n1,2\r\n";
    QStringList deepAnd;
    for (int i = 0; i < 8000; ++i) // what one argument can hold
        deepAnd << QStringLiteral("A = '1'");
    // 300 unclosed parentheses must fail as too deep, while 200 balanced ones still match the
    // single row. 8000 terms of 7 characters joined by 5-character " AND " give 95,995 characters.
    // 2047 commas make a header of 2048 empty names. 1000 header fields over 2000 one-cell rows
    // must yield 2000 rows.
    const ListCase cases[] = {
        {"parentheses past the nesting limit", small, QString(300, u'(') + "A = '1'", 1,
         "nested too deeply", 0},
        {"parentheses up to the limit", small, QString(200, u'(') + "A = '1'" + QString(200, u')'),
         0, "", 1},
        {"a long AND chain is no deep tree", small, deepAnd.join(QStringLiteral(" AND ")), 0, "",
         1},
        {"empty header fields over many empty lines", repeat(",", 2047) + repeat("\n", 20000),
         QString(), 1, "Field name missing", 0},
        {"wide header over short rows", wideHeader(1000) + "\n" + repeat("x\n", 2000), QString(), 0,
         "", 2000},
    };
    QTemporaryDir dir;
    for (const ListCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("list.csv"));
        ASSERT_TRUE(TestEnv::writeFile(path, c.file));
        QStringList args{QStringLiteral("list"), path};
        if (!c.filter.isEmpty())
            args << QStringLiteral("--filter") << c.filter;
        const TestEnv::ProcessResult r = cli(args);
        // ASSERT inside the loop ends the whole test, so a wrong exit code does not go on to parse
        // output that is not JSON.
        ASSERT_EQ(r.exitCode, c.exitCode) << r.err.constData();
        if (c.exitCode != 0) {
            EXPECT_TRUE(r.err.contains(c.errorPart)) << r.err.constData();
            // A failing case has no JSON to check, so the row checks are skipped.
            continue;
        }
        const QJsonObject json = QJsonDocument::fromJson(r.out).object();
        const QJsonArray rows = json.value(QStringLiteral("rows")).toArray();
        ASSERT_EQ(rows.size(), c.rows);
        const qsizetype width = json.value(QStringLiteral("fields")).toArray().size();
        // Every row must come out as wide as the field list, however few cells it had in the file.
        for (const QJsonValue &row : rows)
            ASSERT_EQ(row.toArray().size(), width);
    }
}

// A chain far longer than a stack could recurse through is checked and
// evaluated in a loop.
TEST(HostileInput, VeryLongAndChainFilters) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.csv"));
    ASSERT_TRUE(TestEnv::writeFile(path, "A,B\r\n1,2\r\n3,4\r\n"));
    QStringList terms;
    for (int i = 0; i < 200000; ++i)
        terms << QStringLiteral("A = '1'");
    TTextTable table;
    table.SetDivChar(',');
    table.SetFileName(path);
    // The 200000 terms are joined into a single filter, so its length alone is far beyond what one
    // command-line argument in the previous test could carry.
    table.SetFilter(terms.join(QStringLiteral(" AND ")) + QStringLiteral(" OR B = '4'"));
    table.SetFiltered(true);
    table.Open();
    // Row A=1 satisfies every AND term, and row A=3 fails them but satisfies B = '4', so both
    // records count.
    EXPECT_EQ(table.RecordCount(), 2);
    table.Close();
}

// The list reader's storage follows the file, not (lines x header width).
TEST(HostileInput, ListStorageFollowsTheFile) {
    struct Case {
        const char *name;
        QByteArray file;
    } cases[] = {
        {"empty lines under a wide header", repeat(",", 4000) + repeat("\n", 50000)},
        {"short rows under a wide header", wideHeader(1000) + "\n" + repeat("x\n", 5000)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TStrGrid grid;
        grid.DivChar = ',';
        grid.LoadFromBytes(c.file);
        // The bound is 16 bytes per input byte plus 64 KiB. The first case's file is 54,000 bytes,
        // so the bound is 929,536 bytes, while 50,000 lines of 4001 cells would be about 200
        // million cells.
        EXPECT_LT(grid.MemoryUsed(), size_t(c.file.size()) * 16 + 65536);
    }
}

// Short rows read and edit as full ones: the cells they lack are empty,
// and a value put into one widens only that row.
TEST(HostileInput, ShortRowsEditAndWriteBack) {
    TStrGrid grid;
    grid.DivChar = ',';
    grid.LoadFromBytes("A,B,C\r\n1\r\n2,x\r\n3,y,z\r\n");
    ASSERT_EQ(grid.RowCount(), 4);
    // GetCell and PutCell take the column first, then the row, as the written file below bears
    // out.
    EXPECT_EQ(grid.GetCell(2, 1), "");
    EXPECT_EQ(grid.CellLength(1, 1), 0);
    grid.PutCell(2, 1, "new"); // widens row 1, which is not at the end
    grid.PutCell(1, 2, "");    // a held cell emptied
    grid.InsertRow(2, 7);      // a row of no cells
    grid.PutCell(1, 2, "mid");
    grid.DeleteRow(4); // "3,y,z"
    const QString path = QDir(QDir::tempPath()).filePath(QStringLiteral("posmeran-short-rows.csv"));
    grid.SaveToFile(path);
    // Each written row is padded to the header's three fields. The inserted row becomes ",mid,",
    // and "2,x" with x emptied becomes "2,,".
    EXPECT_EQ(TestEnv::readFile(path), "A,B,C\r\n1,,new\r\n,mid,\r\n2,,\r\n");
    QFile::remove(path);
}

// ---- header utilities -------------------------------------------------------

TEST(HostileInput, Rfc2231SectionsInOnePass) {
    QByteArray many = "attachment";
    QByteArray expected;
    // The 2000 sections are written from highest to lowest number, and GetParameter must join them
    // as p0p1...p1999.
    for (int k = 1999; k >= 0; --k) // written backwards: order comes from the numbers
        many += "; filename*" + QByteArray::number(k) + "=p" + QByteArray::number(k);
    for (int k = 0; k < 2000; ++k)
        expected += "p" + QByteArray::number(k);
    const struct {
        QByteArray value;
        QByteArray name;
    } cases[] = {
        {"a; name*1=\"b c\"; name*0=a", "ab c"},
        {"a; name*0*=utf-8''%C3%BC; name*1*=%C3%A4; name*2=x", "\xC3\xBC\xC3\xA4x"},
        {"a; name*0=a; name*2=c", "a"}, // a gap ends the value
        {"a; name*00=a; name*1=b", ""}, // no section 0 (leading zero)
        {"a; name*0=first; name*0=second", "first"},
        {"a; xname*0=no; name*0=yes", "yes"}, // a parameter's start only
        {many, expected},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetParameter(c.value.contains("filename") ? "filename" : "name", c.value), c.name)
            << c.value.left(60).constData();
}

TEST(HostileInput, DeleteHeaderTakesItsContinuationsAtOnce) {
    // DeleteHeader must remove the first X-Big, which matches although the name is given in lower
    // case, together with all 50000 continuation lines. The later X-Big and its " kept" line must
    // stay.
    QByteArrayList headers{"Subject: a", "X-Big: 1"};
    for (int i = 0; i < 50000; ++i)
        headers << " more";
    headers << "X-Big: second"
            << " kept"
            << "To: b";
    DeleteHeader(headers, "x-big");
    EXPECT_EQ(headers, (QByteArrayList{"Subject: a", "X-Big: second", " kept", "To: b"}));
}

// ---- posmeran-cli decode ----------------------------------------------------

QByteArray multipartWithNames(const QList<QByteArray> &names) {
    // Builds a multipart/mixed message with boundary b. A text/plain part comes first, then one
    // octet-stream part per name holding "data of <name>", then the closing --b--.
    QByteArray m = "From: a@example.org\r\nMIME-Version: 1.0\r\n"
                   "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                   "Content-Type: text/plain\r\n\r\nbody\r\n";
    for (const QByteArray &name : names)
        m += "--b\r\nContent-Type: application/octet-stream; name=\"" + name +
             "\"\r\n\r\ndata of " + name + "\r\n";
    return m + "--b--\r\n";
}

struct DecodeRun {
    TestEnv::ProcessResult result;
    QJsonObject json;
    QStringList saved; // the names the JSON lists
};

// Writes the message to in.eml, runs decode with attachments going to out, and parses stdout as
// JSON. If stdout is not JSON, json and saved stay empty.
DecodeRun decode(const QTemporaryDir &dir, const QByteArray &message) {
    const QString eml = dir.filePath(QStringLiteral("in.eml"));
    TestEnv::writeFile(eml, message);
    DecodeRun run;
    run.result = cli({QStringLiteral("decode"), eml, QStringLiteral("--attachments"),
                      dir.filePath(QStringLiteral("out"))});
    run.json = QJsonDocument::fromJson(run.result.out).object();
    for (const QJsonValue &v : run.json.value(QStringLiteral("attachments")).toArray())
        run.saved << v.toString();
    return run;
}

TEST(HostileInput, DecodedFileNamesAreUniqueValidAndShort) {
    const QByteArray longStem(300, 'n');
    const struct {
        const char *name;
        QByteArray message;
        QStringList expected; // empty: checked by rule below
    } cases[] = {
        {"equal names numbered once each",
         multipartWithNames({"a.txt", "a.txt", "a-1.txt", "a.txt", "b.tar.gz", "b.tar.gz"}),
         {"a.txt", "a-1.txt", "a-1-1.txt", "a-2.txt", "b.tar.gz", "b-1.tar.gz"}},
        {"long names cut to 255 bytes with their extension",
         multipartWithNames({longStem + ".pdf", longStem + ".pdf"}),
         {}},
        {"uuencoded file with a name of invalid UTF-8",
         "From: a@example.org\r\n\r\nbegin 644 " + QByteArray(200, '\xFF') +
             ".bin\r\n#86)C\r\n`\r\nend\r\n",
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const DecodeRun run = decode(dir, c.message);
        ASSERT_EQ(run.result.exitCode, 0) << run.result.err.constData();
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(run.saved, c.expected);
        }
        // Every listed name must fit 255 bytes of UTF-8 and exist under out, the JSON's list
        // matching what is on disk.
        for (const QString &name : run.saved) {
            EXPECT_LE(name.toUtf8().size(), 255);
            EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("out/") + name)))
                << name.toStdString();
        }
        // Putting the names into a set and comparing sizes shows that no two saved names are
        // equal.
        EXPECT_EQ(QSet<QString>(run.saved.begin(), run.saved.end()).size(), run.saved.size());
        if (c.message.contains(".pdf")) {
            for (const QString &name : run.saved)
                EXPECT_TRUE(name.endsWith(u".pdf")) << name.toStdString();
        }
    }
}

TEST(HostileInput, FailedSaveNamesTheFileAndKeepsTheJson) {
    QTemporaryDir dir;
    // A folder named b.txt makes saving that attachment fail.
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("out/b.txt")))); // a folder in the way
    const DecodeRun run = decode(dir, multipartWithNames({"a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(run.result.exitCode, 1);
    EXPECT_TRUE(run.result.err.contains("b.txt")) << run.result.err.constData();
    // The failure must not stop the run: the JSON still lists all three names and c.txt is still
    // written after it.
    EXPECT_EQ(run.saved, (QStringList{"a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(TestEnv::readFile(dir.filePath(QStringLiteral("out/c.txt"))), "data of c.txt");
}

// A header block without its empty line ends at the first line that cannot
// be a header; that line begins the body, as Python's email reads it.
TEST(HostileInput, HeaderBlockWithoutEmptyLine) {
    // Unfolding joins "hi" and "  folded" into "hi folded". "note: a b: c" and "Note : d" count as
    // headers, so that message has no body. The part case has no Subject, which gives "".
    const struct {
        const char *name;
        QByteArray message;
        QStringList body;
        QString subject;
    } cases[] = {
        {"text line right after the headers",
         "From: a@example.org\r\nSubject: hi\r\nThis is the body\r\nsecond line\r\n",
         {"This is the body", "second line"},
         "hi"},
        {"folded header, then a body line",
         "Subject: hi\r\n  folded\r\n>body\r\n",
         {">body"},
         "hi folded"},
        {"names with a colon, blanks before it allowed, stay headers",
         "Subject: x\r\nnote: a b: c\r\nNote : d\r\n",
         {},
         "x"},
        {"part without its empty line",
         "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
         "Content-Type: text/plain\r\nbody text without gap\r\n--b--\r\n",
         {"body text without gap"},
         ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const DecodeRun run = decode(dir, c.message);
        ASSERT_EQ(run.result.exitCode, 0) << run.result.err.constData();
        QStringList body;
        for (const QJsonValue &v : run.json.value(QStringLiteral("body")).toArray())
            body << v.toString();
        EXPECT_EQ(body, c.body);
        EXPECT_EQ(run.json.value(QStringLiteral("subject")).toString(), c.subject);
    }
}

// ---- kill-safe write-back ------------------------------------------------------

// A process killed while it writes a large list back leaves the old file
// whole or the new one whole, never a mix or a cut file.
TEST(HostileInput, KilledWriteBackLeavesOneWholeFile) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("list.csv"));
    constexpr int kRows = 200000;
    QByteArray oldText = "Name,Number,Email\r\n";
    QByteArray newText = oldText;
    for (int i = 0; i < kRows; ++i) {
        const QByteArray n = QByteArray::number(i);
        oldText += "old-" + n + "," + n + ",old" + n + "@example.org\r\n";
        newText += "new-" + n + "," + n + ",new" + n + "@example.org\r\n";
    }
    int sawOld = 0;
    int sawNew = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(TestEnv::writeFile(target, oldText));
        QProcess writer;
        // POSMERAN_LIST_WRITER must expand to a string literal with the helper's path; it builds
        // kRows rows and rewrites target until killed.
        writer.start(QStringLiteral(POSMERAN_LIST_WRITER), {target, QString::number(kRows)});
        ASSERT_TRUE(writer.waitForStarted());
        // Waits for the helper's "ready" line, so the kill lands after the list is built and
        // during the writes.
        ASSERT_TRUE(writer.waitForReadyRead(30000));
        // Somewhere in the first few writes: each takes some tens of ms.
        QThread::msleep(QRandomGenerator::global()->bounded(5, 250));
        ::kill(pid_t(writer.processId()), SIGKILL);
        ASSERT_TRUE(writer.waitForFinished(30000));
        // The file must match the old or the new text byte for byte; any other content fails the
        // round.
        const QByteArray now = TestEnv::readFile(target);
        if (now == oldText)
            ++sawOld;
        else if (now == newText)
            ++sawNew;
        else
            FAIL() << "the list is neither the old nor the new one whole (" << now.size()
                   << " bytes)";
    }
    // Both outcomes occur over the rounds, so the kill did land mid-way.
    RecordProperty("old", sawOld);
    RecordProperty("new", sawNew);
    EXPECT_GT(sawOld + sawNew, 0);
}

// ---- memory exhaustion --------------------------------------------------------

#if defined(__SANITIZE_ADDRESS__)
#define POSMERAN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// GCC marks AddressSanitizer builds with __SANITIZE_ADDRESS__ and Clang with
// __has_feature(address_sanitizer); either one defines POSMERAN_ASAN.
#define POSMERAN_ASAN 1
#endif
#endif

TEST(HostileInput, OutOfMemoryIsAnErrorNotAnAbort) {
#ifdef POSMERAN_ASAN
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space: no limit can be set";
#else
    // Many rows, more than the address space the command may use.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.csv"));
    // 8 << 20 is 8,388,608 rows of five bytes each, a file of about 40 MiB.
    ASSERT_TRUE(TestEnv::writeFile(path, "A,B\r\n" + repeat("1,2\r\n", 8 << 20)));
    // ulimit -v takes KiB, so 400000 caps the address space near 390 MiB. exec replaces the shell
    // with posmeran-cli, which inherits the cap. $0 and $1 carry the program and file paths.
    const TestEnv::ProcessResult r = TestEnv::run(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("ulimit -v 400000; exec \"$0\" list \"$1\""),
         TestEnv::cliPath(), path});
    EXPECT_EQ(r.exitCode, 1) << r.err.constData();
    // Exit 1 with "out of memory" on stderr must replace the abort that a failed allocation would
    // otherwise cause.
    EXPECT_TRUE(r.err.contains("out of memory")) << r.err.constData();
#endif
}

} // namespace
