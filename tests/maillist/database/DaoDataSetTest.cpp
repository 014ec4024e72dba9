/*
 * Tests the database-reading layer (TDAODataSet and the DatabaseTest helpers open, openTable and
 * tableNames) against sample files of many formats, against dBASE-style files built byte by byte,
 * and against a SQLite file made at run time. A parameterized suite opens one table per FileCase
 * and checks its field count, record count, the leading field names and one value; the fixed tests
 * cover the table listing order, filters passed to the engine, error messages, read-only legacy
 * tables, FoxPro database containers and edits written to SQLite. The byte builders (le, be32,
 * dbfFile, dbcProperty) are used in that order: integers first, then records and headers, then
 * whole files. The helpers return a Table whose fields and rows are lists of strings, so every
 * expected value is the text the layer produces.
 */
#include "DatabaseTestUtil.h"

#include "maillist/database/DatabaseTypes.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace DatabaseTest;

namespace {

// A value of a record, by field name.
QString value(const Table &t, int row, const QString &field) {
    // Gives "<missing>" for a field name that is not in the table or a row past the end, so a case
    // can expect an absent value without indexing out of range.
    const qsizetype column = t.fields.indexOf(field);
    if (column < 0 || row >= int(t.rows.size()))
        return QStringLiteral("<missing>");
    return t.rows[size_t(row)][column];
}

// One table to open and one cell to check. A fields value below zero skips the field-count check,
// and firstFields only needs to name the table's leading fields.
struct FileCase {
    const char *connect;
    const char *folder;
    const char *table;
    int fields;
    int records;
    const char *firstFields; // the first field names, joined by ','
    int row;
    const char *field;
    const char *text;
};

class DatabaseFileTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(DatabaseFileTest, OpensWithNamesCountsAndValues) {
    const FileCase &c = GetParam();
    const Table t = open(QString::fromUtf8(c.connect), data(QString::fromUtf8(c.folder)),
                         QString::fromUtf8(c.table));
    if (c.fields >= 0) {
        EXPECT_EQ(t.fields.size(), c.fields);
    }
    EXPECT_EQ(int(t.rows.size()), c.records);
    // SkipEmptyParts turns an empty firstFields into an empty list, and mid(0, 0) then compares as
    // empty.
    const QStringList first =
        QString::fromUtf8(c.firstFields).split(QLatin1Char(','), Qt::SkipEmptyParts);
    EXPECT_EQ(t.fields.mid(0, first.size()), first);
    EXPECT_EQ(value(t, c.row, QString::fromUtf8(c.field)), QString::fromUtf8(c.text));
}

// Several cases open the same table and check different cells, so a single wrong value points to
// one field type.
INSTANTIATE_TEST_SUITE_P(
    Dbf, DatabaseFileTest,
    ::testing::Values(
        FileCase{"dBASE III;", "dbf/dbfread", "people", 2, 2, "NAME,BIRTHDATE", 0, "BIRTHDATE",
                 "1987-03-01"},
        FileCase{"dBASE III;", "dbf/dbfread", "people", 2, 2, "NAME", 1, "NAME", "Bob"},
        FileCase{"FoxPro 3.0;", "dbf/dbfread", "memotest", 3, 2, "NAME,BIRTHDATE,MEMO", 1, "MEMO",
                 "Bob memo"},
        FileCase{"dBASE III;", "dbf/infused", "dbase_83", 15, 67, "ID,CATCOUNT,AGRPCOUNT", 0, "ID",
                 "87"},
        FileCase{"dBASE III;", "dbf/infused", "dbase_83", 15, 67, "ID", 0, "NAME",
                 "Assorted Petits Fours"},
        FileCase{"dBASE III;", "dbf/infused", "dbase_83", 15, 67, "ID", 4, "PRICE", "15.75"},
        FileCase{"dBASE III;", "dbf/infused", "dbase_83", 15, 67, "ID", 2, "ACTIVE", "False"},
        FileCase{"dBASE IV;", "dbf/infused", "dbase_8b", 6, 10, "CHARACTER,NUMERICAL,DATE", 0,
                 "NUMERICAL", "1"},
        FileCase{"dBASE IV;", "dbf/infused", "dbase_8b", 6, 10, "CHARACTER", 0, "DATE",
                 "1970-01-01"},
        FileCase{"dBASE IV;", "dbf/infused", "dbase_8b", 6, 10, "CHARACTER", 0, "LOGICAL", "True"},
        FileCase{"dBASE IV;", "dbf/infused", "dbase_8b", 6, 10, "CHARACTER", 0, "FLOAT",
                 "1.23456789012346"},
        FileCase{"dBASE IV;", "dbf/infused", "dbase_8b", 6, 10, "CHARACTER", 0, "MEMO",
                 "First memo\r\n"},
        FileCase{"FoxPro 3.0;", "dbf/infused", "dbase_30", 145, 34, "ACCESSNO,ACQVALUE", 0,
                 "CAPTION", "Ear & Ernie Wedding 1942"},
        FileCase{"FoxPro 3.0;", "dbf/infused", "dbase_30", 145, 34, "ACCESSNO", 0, "CLASSES",
                 "Domestic Life\r\nWeddings\r\n"},
        FileCase{"FoxPro 3.0;", "dbf/infused", "dbase_30", 145, 34, "ACCESSNO", 0, "INSVALUE",
                 "1000000"},
        FileCase{"FoxPro 3.0;", "dbf/infused", "dbase_30", 145, 34, "ACCESSNO", 0, "CATDATE",
                 "1999-03-05"},
        FileCase{"FoxPro DBC;", "dbf/infused/foxprodb", "calls", 6, 16, "CALL_ID,CONTACT_ID", 0,
                 "CALL_DATE", "1994-11-21 13:35:39"},
        FileCase{"FoxPro DBC;", "dbf/infused/foxprodb", "calls", 6, 16, "CALL_ID", 0, "NOTES",
                 "Nancy told me about their blends. Thinking about it. Should call back later."},
        FileCase{"FoxPro DBC;", "dbf/infused/foxprodb", "contacts", 29, 5,
                 "CONTACT_ID,FIRST_NAME,LAST_NAME", 0, "ADDRESS", "507 - 20th Ave. E.\r\nApt. 2A"},
        FileCase{"FoxPro 2.6;", "dbf/infused/foxprodb", "setup", 2, 3, "KEY_NAME,VALUE", 0, "VALUE",
                 "21"},
        FileCase{"FoxPro 2.6;", "dbf/infused/foxprodb", "types", 2, 2, "CONTACT_TY,CONTACT_T2", 1,
                 "CONTACT_T2", "Seller"},
        // No code-page mark: Windows-1252.
        FileCase{"dBASE III;", "dbf/pyshp", "latin1", 2, 1, "id,Name", 0, "Name",
                 "\xC3\x91\x61nd\xC3\xBA"}));

// Row 52 is the last of the 53 records in STATES.
INSTANTIATE_TEST_SUITE_P(
    Paradox, DatabaseFileTest,
    ::testing::Values(FileCase{"Paradox 3.x;", "paradox/paradoxdriver/areas", "STATES", 4, 53,
                               "Abv,State,Zip From,Zip To", 0, "State", "Alaska"},
                      FileCase{"Paradox 3.x;", "paradox/paradoxdriver/areas", "STATES", 4, 53,
                               "Abv", 52, "State", "Wyoming"},
                      FileCase{"Paradox 4.x;", "paradox/paradoxdriver/db", "AREACODE", 4, 135,
                               "Area Code,Country,Full State,State", 0, "Full State", "New Jersey"},
                      FileCase{"Paradox 5.x;", "paradox/paradoxdriver/fields", "memo", 2, 2,
                               "Id,MEMO", 0, "Id", "1"},
                      // Paradox 7, newer than the types offered: read all the same.
                      FileCase{"Paradox 5.x;", "paradox/paradoxdriver/db", "CUSTOMER", 10, 20,
                               "CustNo,FirstName,LastName,EMail", 0, "EMail", "luke@fun.com"}));

// Spreadsheets through the component: the engine's text, and a sheet
// named the way project files of the old engine name it ("Name$").
INSTANTIATE_TEST_SUITE_P(
    Sheets, DatabaseFileTest,
    ::testing::Values(
        FileCase{"Excel 8.0;", "xls/sheetjs/write.xls", "SheetJS", 4, 3, "1,2,3", 1, "3",
                 "2014-02-19 14:30:00"},
        FileCase{"Excel 8.0;", "xls/sheetjs/write.xls", "SheetJS$", 4, 3, "1,2,3", 1, "F4", "0.3"},
        FileCase{"Excel 5.0;", "xls/sheetjs/biff5/write.xls", "SheetJS", 4, 3, "1,2,3", 0, "1",
                 "True"},
        FileCase{"Excel 8.0;", "xls/xlrd/ragged.xls", "Sheet1", 4, 4, "a,b,c", 3, "F4", "l"},
        FileCase{"Lotus WK1;", "lotus/sheetjs/artifacts/quattro", "write_L2", 4, 3, "1,2,3", 1, "3",
                 "2014-02-19"}));

// An empty connect string still opens these files, and Table2, which has no fields and no rows,
// expects "<missing>" with its field count check skipped.
INSTANTIATE_TEST_SUITE_P(
    Access, DatabaseFileTest,
    ::testing::Values(
        FileCase{"Access;", "mdb/jackcess/testV1997.mdb", "Table1", 9, 2, "A,B,C", 1, "A",
                 "abcdefg"},
        FileCase{"", "mdb/jackcess/testV1997.mdb", "Table1", 9, 2, "A,B,C", 1, "B", "hijklmnop"},
        FileCase{"", "mdb/jackcess/testV1997.mdb", "Table2", -1, 0, "", 0, "", "<missing>"},
        FileCase{"", "mdb/jackcess/test2V2000.mdb", "MSP_PROJECTS", 74, 1, "PROJ_ID,PROJ_NAME", 0,
                 "PROJ_NAME", "Project1"},
        FileCase{"", "mdb/mdbtestdata/DateTestDatabase.mdb", "DateTest", 6, 6,
                 "IDCol,DateTimeCol,DateCol,TimeCol,LongTextCol,ShortTextCol", 0, "IDCol", "1"}));

// Folder types list their files in name order, while a container lists its tables in its own
// order.
TEST(DatabaseTablesTest, TableAndQueryNamesInTheDatabasesOrder) {
    EXPECT_EQ(tableNames(QStringLiteral("dBASE IV;"), data(QStringLiteral("dbf/dbfread"))),
              (QStringList{QStringLiteral("memotest"), QStringLiteral("people")}));
    EXPECT_EQ(tableNames(QStringLiteral("FoxPro 3.0;"), data(QStringLiteral("dbf/infused"))),
              (QStringList{QStringLiteral("dbase_30"), QStringLiteral("dbase_83"),
                           QStringLiteral("dbase_8b")}));
    // The container's tables, in its order.
    EXPECT_EQ(
        tableNames(QStringLiteral("FoxPro DBC;"), data(QStringLiteral("dbf/infused/foxprodb"))),
        (QStringList{QStringLiteral("types"), QStringLiteral("setup"), QStringLiteral("contacts"),
                     QStringLiteral("calls")}));
}

TEST(DatabaseQueryTest, FilterRunsInTheEngine) {
    const QString connect = QStringLiteral("dBASE III;");
    const QString folder = data(QStringLiteral("dbf/infused"));
    const QString table = QStringLiteral("dbase_83");
    // Logicals compare with TRUE, numbers as numbers, dates as their text.
    EXPECT_EQ(open(connect, folder, table, QStringLiteral("ACTIVE = TRUE")).rows.size(), 29u);
    EXPECT_EQ(open(connect, folder, table, QStringLiteral("PRICE > 5")).rows.size(), 53u);
    EXPECT_EQ(open(connect, folder, table, QStringLiteral("( ID = 87 )")).rows.size(), 1u);
    EXPECT_EQ(open(QStringLiteral("dBASE III;"), data(QStringLiteral("dbf/dbfread")),
                   QStringLiteral("people"), QStringLiteral("BIRTHDATE < '1985-01-01'"))
                  .rows.size(),
              1u);

    TDAODataSet ds;
    ds.SetDatabaseConnect(connect);
    ds.SetDatabaseName(folder);
    ds.SetTableName(table);
    // The statement is built from the table name alone, in square brackets.
    EXPECT_EQ(ds.SelectText(), QStringLiteral("SELECT * FROM [dbase_83]"));
    ds.SetFilter(QStringLiteral("PRICE > > 1"));
    // A filter takes effect only while Filtered is set; until then the text is kept but not used.
    EXPECT_EQ(ds.SelectText(), QStringLiteral("SELECT * FROM [dbase_83]"));
    ds.SetFiltered(true);
    // The filter text is added after WHERE unchanged, so syntax errors surface only when the
    // engine runs it.
    EXPECT_EQ(ds.SelectText(), QStringLiteral("SELECT * FROM [dbase_83] WHERE PRICE > > 1"));
    // The engine's own message.
    try {
        ds.Open();
        FAIL() << "a broken condition opened";
    } catch (const EDatabaseError &e) {
        EXPECT_TRUE(e.message().contains(QLatin1String("syntax error"))) << e.what();
    }
    // A failed Open leaves the data set closed.
    EXPECT_FALSE(ds.Active());
    ds.SetFilter(QStringLiteral("NOSUCHFIELD = 1"));
    EXPECT_THROW(ds.Open(), EDatabaseError);
    ds.SetFiltered(false);
    ds.Open();
    // Without the filter all 67 records load.
    EXPECT_EQ(ds.RecordCount(), 67);
    EXPECT_TRUE(ds.ReadOnly());
}

TEST(DatabaseErrorsTest, ClearErrors) {
    // Returns the Open error's message, or "<opened>" when no error comes, so every case is a
    // single string comparison.
    const auto message = [](const QString &connect, const QString &db, const QString &table) {
        TDAODataSet ds;
        ds.SetDatabaseConnect(connect);
        ds.SetDatabaseName(db);
        ds.SetTableName(table);
        try {
            ds.Open();
        } catch (const EDatabaseError &e) {
            EXPECT_FALSE(ds.Active());
            return e.message();
        }
        return QStringLiteral("<opened>");
    };
    EXPECT_EQ(message(QStringLiteral("dBASE IV;"), data(QStringLiteral("dbf/dbfread")), {}),
              QStringLiteral("Missing TableName property"));
    // The engine's messages are checked by a fragment only: the name asked for or the kind of
    // failure.
    EXPECT_TRUE(message(QStringLiteral("dBASE IV;"), data(QStringLiteral("dbf/dbfread")),
                        QStringLiteral("nosuch"))
                    .contains(QLatin1String("nosuch")));
    EXPECT_TRUE(message(QStringLiteral("dBASE IV;"), data(QStringLiteral("no/such/folder")),
                        QStringLiteral("people"))
                    .contains(QLatin1String("not a valid path")));
    EXPECT_TRUE(message(QStringLiteral("SQLite;"), data(QStringLiteral("no-such.sqlite")),
                        QStringLiteral("t"))
                    .contains(QLatin1String("Could not find file")));
}

TEST(DatabaseReadOnlyTest, LegacyTablesRefuseEdits) {
    TDAODataSet ds;
    ds.SetDatabaseConnect(QStringLiteral("dBASE III;"));
    ds.SetDatabaseName(data(QStringLiteral("dbf/dbfread")));
    ds.SetTableName(QStringLiteral("people"));
    ds.Open();
    EXPECT_TRUE(ds.ReadOnly());
    ds.Edit();
    // The data set lets Edit start, but setting a field throws, since the table is read-only.
    EXPECT_THROW(ds.Field(0)->SetAsString(QStringLiteral("Carol")), EDatabaseError);
    ds.Cancel();
    EXPECT_THROW(ds.Append(), EDatabaseError);
    // A refused Append leaves the data set in browse state.
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_THROW(ds.Delete(), EDatabaseError);
    // The refused Delete removes nothing.
    EXPECT_EQ(ds.RecordCount(), 2);
    EXPECT_EQ(ds.Field(0)->AsString(), QStringLiteral("Alice"));
}

// dBASE / FoxPro files written byte by byte, as small as the format lets.
struct DbfField {
    const char *name;
    char type;
    int length;
};

// Writes the low `bytes` bytes of v, lowest first; for example le(0x0102, 2) gives the bytes 0x02
// then 0x01.
QByteArray le(quint32 v, int bytes) {
    QByteArray b;
    for (int i = 0; i < bytes; ++i)
        b += char((v >> (8 * i)) & 0xFF);
    return b;
}

// The four bytes of le(v, 4), reversed into big-endian order.
QByteArray be32(quint32 v) {
    QByteArray b = le(v, 4);
    std::reverse(b.begin(), b.end());
    return b;
}

// A table (version 0x03, or 0x30 Visual FoxPro with its 263-byte back-link
// area) whose records are given as raw field bytes.
QByteArray dbfFile(uchar version, const std::vector<DbfField> &fields,
                   const std::vector<std::vector<QByteArray>> &records) {
    // Starts at 1 for the flag byte in front of each record; for the list fields, 1 + 20 + 12 =
    // 33.
    int recordLength = 1;
    for (const DbfField &f : fields)
        recordLength += f.length;
    // 32 bytes of file header, 32 per field descriptor, 1 closing byte, and for version 0x30 a
    // 263-byte back-link area: 32 + 64 + 1 = 97 for two fields, and 32 + 192 + 1 + 263 = 488 for
    // the six container fields.
    const int headerLength = 32 + 32 * int(fields.size()) + 1 + (version == 0x30 ? 263 : 0);
    QByteArray out;
    out += char(version);
    out += QByteArray("\x7E\x01\x01", 3);
    // Record count, header length and record length follow the version byte and the three fixed
    // bytes.
    out += le(quint32(records.size()), 4) + le(quint32(headerLength), 2) +
           le(quint32(recordLength), 2);
    // Zero bytes fill the rest of the 32-byte file header.
    out += QByteArray(20, '\0');
    // Field offsets within a record start at 1, after the flag byte.
    int offset = 1;
    for (const DbfField &f : fields) {
        QByteArray d(32, '\0');
        const QByteArray name(f.name);
        // The name fills the first bytes of the descriptor, and the rest stays zero; names are
        // assumed to fit the space before byte 11.
        d.replace(0, name.size(), name);
        // Byte 11 holds the type, bytes 12 to 15 the offset, and byte 16 the length.
        d[11] = f.type;
        d.replace(12, 4, le(quint32(offset), 4));
        d[16] = char(f.length);
        out += d;
        offset += f.length;
    }
    out += '\x0D';
    // Zero bytes pad from the closing byte up to headerLength, which is where the 0x30 back-link
    // area comes from.
    out += QByteArray(headerLength - out.size(), '\0');
    for (const auto &record : records) {
        // Each record begins with its flag byte, written as a space.
        out += ' ';
        for (size_t i = 0; i < fields.size(); ++i) {
            // Character fields are padded with spaces to their length; other field bytes are cut
            // but not padded, so they must already have the full length.
            QByteArray v = record[i].left(fields[i].length);
            if (fields[i].type == 'C')
                v += QByteArray(fields[i].length - v.size(), ' ');
            out += v;
        }
    }
    out += '\x1A';
    return out;
}

// The PROPERTY memo of a container's table: a kind entry, then its path.
QByteArray dbcProperty(const QByteArray &path) {
    // A fixed 8-byte first entry, then an entry whose length covers its own 4-byte length, 3 tag
    // bytes and the zero-ended path. For "mail_list.dbf" that is 7 + 14 = 21 bytes, and 29 bytes
    // in all.
    QByteArray p = le(8, 4) + QByteArray("\x01\x00\x02\x01", 4);
    const QByteArray value = path + '\0';
    p += le(quint32(7 + value.size()), 4) + QByteArray("\x01\x00\x01", 3) + value;
    return p;
}

// A Visual FoxPro database container (the .dbc is itself a table) whose
// own table names hold spaces and differ from their files' names; one file
// lies in a folder below the container, named in Windows fashion and in
// another letter case.
TEST(DatabaseFoxProDbcTest, TablesByTheirFilesNamesOrTheContainers) {
    // Two list files with the same fields. The second lies in a subfolder under an uppercase name,
    // while the container spells its path with a backslash and in lowercase.
    QTemporaryDir dir;
    const std::vector<DbfField> listFields{{"EMAILID", 'C', 20}, {"NAME", 'C', 12}};
    ASSERT_TRUE(TestEnv::writeFile(
        dir.filePath(QStringLiteral("mail_list.dbf")),
        dbfFile(0x03, listFields, {{"ann@x.org", "Ann"}, {"bob@x.org", "Bob"}})));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("archive")));
    ASSERT_TRUE(TestEnv::writeFile(dir.filePath(QStringLiteral("archive/OLD_2019.DBF")),
                                   dbfFile(0x03, listFields, {{"cy@x.org", "Cy"}})));

    // The memo file: a 512-byte header with the block size (64), then one
    // text memo per block.
    QByteArray memo = be32(0) + QByteArray(2, '\0') + QByteArray("\x00\x40", 2);
    // The memo header is padded to 512 bytes, so the first memo lands in block 512 / 64 = 8.
    memo += QByteArray(512 - memo.size(), '\0');
    // Appends one memo and returns its block number as the 4 bytes a memo field holds. Each memo
    // has an 8-byte prefix (type 1 and the text length, big-endian) and is padded to a multiple of
    // 64. For the first property, 8 + 29 = 37 bytes gets 27 zero bytes, so the next memo starts at
    // block 9; the outer % 64 adds no padding when the size is already a multiple.
    auto addMemo = [&](const QByteArray &text) {
        const quint32 block = quint32(memo.size() / 64);
        QByteArray b = be32(1) + be32(quint32(text.size())) + text;
        b += QByteArray((64 - b.size() % 64) % 64, '\0');
        memo += b;
        return le(block, 4);
    };
    // The container's own fields. OBJECTNAME's 128 bytes leave room for names with spaces, and the
    // two memo fields hold block numbers.
    const std::vector<DbfField> dbcFields{{"OBJECTID", 'I', 4},    {"PARENTID", 'I', 4},
                                          {"OBJECTTYPE", 'C', 10}, {"OBJECTNAME", 'C', 128},
                                          {"PROPERTY", 'M', 4},    {"CODE", 'M', 4}};
    const QByteArray none = le(0, 4);
    // Table rows have parent 1, the Database row; the Field row's parent is 2, its table, so the
    // container holds exactly two tables.
    const std::vector<std::vector<QByteArray>> objects{
        {le(1, 4), le(1, 4), "Database", "Database", none, none},
        {le(2, 4), le(1, 4), "Table", "Mail List 2024", addMemo(dbcProperty("mail_list.dbf")),
         none},
        {le(3, 4), le(2, 4), "Field", "emailid", none, none},
        {le(4, 4), le(1, 4), "Table", "Old  Contacts",
         addMemo(dbcProperty("archive\\old_2019.dbf")), none}};
    // The container is written as version 0x30, so its header includes the back-link area.
    ASSERT_TRUE(TestEnv::writeFile(dir.filePath(QStringLiteral("People.dbc")),
                                   dbfFile(0x30, dbcFields, objects)));
    ASSERT_TRUE(TestEnv::writeFile(dir.filePath(QStringLiteral("People.dct")), memo));

    // The folder types list files whatever the case of their extension.
    EXPECT_EQ(tableNames(QStringLiteral("dBASE IV;"), dir.filePath(QStringLiteral("archive"))),
              QStringList{QStringLiteral("OLD_2019")});
    // Only the .dbf file in the top folder is listed: the .dbc container and the subfolder's file
    // are not among this type's tables.
    EXPECT_EQ(tableNames(QStringLiteral("FoxPro 2.6;"), dir.path()),
              QStringList{QStringLiteral("mail_list")});

    // Listed by the files' names as they are on disk; opened by that name
    // or by the container's own.
    const QString connect = QStringLiteral("FoxPro DBC;");
    // Names are given as the files are named on disk, so the archived table is listed as
    // "OLD_2019", not as the container spells its path.
    EXPECT_EQ(tableNames(connect, dir.path()),
              (QStringList{QStringLiteral("mail_list"), QStringLiteral("OLD_2019")}));
    // The file's name and the container's name for it open the same table.
    for (const QString &name : {QStringLiteral("mail_list"), QStringLiteral("Mail List 2024")}) {
        const Table list = open(connect, dir.path(), name);
        EXPECT_EQ(list.fields, (QStringList{QStringLiteral("EMAILID"), QStringLiteral("NAME")}));
        ASSERT_EQ(list.rows.size(), 2u);
        EXPECT_EQ(value(list, 1, QStringLiteral("NAME")), QStringLiteral("Bob"));
    }
    // The container's name holds two spaces and must match exactly, spaces included.
    for (const QString &name : {QStringLiteral("OLD_2019"), QStringLiteral("Old  Contacts")})
        EXPECT_EQ(value(open(connect, dir.path(), name), 0, QStringLiteral("EMAILID")),
                  QStringLiteral("cy@x.org"));

    // A name neither the container nor its files have.
    TDAODataSet ds;
    try {
        // A name neither listed by the container nor matching its files fails, and the message
        // quotes it.
        openTable(ds, connect, dir.path(), QStringLiteral("people"));
        FAIL() << "a table outside the container opened";
    } catch (const EDatabaseError &e) {
        EXPECT_TRUE(e.message().contains(QLatin1String("people"))) << e.what();
    }
}

