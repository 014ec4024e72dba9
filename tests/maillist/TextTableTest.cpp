/*
 * Tests TTextTable, which loads a delimited list file whose first line names the fields, keeps its
 * records in a grid in memory, and writes the file back only when the table is closed or
 * destroyed. Each test writes a file into a temporary directory through the fixture, opens it, and
 * then drives the cursor (First, Next, SetRecNo, Locate, bookmarks) and the edit cycle (Edit,
 * Insert, Append, Post, Cancel, Delete). The assertions check record numbers, row ids in the grid,
 * errors and their messages, and the file's bytes on disk. Together they pin down when the file is
 * read and written, and what each edit leaves behind.
 */
#include "maillist/TextTable.h"

#include "utils/TestEnv.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each test gets a fresh temporary directory and a fresh table, so the default file name
// "list.csv" never collides across tests.
class TextTableTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    TTextTable table;

    QString path(const char *name = "list.csv") const {
        return dir.filePath(QString::fromUtf8(name));
    }

    // Sets the divider to a comma and the quote character to a double quote before opening,
    // because both must be set before Open reads the header line.
    void openList(const QByteArray &contents, const char *name = "list.csv") {
        ASSERT_TRUE(TestEnv::writeFile(path(name), contents));
        table.SetDivChar(',');
        table.SetSepChar('"');
        table.SetFileName(path(name));
        table.Open();
    }

    // Reads the current record's value of the named field as UTF-8, so it can be compared with
    // std::string literals.
    std::string value(const char *field) {
        return table.FieldByName(QString::fromUtf8(field))->AsString().toStdString();
    }

    // The visible records, first field only, by walking the cursor.
    std::vector<std::string> column(const char *field) {
        // After the walk the cursor stands at Eof, so a caller that needs a given record must move
        // to it again.
        std::vector<std::string> values;
        table.First();
        while (!table.Eof()) {
            values.push_back(value(field));
            table.Next();
        }
        return values;
    }
};

// Five records with ids 1 to 5 and names a to e, in CRLF lines.
const QByteArray kFive = "ID,NAME\r\n1,a\r\n2,b\r\n3,c\r\n4,d\r\n5,e\r\n";

TEST_F(TextTableTest, OpensFieldsWithSizesAndFirstRecord) {
    openList("EMAILID,NAME\r\nx1,Ann\r\nx2,Bob\r\n");
    ASSERT_EQ(table.FieldCount(), 2);
    EXPECT_EQ(table.Field(0)->FieldName(), QStringLiteral("EMAILID"));
    // Each expected size is five more than the length of its header name: 7 + 5 = 12 for EMAILID
    // and 4 + 5 = 9 for NAME.
    EXPECT_EQ(table.Field(0)->Size(), 12);
    EXPECT_EQ(table.Field(1)->Size(), 9);
    EXPECT_EQ(table.Field(1)->FieldNo(), 2);
    EXPECT_EQ(table.Field(1)->DataType(), TFieldType::ftString);
    EXPECT_EQ(table.RecordCount(), 2);
    EXPECT_EQ(table.RecNo(), 1);
    EXPECT_EQ(value("name"), "Ann"); // field names ignore letter case
    EXPECT_TRUE(table.Bof());
    table.Next();
    // The second Next runs past the last record: Eof turns true, but the cursor stays on record 2,
    // as the next check shows.
    table.Next();
    EXPECT_TRUE(table.Eof());
    EXPECT_EQ(value("NAME"), "Bob");
    // From record 2 only one step back is possible, so MoveBy returns -1, the distance actually
    // moved, and not -5.
    EXPECT_EQ(table.MoveBy(-5), -1);
    EXPECT_TRUE(table.Bof());
}

TEST_F(TextTableTest, EmptyValueIsNullAndEmptyText) {
    openList("A,B\r\n,x\r\n");
    EXPECT_TRUE(table.FieldByName(QStringLiteral("A"))->IsNull());
    // An empty value reads back as a null QString, not merely an empty one.
    EXPECT_EQ(table.FieldByName(QStringLiteral("A"))->AsString(), QString());
    EXPECT_FALSE(table.FieldByName(QStringLiteral("B"))->IsNull());
}

