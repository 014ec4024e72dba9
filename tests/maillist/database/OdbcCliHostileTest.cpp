/*
 * Drives the database layer from outside in three ways. The first goes through unixODBC with an
 * SQLite ODBC driver registered for this binary. The second goes through the command-line tool,
 * which prints tables and rows as JSON. The third opens damaged copies of real files. The ODBC
 * test builds its own SQLite file with Qt SQL, reads it filtered through TDAODataSet, then edits a
 * row and checks the change through the native "SQLite;" connect. The hostile cases cut or patch
 * bytes before opening, and accept only a readable record count or an EDatabaseError with text.
 */
#include "DatabaseTestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace DatabaseTest;

namespace {

TEST(DatabaseOdbcTest, ReadsAndEditsThroughUnixOdbcWithTheSqliteDriver) {
    // The driver is looked for at this one path only. Without it the test fails with the install
    // hint.
    const QString driver = QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so");
    ASSERT_TRUE(QFile::exists(driver)) << "libsqliteodbc is not installed";
    QTemporaryDir dir;
    // The name registered here must match the DRIVER={...} part of the connection string built
    // below.
    ASSERT_TRUE(useOdbcDriver(dir, "PosmeranSQLite3", driver));
    const QString file = dir.filePath(QStringLiteral("crm.db"));
    {
        // The fixture file is written through Qt's own SQLite plugin under the named connection
        // "o", leaving the default connection alone. The block ends before removeDatabase, so no
        // QSqlDatabase handle is still alive when the connection is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("o"));
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral(
            "CREATE TABLE people (ID INTEGER PRIMARY KEY, EMAILID TEXT, NAME TEXT, SCORE REAL)")));
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO people VALUES (1, 'a@x.org', 'Ann', 36.3), "
                                          "(2, 'b@x.org', 'Bob', 2)")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("o"));
    // The whole ODBC connection string is passed as the database name, with "ODBC;" as the
    // connect.
    const QString source = QStringLiteral("DRIVER={PosmeranSQLite3};Database=") + file;

    EXPECT_EQ(tableNames(QStringLiteral("ODBC;"), source), QStringList{QStringLiteral("people")});
    // SCORE > 10 keeps Ann (36.3) and drops Bob (2), so exactly one row comes back, each field in
    // its string form.
    const Table t = open(QStringLiteral("ODBC;"), source, QStringLiteral("people"),
                         QStringLiteral("SCORE > 10"));
    EXPECT_EQ(t.fields, (QStringList{"ID", "EMAILID", "NAME", "SCORE"}));
    ASSERT_EQ(t.rows.size(), 1u);
    EXPECT_EQ(t.rows[0], (QStringList{"1", "a@x.org", "Ann", "36.3"}));

    {
        TDAODataSet ds;
        openTable(ds, QStringLiteral("ODBC;"), source, QStringLiteral("people"));
        // Editing needs a dataset that is not read-only. Last then moves to Bob, the second row,
        // before NAME is changed.
        EXPECT_FALSE(ds.ReadOnly());
        ds.Last();
        editField(ds, QStringLiteral("NAME"), QStringLiteral("Robert"));
        ds.Close();
    }
    // The read-back uses the native SQLite connect rather than ODBC, so it does not rely on the
    // path that wrote. rows[1][2] is the second row's NAME.
    EXPECT_EQ(open(QStringLiteral("SQLite;"), file, QStringLiteral("people")).rows[1][2],
              QStringLiteral("Robert"));

    // A data source that does not exist: the driver manager's message.
    TDAODataSet ds;
    ds.SetDatabaseConnect(QStringLiteral("ODBC;"));
    ds.SetDatabaseName(QStringLiteral("NoSuchDataSource"));
    ds.SetTableName(QStringLiteral("people"));
    // A plain name with no DRIVER= is looked up as a data source in the empty odbc.ini written
    // above, so Open is expected to throw.
    EXPECT_THROW(ds.Open(), EDatabaseError);
}

// Runs the command-line binary and returns its exit code and captured stdout and stderr.
TestEnv::ProcessResult cli(const QStringList &args) {
    return TestEnv::run(TestEnv::cliPath(), args);
}