// A real container whose file has a space where the container's name has
// an underscore: listed as the file is named, opened by either name.
TEST(DatabaseFoxProDbcTest, RealContainerWithASpaceInAFileName) {
    QTemporaryDir dir;
    const QString source = data(QStringLiteral("dbf/infused/foxprodb"));
    // Copies every file of the sample container, so the original test data stays untouched.
    for (const QString &f : QDir(source).entryList(QDir::Files)) {
        QByteArray bytes = TestEnv::readFile(source + u'/' + f);
        if (f == QLatin1String("FOXPRO-DB-TEST.DCT"))
            bytes.replace("types.dbf", "typ s.dbf"); // the container's path, same length
        // Renames the files of the "types" table; mid(6) keeps everything after the six characters
        // of "types.".
        const QString to =
            f.startsWith(QLatin1String("types.")) ? QStringLiteral("typ s.") + f.mid(6) : f;
        ASSERT_TRUE(TestEnv::writeFile(dir.filePath(to), bytes));
    }
    const QString connect = QStringLiteral("FoxPro DBC;");
    // The renamed table is listed under its file's name, in the container's order.
    EXPECT_EQ(tableNames(connect, dir.path()),
              (QStringList{QStringLiteral("typ s"), QStringLiteral("setup"),
                           QStringLiteral("contacts"), QStringLiteral("calls")}));
    // The container's own name for the table still opens it, although no file has that name any
    // more.
    for (const QString &name : {QStringLiteral("typ s"), QStringLiteral("types")})
        EXPECT_EQ(open(connect, dir.path(), name).rows.size(), 2u) << qPrintable(name);
}