TEST_F(TextTableTest, HeaderErrorsFailTheOpen) {
    const struct {
        const char *file;
        const char *message;
    } cases[] = {{"A,,B\r\n1,2,3\r\n", "Field name missing"},
                 {"Name,EMAIL,name\r\n1,2,3\r\n", "Duplicate field name 'name'"}};
    for (const auto &c : cases) {
        TestEnv::writeFile(path(), c.file);
        TTextTable t;
        t.SetDivChar(',');
        t.SetFileName(path());
        try {
            t.Open();
            ADD_FAILURE() << "no error for " << c.file;
        } catch (const EDatabaseError &e) {
            EXPECT_EQ(e.message().toStdString(), c.message);
        }
        // A header error leaves the table closed, never half open.
        EXPECT_FALSE(t.Active());
    }
}

TEST_F(TextTableTest, UnreadableFileOpensEmpty) {
    table.SetFileName(path("missing.csv"));
    // A file that cannot be read gives an active table with no fields and no records, and closing
    // it creates no file.
    table.Open();
    EXPECT_TRUE(table.Active());
    EXPECT_EQ(table.FieldCount(), 0);
    EXPECT_EQ(table.RecordCount(), 0);
    EXPECT_EQ(table.RecNo(), 0);
    table.Close();
    EXPECT_FALSE(QFile::exists(path("missing.csv")));
}

TEST_F(TextTableTest, InsertBeforeRecordThreeKeepsBookmarks) {
    openList(kFive);
    table.SetRecNo(3);
    const QByteArray former3 = table.GetBookmark();
    table.Insert();
    EXPECT_EQ(table.State(), TDataSetState::dsInsert);
    table.FieldByName(QStringLiteral("ID"))->SetAsString(QStringLiteral("new"));
    table.Post();
    // Grid cells are addressed as (column, row) with 0-based rows: the new record sits in row 2,
    // before the former third record.
    EXPECT_EQ(table.Grid().GetCell(0, 2), "new");
    // The new row gets id 6, one past the five loaded rows, so the ids of the older rows stay as
    // they were.
    EXPECT_EQ(table.Grid().GetRowId(2), 6);
    EXPECT_EQ(table.RecNo(), 3);
    EXPECT_EQ(column("ID"), (std::vector<std::string>{"1", "2", "new", "3", "4", "5"}));
    table.GotoBookmark(former3);
    EXPECT_EQ(value("ID"), "3");
    // The bookmark follows the record and not its position: the former record 3 is now record 4.
    EXPECT_EQ(table.RecNo(), 4);
}

TEST_F(TextTableTest, AppendAndDeleteLast) {
    openList(kFive);
    table.Append();
    table.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("f"));
    table.Post();
    EXPECT_EQ(table.Grid().GetCell(1, 5), "f");
    EXPECT_EQ(table.Grid().GetRowId(5), 6);
    EXPECT_EQ(table.RecNo(), 6);
    const QByteArray gone = table.GetBookmark();
    table.Last();
    // Deleting the last record moves the cursor to the new last record, so RecNo falls from 6 to
    // 5.
    table.Delete();
    EXPECT_EQ(table.RecordCount(), 5);
    EXPECT_EQ(table.RecNo(), 5);
    EXPECT_EQ(value("ID"), "5");
    try {
        table.GotoBookmark(gone);
        ADD_FAILURE() << "bookmark of a deleted record";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Bookmark not found"));
    }
    // A failed GotoBookmark leaves the cursor where it was.
    EXPECT_EQ(value("ID"), "5");
}

TEST_F(TextTableTest, FirstRecordOfEmptyTableAndDeletingAll) {
    openList("A,B\r\n");
    EXPECT_TRUE(table.IsEmpty());
    // With no current record, Edit starts an insert instead.
    table.Edit(); // on an empty table, an insert
    EXPECT_EQ(table.State(), TDataSetState::dsInsert);
    table.FieldByName(QStringLiteral("A"))->SetAsString(QStringLiteral("1"));
    // The edit buffer is readable before Post.
    EXPECT_EQ(value("A"), "1");
    table.Post();
    EXPECT_EQ(table.RecordCount(), 1);
    EXPECT_EQ(table.Grid().GetCell(0, 0), "1");
    table.Delete();
    EXPECT_TRUE(table.IsEmpty());
    EXPECT_EQ(table.RecNo(), 0);
    // Delete on an empty table throws instead of doing nothing.
    EXPECT_THROW(table.Delete(), EDatabaseError);
}