// tables prints the table names in the file's order plus an empty queries array. list prints field
// names and rows, every value as a string.
TEST(DatabaseCliTest, TablesAndList) {
    TestEnv::ProcessResult r =
        cli({QStringLiteral("tables"), data(QStringLiteral("dbf/infused/foxprodb/calls.dbf")),
             QStringLiteral("--type"), QStringLiteral("FoxPro DBC;")});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(r.out.trimmed(),
              QByteArray(R"({"tables":["types","setup","contacts","calls"],"queries":[]})"));

    // The filter compares a date field with a quoted ISO date, so only Alice, born 1987, passes.
    r = cli({QStringLiteral("list"), data(QStringLiteral("dbf/dbfread/people.dbf")),
             QStringLiteral("--type"), QStringLiteral("dBASE III;"), QStringLiteral("--table"),
             QStringLiteral("people"), QStringLiteral("--filter"),
             QStringLiteral("BIRTHDATE > '1985-01-01'")});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(r.out.trimmed(),
              QByteArray(R"({"fields":["NAME","BIRTHDATE"],"rows":[["Alice","1987-03-01"]]})"));

    r = cli({QStringLiteral("list"), data(QStringLiteral("mdb/jackcess/testV1997.mdb")),
             QStringLiteral("--type"), QStringLiteral("Access;"), QStringLiteral("--table"),
             QStringLiteral("Table1")});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    const QJsonDocument doc = QJsonDocument::fromJson(r.out);
    // Only the row count is checked, so the output is parsed as JSON rather than compared byte for
    // byte.
    EXPECT_EQ(doc[QStringLiteral("rows")].toArray().size(), 2);

    // "Text;" is the text list, as without a type.
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("l.csv"));
    ASSERT_TRUE(TestEnv::writeFile(text, "EMAILID,NAME\r\na@x.org,Ann\r\n"));
    r = cli({QStringLiteral("list"), text, QStringLiteral("--type"), QStringLiteral("Text;")});
    EXPECT_EQ(r.out.trimmed(),
              QByteArray(R"({"fields":["EMAILID","NAME"],"rows":[["a@x.org","Ann"]]})"));

    // Three bad calls: list with no --table, an unknown connect type, and a filter that does not
    // parse. Each must exit with 1, leave stdout empty and print something on stderr.
    for (const QStringList &bad :
         {QStringList{QStringLiteral("list"), data(QStringLiteral("dbf/dbfread/people.dbf")),
                      QStringLiteral("--type"), QStringLiteral("dBASE III;")},
          QStringList{QStringLiteral("tables"), data(QStringLiteral("dbf/dbfread/people.dbf")),
                      QStringLiteral("--type"), QStringLiteral("Oracle;")},
          QStringList{QStringLiteral("list"), data(QStringLiteral("dbf/dbfread/people.dbf")),
                      QStringLiteral("--type"), QStringLiteral("dBASE III;"),
                      QStringLiteral("--table"), QStringLiteral("people"),
                      QStringLiteral("--filter"), QStringLiteral("NAME ==== 1")}}) {
        r = cli(bad);
        EXPECT_EQ(r.exitCode, 1) << bad.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_FALSE(r.err.trimmed().isEmpty());
    }
}

// A copy of a real file, changed: each must fail with a clear error (or
// open with what it holds), never crash or allocate without bound.
struct Hostile {
    const char *name;
    const char *connect;
    const char *source; // file in tests/data
    const char *target; // name in the temporary folder
    qint64 cutAt;       // keep this many bytes (-1: all)
    qint64 patchAt;     // write `patch` here (-1: none)
    // The patch bytes are copied as patchSize bytes rather than up to a terminator, so a patch may
    // hold zero bytes.
    const char *patch;
    int patchSize;
};

class DatabaseHostileTest : public ::testing::TestWithParam<Hostile> {};