// A SQLite file made with Qt SQL, as a user's own list would be.
QString makeSqliteList(const QString &dir) {
    // The file lives in the caller's directory, so it goes away with the QTemporaryDir.
    const QString path = dir + QStringLiteral("/list.sqlite");
    {
        // A named connection, "mk", keeps this setup apart from any connection the code under test
        // opens.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("mk"));
        db.setDatabaseName(path);
        EXPECT_TRUE(db.open());
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(QStringLiteral(
            "CREATE TABLE contacts (EMAILID TEXT, NAME TEXT, AGE INTEGER, SCORE REAL, "
            "ACTIVE BOOLEAN, JOINED DATE)")));
        EXPECT_TRUE(q.exec(QStringLiteral(
            "INSERT INTO contacts VALUES ('a@x.org', 'Ann', 31, 36.30, 1, '2020-01-02'), "
            "('b@x.org', 'Bob', 45, 0.3, 0, '2019-05-06')")));
        EXPECT_TRUE(q.exec(QStringLiteral("CREATE VIEW adults AS SELECT * FROM contacts "
                                          "WHERE AGE > 40")));
        db.close();
    }
    // The connection is removed only after the scope has destroyed db and q, because Qt wants no
    // handle left on a connection when it is removed.
    QSqlDatabase::removeDatabase(QStringLiteral("mk"));
    return path;
}