TEST_F(TextTableTest, CancelAndUnchangedInsertLeaveNoTrace) {
    openList(kFive);
    table.SetRecNo(2);
    table.Edit();
    table.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("zz"));
    table.Cancel();
    EXPECT_EQ(value("NAME"), "b");
    table.Insert();
    table.Next(); // leaving an insert that changed nothing cancels it
    EXPECT_EQ(table.RecordCount(), 5);
    // Moving away from an insert in which no field was set drops it, so the record count stays 5
    // and no change is recorded.
    EXPECT_FALSE(table.DataModified());
    // Back in browse state, setting a field throws.
    EXPECT_THROW(table.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("x")),
                 EDatabaseError);
}

TEST_F(TextTableTest, RecordNumbers) {
    openList(kFive);
    const struct {
        int set;
        int expected;
    } cases[] = {{5, 5}, {0, 5}, {6, 5}, {2, 2}, {-1, 2}, {1, 1}};
    for (const auto &c : cases) {
        table.SetRecNo(c.set);
        EXPECT_EQ(table.RecNo(), c.expected) << "after SetRecNo(" << c.set << ")";
    }
}

TEST_F(TextTableTest, LocateOptions) {
    openList("EMAILID,NAME\r\nx1,Ann\r\nx2,ann\r\nx3,Bob\r\n");
    const struct {
        const char *key;
        TLocateOptions options;
        bool found;
        const char *email;
    } cases[] = {
        {"ann", loCaseInsensitive, true, "x1"},
        {"nn", loPartialKey, true, "x1"},
        {"ann", 0, true, "x2"},
        {"ob", loPartialKey, true, "x3"},
        {"ANN", 0, false, "x3"},
        {"NN", loPartialKey | loCaseInsensitive, true, "x1"},
        {"An", 0, false, "x1"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(table.Locate(QStringLiteral("NAME"), QString::fromUtf8(c.key), c.options),
                  c.found)
            << c.key;
        EXPECT_EQ(value("EMAILID"), c.email) << c.key;
    }
    try {
        // A semicolon-separated list of fields is not split up: the whole text is looked up as one
        // field name.
        table.Locate(QStringLiteral("EMAILID;NAME"), QStringLiteral("x1"), 0);
        ADD_FAILURE() << "no error for a key field list";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Field 'EMAILID;NAME' not found"));
    }
}

TEST_F(TextTableTest, FullSizeValueIsKeptWholeAndLongerIsCut) {
    // Sizes count UTF-8 bytes, so the cut at 7 bytes is made on the encoded value.
    openList("AB,CD\r\nxy,z\r\n"); // both fields have size 7
    table.Edit();
    table.FieldByName(QStringLiteral("AB"))->SetAsString(QStringLiteral("1234567"));
    table.Post();
    EXPECT_EQ(value("AB"), "1234567");
    EXPECT_EQ(value("CD"), "z");
    table.Edit();
    table.FieldByName(QStringLiteral("CD"))->SetAsString(QStringLiteral("123456789"));
    table.Post();
    // "123456789" is cut to its first 7 bytes, and the other field keeps its value.
    EXPECT_EQ(value("CD"), "1234567");
    EXPECT_EQ(value("AB"), "1234567");
    // A cut never splits a UTF-8 sequence.
    table.Edit();
    table.FieldByName(QStringLiteral("CD"))->SetAsString(QStringLiteral("123456\u00e9"));
    // "123456é" takes 8 bytes, because é takes two. Cutting at 7 would split é, so the cut drops
    // it whole and leaves 6 bytes.
    EXPECT_EQ(value("CD"), "123456");
}

TEST_F(TextTableTest, BrowsingNeverWritesAndOneChangeWritesOnceAtClose) {
    // The file uses LF line ends, so any rewrite would show up as CRLF and the first comparison
    // would catch it.
    const QByteArray original = "ID,NAME\n1,a\n2,b\n"; // LF alone: a rewrite would show
    openList(original);
    table.Last();
    table.First();
    table.Locate(QStringLiteral("NAME"), QStringLiteral("b"), 0);
    table.Close();
    EXPECT_EQ(TestEnv::readFile(path()), original);

    table.Open();
    table.Last();
    table.Edit();
    table.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("B"));
    table.Post();
    EXPECT_EQ(TestEnv::readFile(path()), original) << "posting must not write";
    table.Close();
    // Closing after a change rewrites the whole file, now with CRLF line ends.
    EXPECT_EQ(TestEnv::readFile(path()), QByteArray("ID,NAME\r\n1,a\r\n2,B\r\n"));
    // Nothing but the list itself is left in the directory.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("list.csv")});
}

