/*
 * Tests TDataSetModel, the Qt item model over a TTextTable: columns are fields, rows are records,
 * and the vertical header marks the current record with its state. Edits made through setData stay
 * in the table until Post or a move to another row. They reach the file only when the table is
 * closed. QAbstractItemModelTester checks the model's signals against Qt's rules while this
 * happens.
 */
#include "maillist/DataSetModel.h"
#include "maillist/TextTable.h"

#include "MaillistTestPaths.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// model is declared after table, so it is destroyed before the table it shows.
class DataSetModelTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString file;
    TTextTable table;
    TDataSetModel model;

    // A real list from tests/data, copied so that it may change.
    void openRealList() {
        const QString source = MaillistTestPaths::testData() +
                               QStringLiteral("/csv/csv-spectrum/csvs/comma_in_quotes.csv");
        file = dir.filePath(QStringLiteral("list.csv"));
        ASSERT_TRUE(QFile::copy(source, file)) << source.toStdString();
        table.SetDivChar(',');
        table.SetFileName(file);
        table.Open();
        model.setDataSet(&table);
    }
};

TEST_F(DataSetModelTest, ShowsFieldsRowsAndRowIndicator) {
    // Created before openRealList, so the tester also watches the reset caused by setDataSet.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    openRealList();
    EXPECT_EQ(model.columnCount(), 5);
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("city"));
    EXPECT_EQ(model.data(model.index(0, 3), Qt::DisplayRole).toString(),
              QStringLiteral("Anytown, WW"));
    // In browse state the current row shows ▶; in edit state it shows I, and an inserted row shows
    // *.
    EXPECT_EQ(model.headerData(0, Qt::Vertical, Qt::DisplayRole).toString(),
              QStringLiteral("\u25B6"));
    table.Edit();
    EXPECT_EQ(model.headerData(0, Qt::Vertical, Qt::DisplayRole).toString(), QStringLiteral("I"));
    table.Cancel();

    // An insert shows its own row until it is posted or cancelled.
    table.Insert();
    // Insert puts the new row before the current one, so the record from the file moves to row 1.
    // Append, below, adds its row after it instead.
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.headerData(0, Qt::Vertical, Qt::DisplayRole).toString(), QStringLiteral("*"));
    EXPECT_EQ(model.data(model.index(1, 0), Qt::DisplayRole).toString(), QStringLiteral("John"));
    table.Cancel();
    EXPECT_EQ(model.rowCount(), 1);
    table.Append();
    EXPECT_TRUE(model.setData(model.index(1, 0), QStringLiteral("Ann"), Qt::EditRole));
    table.Post();
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(1, 0), Qt::DisplayRole).toString(), QStringLiteral("Ann"));
    // Deleting the first record, the one from the file, leaves only the appended row.
    table.First();
    table.Delete();
    EXPECT_EQ(model.rowCount(), 1);
    table.Close();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 0);
}

TEST_F(DataSetModelTest, EditingACellWritesTheListOnceAtClose) {
    openRealList();
    const QByteArray original = TestEnv::readFile(file);
    // Browsing alone: every cell read, the cursor moved.
    for (int c = 0; c < model.columnCount(); ++c)
        model.data(model.index(0, c), Qt::DisplayRole);
    table.Last();
    table.First();

    // The edit shows in the model at once, but the file keeps its original bytes until Close.
    EXPECT_TRUE(model.setData(model.index(0, 1), QStringLiteral("Dough"), Qt::EditRole));
    EXPECT_EQ(model.data(model.index(0, 1), Qt::DisplayRole).toString(), QStringLiteral("Dough"));
    EXPECT_EQ(TestEnv::readFile(file), original);

    table.Close();
    // Close writes the list with CR LF line ends, quoting only the value that holds the divider.
    EXPECT_EQ(
        TestEnv::readFile(file),
        QByteArray(
            "first,last,address,city,zip\r\nJohn,Dough,120 any st.,\"Anytown, WW\",08123\r\n"));
    // A second open and close without changes leaves the file alone.
    QFile::remove(file);
    TestEnv::writeFile(file, original);
    table.Open();
    table.Close();
    EXPECT_EQ(TestEnv::readFile(file), original);
}

TEST_F(DataSetModelTest, EditingAnotherRowPostsThePendingOne) {
    file = dir.filePath(QStringLiteral("l.csv"));
    TestEnv::writeFile(file, "A\r\n1\r\n2\r\n3\r\n");
    table.SetDivChar(',');
    table.SetFileName(file);
    table.Open();
    model.setDataSet(&table);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Editing row 0 puts the table in edit state. Editing row 2 then posts row 0, moves to record
    // 3 (RecNo counts from 1) and leaves that new edit pending.
    EXPECT_TRUE(model.setData(model.index(0, 0), QStringLiteral("x"), Qt::EditRole));
    EXPECT_TRUE(model.setData(model.index(2, 0), QStringLiteral("z"), Qt::EditRole));
    EXPECT_EQ(table.RecNo(), 3);
    EXPECT_EQ(table.State(), TDataSetState::dsEdit);
    EXPECT_EQ(table.Grid().GetCell(0, 0), "x");
    EXPECT_EQ(model.data(model.index(2, 0), Qt::DisplayRole).toString(), QStringLiteral("z"));
    // An empty insert is dropped when another row is edited.
    table.Post();
    table.First();
    // The insert adds a row at the top and shifts the records down. Setting row 2 drops the empty
    // insert, so that row becomes record 2 again, the one that held "2".
    table.Insert();
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_TRUE(model.setData(model.index(2, 0), QStringLiteral("y"), Qt::EditRole));
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(table.RecNo(), 2);
    table.Post();
    EXPECT_EQ(table.Grid().GetCell(0, 1), "y");
}

} // namespace