TEST(DatabaseSqliteTest, ReadsTablesAndViews) {
    QTemporaryDir dir;
    const QString path = makeSqliteList(dir.path());
    QStringList queries;
    // Views come back through the out-parameter, apart from the tables.
    EXPECT_EQ(tableNames(QStringLiteral("SQLite;"), path, &queries),
              QStringList{QStringLiteral("contacts")});
    EXPECT_EQ(queries, QStringList{QStringLiteral("adults")});
    const Table t = open(QStringLiteral("SQLite;"), path, QStringLiteral("contacts"));
    EXPECT_EQ(t.fields, (QStringList{"EMAILID", "NAME", "AGE", "SCORE", "ACTIVE", "JOINED"}));
    ASSERT_EQ(t.rows.size(), 2u);
    // Values come back as text: the boolean as "True", and 36.30 as "36.3".
    EXPECT_EQ(t.rows[0], (QStringList{"a@x.org", "Ann", "31", "36.3", "True", "2020-01-02"}));
    EXPECT_EQ(t.rows[1][3], QStringLiteral("0.3"));
    const Table view = open(QStringLiteral("SQLite;"), path, QStringLiteral("adults"));
    ASSERT_EQ(view.rows.size(), 1u);
    EXPECT_EQ(view.rows[0][1], QStringLiteral("Bob"));
    // Only the first row has ACTIVE true and SCORE above 1.
    EXPECT_EQ(open(QStringLiteral("SQLite;"), path, QStringLiteral("contacts"),
                   QStringLiteral("ACTIVE = TRUE AND SCORE > 1"))
                  .rows.size(),
              1u);
}