TEST_F(TextTableTest, EmptiedMiddleCellSurvivesWriteBackWithCommaQuoting) {
    // The divider as quote character (the mailing-list page's setting): an
    // empty field written as it is would make the next open stop there.
    ASSERT_TRUE(TestEnv::writeFile(path(), "EMAILID,NAME,CITY\r\nx1,Ann,Oslo\r\nx2,Bob,Graz\r\n"));
    table.SetDivChar(',');
    // The quote character equals the divider here, so an empty middle field must be written in a
    // form the next Open reads as one empty field.
    table.SetSepChar(',');
    table.SetFileName(path());
    table.Open();
    table.Edit();
    table.FieldByName(QStringLiteral("NAME"))->SetAsString(QString());
    table.Post();
    table.Close();
    table.Open();
    // Both records survive the reopen, and CITY keeps its value after the emptied NAME.
    EXPECT_EQ(table.RecordCount(), 2);
    EXPECT_EQ(value("NAME"), "");
    EXPECT_EQ(value("CITY"), "Oslo");
    table.Last();
    EXPECT_EQ(value("NAME"), "Bob");

    // A value no line of this format can hold is refused at Post.
    table.Edit();
    table.FieldByName(QStringLiteral("CITY"))->SetAsString(QStringLiteral("a,,b"));
    try {
        table.Post();
        ADD_FAILURE() << "no error";
    } catch (const ETxtTblError &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("The value of field 'CITY' cannot be written to the list file"));
    }
    // A refused Post keeps the edit pending, so Cancel can still drop it.
    EXPECT_EQ(table.State(), TDataSetState::dsEdit);
    table.Cancel();
    EXPECT_FALSE(table.DataModified());
}

TEST_F(TextTableTest, DestroyingWithAnUnpostableRecordStillSavesPostedOnes) {
    ASSERT_TRUE(TestEnv::writeFile(path(), "A,B\r\n1,2\r\n3,4\r\n"));
    {
        TTextTable t;
        t.SetDivChar(',');
        t.SetFileName(path());
        t.Open();
        // The first record is deleted before the edit, so after it the table holds only the record
        // "3,4".
        t.Delete();
        t.Edit();
        t.FieldByName(QStringLiteral("B"))->SetAsString(QStringLiteral("x\x1ay"));
        std::string seen;
        // The handler receives the error before Post rethrows it.
        t.OnPostError = [&](TDataSet *, const Exception &e) { seen = e.message().toStdString(); };
        EXPECT_THROW(t.Post(), ETxtTblError);
        EXPECT_EQ(seen, "The value of field 'B' cannot be written to the list file");
        // The handler captures seen, which is destroyed before t, so it is cleared before t's
        // destruction can reach it.
        t.OnPostError = nullptr;
    }
    // The deletion was written when t was destroyed, and the record that could not be posted was
    // dropped.
    EXPECT_EQ(TestEnv::readFile(path()), QByteArray("A,B\r\n3,4\r\n"));
}

TEST_F(TextTableTest, PendingEditIsPostedByClose) {
    openList(kFive);
    table.Edit();
    table.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("A"));
    // Close posts the pending edit before writing the file.
    table.Close();
    EXPECT_TRUE(TestEnv::readFile(path()).startsWith("ID,NAME\r\n1,A\r\n"));
}