TEST_P(DatabaseHostileTest, ClearErrorOrReadableData) {
    const Hostile &h = GetParam();
    QTemporaryDir dir;
    // The ASSERT keeps a missing data file from passing as a hostile case.
    QByteArray bytes = TestEnv::readFile(data(QString::fromUtf8(h.source)));
    ASSERT_FALSE(bytes.isEmpty());
    // Cutting comes before patching, so patchAt counts into the bytes already cut.
    if (h.cutAt >= 0)
        bytes.truncate(h.cutAt);
    if (h.patchAt >= 0)
        bytes.replace(h.patchAt, h.patchSize, QByteArray(h.patch, h.patchSize));
    const QString target = dir.filePath(QString::fromUtf8(h.target));
    ASSERT_TRUE(TestEnv::writeFile(target, bytes));
    const QString connect = QString::fromUtf8(h.connect);
    // An empty connect opens the file itself as the database, and the table is Table1. Every other
    // connect opens the folder and names the table after the file, so t.dbf is table t.
    const QString database = connect.isEmpty() ? target : dir.path();
    const QString table = QFileInfo(target).completeBaseName();
    TDAODataSet ds;
    ds.SetDatabaseConnect(connect);
    ds.SetDatabaseName(database);
    ds.SetTableName(connect.isEmpty() ? QStringLiteral("Table1") : table);
    // Either outcome passes: an open dataset with a non-negative count, or an error with text that
    // leaves the dataset inactive. Any other exception type or a crash fails the case.
    try {
        ds.Open();
        EXPECT_GE(ds.RecordCount(), 0);
    } catch (const EDatabaseError &e) {
        EXPECT_FALSE(e.message().isEmpty());
        EXPECT_FALSE(ds.Active());
    }
}

// The last argument names each instance after Hostile::name, so a failure reads as, for example,
// Files/...DbfHugeCount.
INSTANTIATE_TEST_SUITE_P(
    Files, DatabaseHostileTest,
    ::testing::Values(
        Hostile{"DbfCut", "dBASE III;", "dbf/infused/dbase_83.dbf", "t.dbf", 700, -1, "", 0},
        Hostile{"DbfHeaderOnly", "dBASE III;", "dbf/dbfread/people.dbf", "t.dbf", 20, -1, "", 0},
        // 4 billion records declared.
        Hostile{"DbfHugeCount", "dBASE III;", "dbf/dbfread/people.dbf", "t.dbf", -1, 4,
                "\xFF\xFF\xFF\xFF", 4},
        // Header length past the end of the file.
        Hostile{"DbfHugeHeader", "dBASE III;", "dbf/dbfread/people.dbf", "t.dbf", -1, 8, "\xFF\xFF",
                2},
        Hostile{"DbfWrongType", "dBASE III;", "xls/xlrd/ragged.xls", "t.dbf", -1, -1, "", 0},
        // The memo file is missing: a clear error, not empty memos.
        Hostile{"DbfMemoMissing", "dBASE IV;", "dbf/infused/dbase_8b.dbf", "t.dbf", -1, -1, "", 0},
        Hostile{"ParadoxCut", "Paradox 4.x;", "paradox/paradoxdriver/db/AREACODE.DB", "t.db", 3000,
                -1, "", 0},
        Hostile{"ParadoxHugeFields", "Paradox 4.x;", "paradox/paradoxdriver/db/AREACODE.DB", "t.db",
                -1, 0x21, "\xFF\x7F", 2},
        Hostile{"ParadoxWrongType", "Paradox 4.x;", "dbf/infused/dbase_83.dbf", "t.db", -1, -1, "",
                0},
        Hostile{"AccessCut", "", "mdb/jackcess/testV1997.mdb", "t.mdb", 6000, -1, "", 0},
        Hostile{"AccessWrongType", "", "dbf/infused/dbase_83.dbf", "t.mdb", -1, -1, "", 0},
        Hostile{"SqliteWrongType", "SQLite;", "dbf/infused/dbase_83.dbf", "t.sqlite", -1, -1, "",
                0}),
    [](const ::testing::TestParamInfo<Hostile> &info) { return std::string(info.param.name); });

// This is the same memo-less file as DbfMemoMissing, but here only an error whose message contains
// "memo file" passes; a successful open fails the test.
TEST(DatabaseHostileTest, MissingMemoFileIsNamed) {
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::copy(data(QStringLiteral("dbf/infused/dbase_8b.dbf")),
                            dir.filePath(QStringLiteral("t.dbf"))));
    try {
        open(QStringLiteral("dBASE IV;"), dir.path(), QStringLiteral("t"));
        FAIL() << "opened without its memo file";
    } catch (const EDatabaseError &e) {
        EXPECT_TRUE(e.message().contains(QLatin1String("memo file"))) << e.what();
    }
}

} // namespace