TEST(DatabaseSqliteTest, EditsReachTheFile) {
    QTemporaryDir dir;
    const QString path = makeSqliteList(dir.path());
    {
        TDAODataSet ds;
        openTable(ds, QStringLiteral("SQLite;"), path, QStringLiteral("contacts"));
        // Unlike the legacy file formats, a SQLite table accepts edits.
        EXPECT_FALSE(ds.ReadOnly());
        ds.Next();
        ds.Edit();
        ds.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Robert"));
        ds.FieldByName(QStringLiteral("ACTIVE"))->SetAsString(QStringLiteral("True"));
        ds.Post();
        EXPECT_EQ(ds.FieldByName(QStringLiteral("ACTIVE"))->AsString(), QStringLiteral("True"));
        ds.Append();
        ds.FieldByName(QStringLiteral("EMAILID"))->SetAsString(QStringLiteral("c@x.org"));
        ds.FieldByName(QStringLiteral("AGE"))->SetAsString(QStringLiteral("27"));
        ds.Post();
        EXPECT_EQ(ds.RecordCount(), 3);
        ds.First();
        // After the first record is deleted, the cursor moves to the next one, which is why NAME
        // then reads "Robert".
        ds.Delete();
        EXPECT_EQ(ds.RecordCount(), 2);
        EXPECT_EQ(ds.FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Robert"));
        // Closing inside the scope releases the file before it is opened again below.
        ds.Close();
    }
    const Table t = open(QStringLiteral("SQLite;"), path, QStringLiteral("contacts"));
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_EQ(t.rows[0], (QStringList{"b@x.org", "Robert", "45", "0.3", "True", "2019-05-06"}));
    // Fields the append never set come back as empty strings.
    EXPECT_EQ(t.rows[1], (QStringList{"c@x.org", "", "27", "", "", ""}));
    // Stored as a number, not as the text typed.
    EXPECT_EQ(open(QStringLiteral("SQLite;"), path, QStringLiteral("contacts"),
                   QStringLiteral("AGE < 30 AND typeof(AGE) = 'integer'"))
                  .rows.size(),
              1u);
}

} // namespace