TEST_F(TextTableTest, FailedWriteBackKeepsTableOpenAndReportsIt) {
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    openList(kFive, "sub/list.csv");
    table.Delete();
    // With its folder gone, the file cannot be written back at Close.
    ASSERT_TRUE(QDir(dir.filePath(QStringLiteral("sub"))).removeRecursively());
    EXPECT_THROW(table.Close(), EFileError);
    // A failed write leaves the table open with its records, so the data is not lost and Close can
    // be tried again.
    EXPECT_TRUE(table.Active());
    EXPECT_EQ(table.RecordCount(), 4);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    // Once the folder exists again, the same Close writes the four remaining records.
    table.Close();
    EXPECT_FALSE(table.Active());
    EXPECT_EQ(TestEnv::readFile(path("sub/list.csv")),
              QByteArray("ID,NAME\r\n2,b\r\n3,c\r\n4,d\r\n5,e\r\n"));
}

TEST_F(TextTableTest, ByteOrderMarkIsNotPartOfTheFirstName) {
    openList("\xEF\xBB\xBF"
             "EMAILID,NAME\r\nx1,Ann\r\n");
    EXPECT_EQ(table.Field(0)->FieldName(), QStringLiteral("EMAILID"));
    table.Edit();
    table.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Bo"));
    table.Close();
    // The byte-order mark is kept out of the first field's name and written back in front of the
    // header.
    EXPECT_EQ(TestEnv::readFile(path()), QByteArray("\xEF\xBB\xBF"
                                                    "EMAILID,NAME\r\nx1,Bo\r\n"));
}

TEST_F(TextTableTest, FileNameRulesAndKeepData) {
    openList(kFive);
    try {
        table.SetFileName(path("other.csv"));
        ADD_FAILURE() << "no error while active";
    } catch (const ETxtTblError &e) {
        // The expected message ends with a space; it is compared exactly.
        EXPECT_EQ(e.message(), QStringLiteral("Can't change this property while table is active "));
    }
    EXPECT_EQ(table.FileName(), path());
    table.SetRecNo(2);
    table.Delete();
    // With KeepData set, Close keeps the records in memory, and the next Open uses them instead of
    // reading the file.
    table.SetKeepData(true);
    table.Close();
    // An empty file name is accepted while the table is closed, and it leaves KeepData set.
    table.SetFileName(QString());
    EXPECT_TRUE(table.KeepData());
    table.Open();
    EXPECT_EQ(table.FieldCount(), 2);
    EXPECT_EQ(column("ID"), (std::vector<std::string>{"1", "3", "4", "5"}));
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(table.Grid().GetRowId(r), r + 1);
    table.Close();
    table.SetFileName(path());
    // Setting a file name clears KeepData, so the next Open reads that file.
    EXPECT_FALSE(table.KeepData()) << "a new file name reads the new file";
}

TEST_F(TextTableTest, EventsAndSignals) {
    openList(kFive);
    std::vector<std::string> log;
    table.BeforeScroll = [&](TDataSet *) { log.push_back("beforeScroll"); };
    table.AfterScroll = [&](TDataSet *) { log.push_back("afterScroll"); };
    table.BeforePost = [&](TDataSet *) { log.push_back("beforePost"); };
    table.AfterPost = [&](TDataSet *) { log.push_back("afterPost"); };
    int stateChanges = 0;
    QObject::connect(&table, &TDataSet::stateChanged, [&] { ++stateChanges; });
    table.Next();
    table.Edit();
    table.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("x"));
    table.Post();
    EXPECT_EQ(log,
              (std::vector<std::string>{"beforeScroll", "afterScroll", "beforePost", "afterPost"}));
    // The only state changes are into edit and back to browse; Next changes no state.
    EXPECT_EQ(stateChanges, 2); // browse -> edit -> browse

    // A Before* handler that throws aborts the operation.
    table.BeforeDelete = [](TDataSet *) { throw EDatabaseError(QStringLiteral("no")); };
    EXPECT_THROW(table.Delete(), EDatabaseError);
    // The throwing handler stops the delete before any record is removed.
    EXPECT_EQ(table.RecordCount(), 5);
    // The handlers and the signal connection capture locals of this test, and the fixture's table
    // outlives them, so it is closed here.
    table.Close(); // while the handlers' captures live
}

} // namespace
