/*
 * Tests the navigator and grid controls bound to a TTextTable of three records, written fresh for
 * each test by SetUp. The navigator's hints are matched to its visible buttons in order, and its
 * buttons are enabled or disabled as the cursor moves and the table changes state. The grid's
 * current index and the table's cursor follow each other. Read-only mode on either control blocks
 * inserts, deletes and edits while browsing still works. An exception thrown by the table during a
 * navigator action reaches the errorOccurred signal.
 */
#include "app/dbcontrols/DBGrid.h"
#include "app/dbcontrols/DBNavigator.h"
#include "maillist/TextTable.h"

#include "utils/TestEnv.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

class DbControlsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    TTextTable table;

    // Each test gets its own file and an open table on record 1 (x1, Ann).
    void SetUp() override {
        const QString file = dir.filePath(QStringLiteral("l.csv"));
        TestEnv::writeFile(file, "EMAILID,NAME\r\nx1,Ann\r\nx2,Bob\r\nx3,Cy\r\n");
        table.SetDivChar(',');
        table.SetFileName(file);
        table.Open();
    }
};

// The hints go to the visible buttons in order: with Edit hidden, Post
// accepts and Cancel cancels; the hidden Edit and the Refresh button beyond
// the list keep the navigator's own hints.
TEST_F(DbControlsTest, NavigatorHintsGoToTheVisibleButtonsInOrder) {
    using N = TDBNavigator;
    // Eight hints for ten buttons: Edit is hidden by default, so the hints cover the eight visible
    // buttons up to Cancel, and Refresh keeps its default.
    TDBNavigator nav;
    nav.setHints({QStringLiteral("Top of File"), QStringLiteral("Previous Record"),
                  QStringLiteral("Next Record"), QStringLiteral("End of File"),
                  QStringLiteral("Add New Record"), QStringLiteral("Delete Record"),
                  QStringLiteral("Accept Edit Changes"), QStringLiteral("Cancel Edit Changes")});
    const std::pair<N::NavigateBtn, const char *> expected[] = {
        {N::nbFirst, "Top of File"},          {N::nbPrior, "Previous Record"},
        {N::nbNext, "Next Record"},           {N::nbLast, "End of File"},
        {N::nbInsert, "Add New Record"},      {N::nbDelete, "Delete Record"},
        {N::nbEdit, "Edit record"},           {N::nbPost, "Accept Edit Changes"},
        {N::nbCancel, "Cancel Edit Changes"}, {N::nbRefresh, "Refresh data"}};
    for (const auto &[button, text] : expected) {
        EXPECT_EQ(nav.hint(button).toStdString(), text);
        EXPECT_EQ(nav.button(button)->toolTip().toStdString(), text);
    }
    EXPECT_TRUE(nav.button(N::nbEdit)->isHidden());

    // Showing Edit again moves the hints along with the buttons.
    nav.setVisibleButtons({N::nbFirst, N::nbPrior, N::nbNext, N::nbLast, N::nbInsert, N::nbDelete,
                           N::nbEdit, N::nbPost, N::nbCancel, N::nbRefresh});
    // With Edit shown, the same eight hints shift by one: Edit takes the seventh, Post the eighth,
    // and Cancel falls back to its default.
    EXPECT_EQ(nav.button(N::nbEdit)->toolTip().toStdString(), "Accept Edit Changes");
    EXPECT_EQ(nav.button(N::nbPost)->toolTip().toStdString(), "Cancel Edit Changes");
    EXPECT_EQ(nav.button(N::nbCancel)->toolTip().toStdString(), "Cancel edit");
}

// A read-only navigator and grid browse but never change the list.
TEST_F(DbControlsTest, ReadOnlyControlsBrowseButNeverEdit) {
    using N = TDBNavigator;
    TDBNavigator nav;
    // Turning off delete confirmation keeps a delete from opening a dialog during the test.
    nav.setConfirmDelete(false);
    nav.setDataSet(&table);
    nav.setReadOnly(true);
    for (N::NavigateBtn b : {N::nbInsert, N::nbDelete, N::nbEdit, N::nbPost, N::nbCancel})
        EXPECT_FALSE(nav.button(b)->isEnabled()) << b;
    EXPECT_TRUE(nav.button(N::nbNext)->isEnabled());
    // btnClick on the disabled buttons changes nothing: the record count and the browse state stay
    // as they were.
    nav.btnClick(N::nbDelete);
    nav.btnClick(N::nbInsert);
    EXPECT_EQ(table.RecordCount(), 3);
    EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
    // Moving still works in read-only mode, here from record 1 to 2.
    nav.btnClick(N::nbNext);
    EXPECT_EQ(table.RecNo(), 2);

    TDBGrid grid;
    grid.setConfirmDelete(false);
    grid.setDataSet(&table);
    grid.setReadOnly(true);
    // A read-only grid has no edit triggers, and the Insert key and Ctrl+Delete leave the table
    // unchanged.
    EXPECT_EQ(grid.editTriggers(), QAbstractItemView::NoEditTriggers);
    QTest::keyClick(&grid, Qt::Key_Insert);
    QTest::keyClick(&grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(table.RecordCount(), 3);
    EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
    grid.setReadOnly(false);
    EXPECT_NE(grid.editTriggers(), QAbstractItemView::NoEditTriggers);
    nav.setReadOnly(false);
    EXPECT_TRUE(nav.button(N::nbInsert)->isEnabled());
}

TEST_F(DbControlsTest, NavigatorMovesEditsAndEnablesItsButtons) {
    using N = TDBNavigator;
    TDBNavigator nav;
    nav.setConfirmDelete(false);
    nav.setDataSet(&table);
    // On record 1 in browse state, First is disabled and Next enabled. Post stays disabled until
    // an edit or insert starts.
    EXPECT_FALSE(nav.button(N::nbFirst)->isEnabled());
    EXPECT_TRUE(nav.button(N::nbNext)->isEnabled());
    EXPECT_FALSE(nav.button(N::nbPost)->isEnabled());
    nav.button(N::nbLast)->click();
    EXPECT_EQ(table.RecNo(), 3);
    EXPECT_FALSE(nav.button(N::nbNext)->isEnabled());
    nav.button(N::nbPrior)->click();
    EXPECT_EQ(table.RecNo(), 2);
    // Insert from record 2. After Post the cursor is on the new record, which Delete then removes.
    nav.button(N::nbInsert)->click();
    EXPECT_TRUE(nav.button(N::nbPost)->isEnabled());
    EXPECT_FALSE(nav.button(N::nbInsert)->isEnabled());
    table.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Di"));
    nav.button(N::nbPost)->click();
    EXPECT_EQ(table.RecordCount(), 4);
    EXPECT_EQ(table.FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Di"));
    nav.button(N::nbDelete)->click();
    EXPECT_EQ(table.RecordCount(), 3);
    nav.button(N::nbFirst)->click();
    EXPECT_EQ(table.RecNo(), 1);

    QString error;
    QObject::connect(&nav, &TDBNavigator::errorOccurred, [&](const QString &m) { error = m; });
    // The navigator catches the exception thrown by the BeforeInsert handler and sends its message
    // through errorOccurred.
    table.BeforeInsert = [](TDataSet *) { throw EDatabaseError(QStringLiteral("read-only")); };
    nav.btnClick(N::nbInsert);
    EXPECT_EQ(error, QStringLiteral("read-only"));
    table.Close();
    // With the table closed, Refresh is disabled.
    EXPECT_FALSE(nav.button(N::nbRefresh)->isEnabled());
}

TEST_F(DbControlsTest, GridAndDataSetFollowEachOther) {
    TDBGrid grid;
    grid.setDataSet(&table);
    grid.resize(400, 300);
    grid.show();
    EXPECT_EQ(grid.model()->columnCount(), 2);
    EXPECT_EQ(grid.currentIndex().row(), 0);
    table.Last();
    EXPECT_EQ(grid.currentIndex().row(), 2);
    // Choosing a cell in the grid moves the table to that row's record, counted from 1.
    grid.setCurrentIndex(grid.model()->index(1, 1));
    EXPECT_EQ(table.RecNo(), 2);
    EXPECT_EQ(table.FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Bob"));
    EXPECT_TRUE(grid.tabKeyNavigation() == false);

    // Hidden, the grid leaves the record and its mark alone and catches up
    // when shown; only the rows whose mark changed are repainted.
    QSignalSpy header(grid.model(), &QAbstractItemModel::headerDataChanged);
    // While the grid is hidden, moving the table changes neither its current row nor its header.
    // Showing it catches up with two headerDataChanged signals, each for one vertical section:
    // first the old row 1, then the new row 0.
    grid.hide();
    table.First();
    EXPECT_EQ(grid.currentIndex().row(), 1);
    EXPECT_EQ(header.size(), 0);
    grid.show();
    ASSERT_EQ(header.size(), 2);
    EXPECT_EQ(header[0].value(1).toInt(), 1); // the old row, its mark cleared
    EXPECT_EQ(header[0].value(2).toInt(), 1);
    EXPECT_EQ(header[1].value(1).toInt(), 0); // the new one
    EXPECT_EQ(header[1].value(2).toInt(), 0);
    EXPECT_EQ(grid.model()->headerData(1, Qt::Vertical).toString(), QString());
    EXPECT_EQ(grid.model()->headerData(0, Qt::Vertical).toString(), QStringLiteral("\u25B6"));
    // The current column stays 1 from the earlier selection.
    EXPECT_EQ(grid.currentIndex().row(), 0);
    EXPECT_EQ(grid.currentIndex().column(), 1);
}

} // namespace
