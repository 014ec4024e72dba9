// The Mailing List page driven offscreen: the type box, the open dialog,
// text and database lists, the table box, the filter button, the merge-tag
// menu, the status bar and the grid and navigator.
#include "AppFixture.h"

#include "app/DataSource.h"
#include "app/ErrorGuard.h"
#include "app/dbcontrols/DBGrid.h"
#include "app/dbcontrols/DBNavigator.h"
#include "maillist/TextTable.h"
#include "maillist/database/DaoDatabase.h"
#include "maillist/database/DatabaseTypes.h"
#include "utils/TestEnv.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QToolButton>

#include <cstring>
#include <ostream>

// Readable failure messages.
void PrintTo(const QString &text, std::ostream *os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

QStringList menuCaptions(const QMenu *menu) {
    QStringList out;
    for (const QAction *a : menu->actions())
        out.append(a->text());
    return out;
}

// A dBASE III table of character fields (header, field descriptors,
// records, end mark), as a legacy database list.
QByteArray dbaseTable(const QList<QPair<QByteArray, int>> &fields,
                      const QList<QList<QByteArray>> &records) {
    const auto le16 = [](QByteArray &b, int v) {
        b.append(char(v & 0xff));
        b.append(char((v >> 8) & 0xff));
    };
    int recordLength = 1;
    for (const auto &f : fields)
        recordLength += f.second;
    QByteArray out;
    out.append(char(0x03));
    out.append(char(124));
    out.append(char(1));
    out.append(char(1));
    const int n = int(records.size());
    for (int i = 0; i < 4; ++i)
        out.append(char((n >> (8 * i)) & 0xff));
    le16(out, 32 + 32 * int(fields.size()) + 1);
    le16(out, recordLength);
    out.append(QByteArray(20, '\0'));
    for (const auto &f : fields) {
        QByteArray d(32, '\0');
        std::memcpy(d.data(), f.first.constData(), size_t(qMin(f.first.size(), qsizetype(10))));
        d[11] = 'C';
        d[16] = char(f.second);
        out.append(d);
    }
    out.append(char(0x0d));
    for (const auto &r : records) {
        out.append(' ');
        for (int i = 0; i < fields.size(); ++i)
            out.append(r.value(i).leftJustified(fields[i].second, ' ', true));
    }
    out.append(char(0x1a));
    return out;
}

class MailListPage : public AppFixture {
protected:
    int tableOpens = 0;

    void SetUp() override {
        AppFixture::SetUp();
        start();
        m().Table->BeforeOpen = [this](TDataSet *) { ++tableOpens; };
    }

    QString write(const QString &name, const QByteArray &data) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(TestEnv::writeFile(path, data));
        return path;
    }

    // The user chooses a type from the box.
    void chooseType(const QString &item) {
        const int index = DatabaseTypes::indexOf(item);
        ASSERT_GE(index, 0) << qPrintable(item);
        m().cboDBType->setCurrentIndex(index);
        Q_EMIT m().cboDBType->activated(index);
    }

    // Clicks the file button and picks `path` in the dialog.
    void openFile(const QString &path) {
        answers.fileAnswers.push_back({path});
        m().butFormatOpen->click();
    }

    void openTextList(const QByteArray &contents, const QString &name = QStringLiteral("l.csv")) {
        chooseType(QStringLiteral("Text;"));
        openFile(write(name, contents));
    }

    // Chooses a name from the table box's list.
    void chooseTable(const QString &name) {
        const int index = m().cboTableName->findText(name);
        ASSERT_GE(index, 0) << qPrintable(name);
        m().cboTableName->setCurrentIndex(index);
        Q_EMIT m().cboTableName->activated(index);
    }

    QString sqliteFile() {
        const QString path = dir.filePath(QStringLiteral("people.sqlite"));
        {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
            db.setDatabaseName(path);
            EXPECT_TRUE(db.open());
            QSqlQuery q(db);
            for (const char *sql :
                 {"CREATE TABLE people (EMAILID TEXT, NAME TEXT, CITY TEXT)",
                  "INSERT INTO people VALUES ('a@x.org', 'Ann', 'Paris')",
                  "INSERT INTO people VALUES ('b@x.org', 'Bob', 'Rome')",
                  "INSERT INTO people VALUES ('c@x.org', 'Cy', 'Oslo')",
                  "CREATE TABLE notes (TITLE TEXT)", "INSERT INTO notes VALUES ('n')"})
                EXPECT_TRUE(q.exec(QLatin1StringView(sql))) << qPrintable(q.lastError().text());
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
        return path;
    }

    void openSqlite() {
        chooseType(QStringLiteral("SQLite;"));
        openFile(sqliteFile());
        ASSERT_TRUE(errorTexts().isEmpty()) << qPrintable(errorTexts().join(u'\n'));
    }

    QString status(int panel) { return m().statusPanel(panel); }
};

// ---------------------------------------------------------------- start

TEST_F(MailListPage, StartsWithNoTypeAndTheDatabaseControlsDisabled) {
    QComboBox *types = m().cboDBType;
    EXPECT_FALSE(types->isEditable());
    EXPECT_EQ(types->currentIndex(), -1);
    ASSERT_EQ(types->count(), 24);
    EXPECT_EQ(types->itemText(0), QStringLiteral("Access;"));
    EXPECT_EQ(types->itemText(19), QStringLiteral("Text;"));
    EXPECT_EQ(types->itemText(20), QStringLiteral("SQLite;"));
    EXPECT_EQ(types->itemText(21), QStringLiteral("ODBC;"));
    // The workbooks come last, so a project's stored index keeps its type.
    EXPECT_EQ(types->itemText(22), QStringLiteral("Excel 12.0 Xml;"));
    EXPECT_EQ(types->itemText(23), QStringLiteral("OpenDocument Spreadsheet;"));
    EXPECT_EQ(m().butFormatOpen->text(), QStringLiteral("Database Name"));
    EXPECT_FALSE(m().butFormatOpen->isEnabled());
    EXPECT_FALSE(m().cboTableName->isEnabled());
    EXPECT_TRUE(m().cboTableName->isEditable());
    EXPECT_EQ(m().butFilter->text(), QStringLiteral("Go"));
    EXPECT_TRUE(m().dbMailListFile->isReadOnly());
    EXPECT_FALSE(m().DataSource->Enabled());
    EXPECT_EQ(m().DBGrid->dataSet(), nullptr);
    EXPECT_EQ(m().DBNavigator->dataSet(), nullptr);
    EXPECT_EQ(m().Label30->text(),
              QStringLiteral("Database SQL Filter:   ex: ( NAME = 'Tavisham' )"));
    EXPECT_EQ(m().Label20->text(),
              QStringLiteral("TIP: To enter a TAB in the above list, use <CTRL> <TAB>"));
    EXPECT_EQ(m().txtTable->SepChar(), '"');
}

// The navigator's hints go to its visible buttons in order; Edit is hidden.
TEST_F(MailListPage, NavigatorHintsNameTheButtonsTheyAreOn) {
    using N = TDBNavigator;
    const std::pair<N::NavigateBtn, const char *> expected[] = {
        {N::nbFirst, "Top of File"},        {N::nbPrior, "Previous Record"},
        {N::nbNext, "Next Record"},         {N::nbLast, "End of File"},
        {N::nbInsert, "Add New Record"},    {N::nbDelete, "Delete Record"},
        {N::nbPost, "Accept Edit Changes"}, {N::nbCancel, "Cancel Edit Changes"},
        {N::nbRefresh, "Refresh data"}};
    for (const auto &[button, text] : expected) {
        EXPECT_FALSE(m().DBNavigator->button(button)->isHidden()) << text;
        EXPECT_EQ(m().DBNavigator->button(button)->toolTip().toStdString(), text);
    }
    EXPECT_TRUE(m().DBNavigator->button(N::nbEdit)->isHidden());
}

// ---------------------------------------------------------------- type change

struct TypeCase {
    const char *item;
    const char *caption;
    bool database;
    bool setsConnect; // every type but Access names the table's connection
};

class MailListType : public MailListPage, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(MailListType, SetsTheButtonAndShowsTheTypesControls) {
    const TypeCase &c = GetParam();
    m().dbMailListFile->setText(QStringLiteral("/old/list"));
    m().cboTableName->addItem(QStringLiteral("old"));
    m().Table->SetDatabaseConnect(QStringLiteral("before"));
    chooseType(QLatin1StringView(c.item));

    EXPECT_EQ(m().butFormatOpen->text(), QLatin1StringView(c.caption));
    EXPECT_TRUE(m().butFormatOpen->isEnabled());
    EXPECT_TRUE(m().dbMailListFile->text().isEmpty());
    EXPECT_EQ(m().cboTableName->count(), 0);
    EXPECT_TRUE(m().cboTableName->currentText().isEmpty());
    EXPECT_EQ(m().Table->DatabaseConnect(),
              c.setsConnect ? QLatin1StringView(c.item) : QLatin1StringView("before"));
    for (QWidget *w :
         {static_cast<QWidget *>(m().cboTableName), static_cast<QWidget *>(m().txtFilter),
          static_cast<QWidget *>(m().butFilter)}) {
        EXPECT_EQ(w->isHidden(), !c.database) << qPrintable(w->objectName());
        EXPECT_EQ(w->isEnabled(), c.database) << qPrintable(w->objectName());
    }
    EXPECT_EQ(m().Label29->isHidden(), !c.database);
    EXPECT_EQ(m().Label30->isHidden(), !c.database);
    EXPECT_TRUE(answers.boxes.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Types, MailListType,
    ::testing::Values(TypeCase{"Access;", "Access Directory", true, false},
                      TypeCase{"dBASE IV;", "dBase Directory", true, true},
                      TypeCase{"Excel 8.0;", "Excel Filename", true, true},
                      TypeCase{"FoxPro DBC;", "FoxPro Directory", true, true},
                      TypeCase{"Lotus WK1;", "Lotus Filename", true, true},
                      TypeCase{"Paradox 5.x;", "Paradox Directory", true, true},
                      TypeCase{"Text;", "Text Filename", false, true},
                      TypeCase{"SQLite;", "SQLite Filename", true, true},
                      TypeCase{"ODBC;", "ODBC Data Source", true, true},
                      TypeCase{"Excel 12.0 Xml;", "Excel Filename", true, true}),
    [](const auto &info) {
        QString name = QString::fromLatin1(info.param.item);
        name.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")));
        return name.toStdString();
    });

// A type change closes the open text list, which writes its edits back.
TEST_F(MailListPage, TypeChangeClosesTheTextListAndWritesItsEdits) {
    openTextList("EMAILID,NAME\r\nx1,Ann\r\n");
    ASSERT_TRUE(m().txtTable->Active());
    m().txtTable->Edit();
    m().txtTable->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Anna"));
    m().txtTable->Post();
    chooseType(QStringLiteral("dBASE IV;"));
    EXPECT_FALSE(m().txtTable->Active());
    EXPECT_FALSE(m().txtDataSource->Enabled());
    EXPECT_TRUE(m().txtTable->FileName().isEmpty());
    EXPECT_EQ(TestEnv::readFile(dir.filePath(QStringLiteral("l.csv"))),
              QByteArray("EMAILID,NAME\r\nx1,Anna\r\n"));
}

// ---------------------------------------------------------------- open dialog

TEST_F(MailListPage, CancelClosesTheListsAndKeepsSendMailByTheFileBox) {
    openTextList("EMAILID,NAME\r\nx1,Ann\r\n");
    const QString file = m().dbMailListFile->text();
    m().butSendMail->setEnabled(false);
    m().PreviewBar->setEnabled(false);

    m().butFormatOpen->click(); // cancelled: no answer scripted

    ASSERT_EQ(answers.fileDialogs.size(), 2);
    const FileDialogRequest &ask = answers.fileDialogs.last();
    EXPECT_EQ(ask.caption, QStringLiteral("Open Mailing List Database"));
    EXPECT_EQ(ask.directory, file);
    EXPECT_EQ(ask.filter.split(QStringLiteral(";;")).value(ask.filterIndex),
              QStringLiteral("Text (*.txt, *.csv, *.tab, *.asc) (*.txt *.csv *.tab *.asc)"));
    EXPECT_FALSE(m().txtTable->Active());
    EXPECT_FALSE(m().txtDataSource->Enabled());
    EXPECT_EQ(m().dbMailListFile->text(), file);
    EXPECT_TRUE(m().butSendMail->isEnabled());
    EXPECT_TRUE(m().PreviewBar->isEnabled());
}

TEST_F(MailListPage, CancelWithAnEmptyFileBoxEnablesNothing) {
    chooseType(QStringLiteral("Excel 8.0;"));
    m().butFormatOpen->click();
    ASSERT_EQ(answers.fileDialogs.size(), 1);
    EXPECT_EQ(answers.fileDialogs[0].directory, QStringLiteral("."));
    EXPECT_EQ(answers.fileDialogs[0]
                  .filter.split(QStringLiteral(";;"))
                  .value(answers.fileDialogs[0].filterIndex),
              QStringLiteral("Microsoft Excel (*.xls) (*.xls)"));
    EXPECT_FALSE(m().butSendMail->isEnabled());
    EXPECT_FALSE(m().PreviewBar->isEnabled());
    EXPECT_FALSE(m().cboTableName->isEnabled());
}

// "ODBC;" names a data source instead of picking a file.
TEST_F(MailListPage, OdbcAsksForTheDataSourceByText) {
    chooseType(QStringLiteral("ODBC;"));
    m().butFormatOpen->click();
    EXPECT_TRUE(answers.fileDialogs.isEmpty());
    ASSERT_EQ(answers.textInputs.size(), 1);
    EXPECT_EQ(answers.textInputs[0].caption, QStringLiteral("Open Mailing List Database"));
    EXPECT_FALSE(m().butSendMail->isEnabled());

    // A data source that does not exist: the engine's error, nothing enabled.
    answers.textAnswers.push_back(QStringLiteral("DSN=posmeran_no_such_source"));
    m().butFormatOpen->click();
    EXPECT_EQ(m().dbMailListFile->text(), QStringLiteral("DSN=posmeran_no_such_source"));
    EXPECT_EQ(m().DAODatabase1->DatabaseName(), QStringLiteral("DSN=posmeran_no_such_source"));
    EXPECT_EQ(m().DAODatabase1->DatabaseConnect(), QStringLiteral("ODBC;"));
    EXPECT_EQ(errorTexts().size(), 1);
    EXPECT_FALSE(m().cboTableName->isEnabled());
    EXPECT_FALSE(m().butSendMail->isEnabled());
}

// ---------------------------------------------------------------- text lists

struct TextCase {
    const char *name;
    QByteArray contents;
    const char *total;
    const char *fields;
    QStringList menu;
    bool warning;
};

class MailListText : public MailListPage, public ::testing::WithParamInterface<TextCase> {};

TEST_P(MailListText, ShowsCountsMenuAndWarning) {
    const TextCase &c = GetParam();
    openTextList(c.contents);

    EXPECT_EQ(status(0), QLatin1StringView(c.total));
    EXPECT_EQ(status(3), QLatin1StringView(c.fields));
    // The counts set "Active: 1"; the slider's move to 1 and back to the
    // top then shows the top record.
    EXPECT_EQ(status(1), QStringLiteral("Active: Top"));
    EXPECT_EQ(m().MergeFieldCount, m().txtTable->FieldCount());
    EXPECT_EQ(menuCaptions(m().mnuInsert), c.menu);
    const int records = m().txtTable->RecordCount();
    EXPECT_EQ(m().ProgressBar->maximum(), records);
    EXPECT_EQ(m().ProgressBar->value(), 0);
    EXPECT_EQ(m().PreviewBar->maximum(), records);
    EXPECT_EQ(m().PreviewBar->value(), 0);
    EXPECT_TRUE(m().PreviewBar->isEnabled());
    EXPECT_TRUE(m().butSendMail->isEnabled());
    EXPECT_EQ(m().DBGrid->dataSet(), m().txtTable);
    EXPECT_FALSE(m().DBGrid->readOnly());
    EXPECT_EQ(m().OpenList(), m().txtTable);
    EXPECT_TRUE(errorTexts().isEmpty()) << qPrintable(errorTexts().join(u'\n'));
    const QList<BoxRequest> warnings = answers.boxesOf(BoxKind::Warning);
    if (c.warning) {
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_EQ(warnings[0].text, QStringLiteral("No Field in Database called: EMAILID"));
        EXPECT_EQ(status(4), QStringLiteral("Status: WARNING ... No Field Name: EMAILID"));
    } else {
        EXPECT_TRUE(warnings.isEmpty());
        EXPECT_EQ(status(4), QStringLiteral("Status: "));
    }
}

QStringList manyTags(int n) {
    QStringList out{QStringLiteral("<<EMAILID>>")};
    for (int i = 1; i < n; ++i)
        out.append(QStringLiteral("<<F%1>>").arg(i));
    return out;
}

QByteArray manyFields(int n) {
    QByteArray header = "EMAILID";
    QByteArray row = "a@x.org";
    for (int i = 1; i < n; ++i) {
        header += ",f" + QByteArray::number(i);
        row += "," + QByteArray::number(i);
    }
    return header + "\r\n" + row + "\r\n";
}

INSTANTIATE_TEST_SUITE_P(
    Lists, MailListText,
    ::testing::Values(TextCase{"UpperCase",
                               "EMAILID,NAME\r\nx1,Ann\r\n",
                               "Total: 1",
                               "Fields: 2",
                               {"<<EMAILID>>", "<<NAME>>"},
                               false},
                      TextCase{"NoEmailField",
                               "Email,Name\r\nx1,Ann\r\nx2,Bob\r\n",
                               "Total: 2",
                               "Fields: 2",
                               {"<<EMAIL>>", "<<NAME>>"},
                               true},
                      TextCase{"LowerCase",
                               "emailid,name\r\nx1,Ann\r\n",
                               "Total: 1",
                               "Fields: 2",
                               {"<<EMAILID>>", "<<NAME>>"},
                               false},
                      // Only the ASCII letters are upper-cased in a tag.
                      TextCase{"NonAsciiName",
                               "EMAILID,pr\xc3\xa9nom\r\nx1,Ann\r\n",
                               "Total: 1",
                               "Fields: 2",
                               {"<<EMAILID>>", QString::fromUtf8("<<PR\xc3\xa9NOM>>")},
                               false},
                      // Empty CC and BCC between the values: the double quote is the
                      // quote character, so the record loads.
                      TextCase{"EmptyFields",
                               "EMAILID,NAME,CC,BCC,CITY\r\na@x.org,Ann,,,Paris\r\n",
                               "Total: 1",
                               "Fields: 5",
                               {"<<EMAILID>>", "<<NAME>>", "<<CC>>", "<<BCC>>", "<<CITY>>"},
                               false},
                      // No limit of 99 menu items.
                      TextCase{"ManyFields", manyFields(130), "Total: 1", "Fields: 130",
                               manyTags(130), false}),
    [](const auto &info) { return std::string(info.param.name); });

// A file that cannot be read opens as an empty list, with the warning.
TEST_F(MailListPage, UnreadableFileOpensAsAnEmptyList) {
    chooseType(QStringLiteral("Text;"));
    openFile(dir.filePath(QStringLiteral("gone.csv")));
    EXPECT_TRUE(errorTexts().isEmpty()) << qPrintable(errorTexts().join(u'\n'));
    EXPECT_EQ(status(0), QStringLiteral("Total: 0"));
    EXPECT_EQ(status(3), QStringLiteral("Fields: 0"));
    EXPECT_EQ(m().MergeFieldCount, 0);
    EXPECT_TRUE(m().mnuInsert->actions().isEmpty());
    // The user is told why the list is empty, before the EMAILID warning.
    const QList<BoxRequest> warnings = answers.boxesOf(BoxKind::Warning);
    ASSERT_EQ(warnings.size(), 2);
    EXPECT_TRUE(warnings[1].text.startsWith(
        QStringLiteral("The list was not read whole:\nthe file cannot be read: ")))
        << qPrintable(warnings[1].text);
    EXPECT_TRUE(status(4).startsWith(
        QStringLiteral("Status: WARNING ... List not read whole: the file cannot be read")))
        << qPrintable(status(4));
    EXPECT_TRUE(m().butSendMail->isEnabled());
}

// A quoted value over two lines is one record; an empty line with records
// after it ends the list, and the user is told where, why and how much was
// not read, in one box, and the status bar keeps it.
TEST_F(MailListPage, ListEndedEarlySaysWhereAndWhy) {
    openTextList("EMAILID,NAME,NOTE\r\na@x.org,Ann,\"two\nlines\"\r\nb@x.org,Bob,x\r\n\r\n"
                 "c@x.org,Cy,y\r\nd@x.org,Di,z\r\n");
    EXPECT_EQ(status(0), QStringLiteral("Total: 2"));
    EXPECT_EQ(m().txtTable->FieldByName(QStringLiteral("NOTE"))->AsString(),
              QStringLiteral("two\nlines"));
    const QString why =
        QStringLiteral("line 5: an empty line ends the list; 2 lines were not read after it");
    const QList<BoxRequest> warnings = answers.boxesOf(BoxKind::Warning);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0].text, QStringLiteral("The list was not read whole:\n") + why);
    EXPECT_EQ(status(4), QStringLiteral("Status: WARNING ... List not read whole: ") + why);
    // Browsing the list keeps the warning in sight.
    m().PreviewBar->setValue(2);
    EXPECT_EQ(status(4), QStringLiteral("Status: WARNING ... List not read whole: ") + why);

    // A list read whole shows no box.
    answers.boxes.clear();
    openFile(write(QStringLiteral("whole.csv"), "EMAILID\r\na@x.org\r\n"));
    EXPECT_TRUE(answers.boxesOf(BoxKind::Warning).isEmpty());
    EXPECT_EQ(status(4), QStringLiteral("Status: "));
}

// The divider and the encoding are guessed when the list opens and shown
// in two boxes; choosing another reads the list again, after its edits have
// been written back in the format they were read in.
TEST_F(MailListPage, DividerAndEncodingAreGuessedAndCanBeChanged) {
    chooseType(QStringLiteral("Text;"));
    EXPECT_FALSE(m().cboDivider->isHidden());
    EXPECT_FALSE(m().cboEncoding->isHidden());
    const QString path = write(QStringLiteral("semi.csv"),
                               "EMAILID;NAME;PRICE\r\na@x.org;\"M\xFCller, A\";1,50\r\n");
    openFile(path);
    EXPECT_EQ(m().cboDivider->currentData().toInt(), int(';'));
    EXPECT_EQ(m().cboEncoding->currentText(), QStringLiteral("Windows-1252"));
    EXPECT_EQ(status(3), QStringLiteral("Fields: 3"));
    EXPECT_EQ(m().txtTable->FieldByName(QStringLiteral("NAME"))->AsString(),
              QString::fromUtf8("M\xC3\xBCller, A"));

    m().txtTable->Edit();
    m().txtTable->FieldByName(QStringLiteral("PRICE"))
        ->SetAsString(QString::fromUtf8("\xE2\x82\xAC 2"));
    m().txtTable->Post();
    const int comma = m().cboDivider->findData(int(','));
    m().cboDivider->setCurrentIndex(comma);
    Q_EMIT m().cboDivider->activated(comma);
    EXPECT_TRUE(errorTexts().isEmpty()) << qPrintable(errorTexts().join(u'\n'));
    EXPECT_EQ(TestEnv::readFile(path),
              QByteArray("EMAILID;NAME;PRICE\r\na@x.org;M\xFCller, A;\x80 2\r\n"));
    EXPECT_EQ(status(3), QStringLiteral("Fields: 1"));
    EXPECT_EQ(menuCaptions(m().mnuInsert), QStringList{QStringLiteral("<<EMAILID;NAME;PRICE>>")});

    const int utf8 = m().cboEncoding->findText(QStringLiteral("UTF-8"));
    m().cboEncoding->setCurrentIndex(utf8);
    Q_EMIT m().cboEncoding->activated(utf8);
    const int semicolon = m().cboDivider->findData(int(';'));
    m().cboDivider->setCurrentIndex(semicolon);
    Q_EMIT m().cboDivider->activated(semicolon);
    EXPECT_EQ(status(3), QStringLiteral("Fields: 3"));
    EXPECT_FALSE(m().txtTable->CodePage1252());
    // Not UTF-8: shown as the bytes' Latin-1 letters, and the file unchanged.
    EXPECT_EQ(m().txtTable->FieldByName(QStringLiteral("NAME"))->AsString(),
              QString::fromLatin1("M\xFCller, A"));

    // A database type hides the boxes.
    chooseType(QStringLiteral("dBASE IV;"));
    EXPECT_TRUE(m().cboDivider->isHidden());
    EXPECT_TRUE(m().lblEncoding->isHidden());
}

TEST_F(MailListPage, ListWithEmptyFieldsKeepsItsValuesInPlace) {
    openTextList(
        "EMAILID,NAME,CC,BCC,CITY\r\na@x.org,Ann,,,Paris\r\nb@x.org,Bob,c@x.org,,Rome\r\n");
    TTextTable *t = m().txtTable;
    ASSERT_EQ(t->RecordCount(), 2);
    EXPECT_EQ(t->FieldByName(QStringLiteral("EMAILID"))->AsString(), QStringLiteral("a@x.org"));
    EXPECT_TRUE(t->FieldByName(QStringLiteral("CC"))->IsNull());
    EXPECT_EQ(t->FieldByName(QStringLiteral("CITY"))->AsString(), QStringLiteral("Paris"));
    t->Next();
    EXPECT_EQ(t->FieldByName(QStringLiteral("CC"))->AsString(), QStringLiteral("c@x.org"));
    EXPECT_EQ(t->FieldByName(QStringLiteral("CITY"))->AsString(), QStringLiteral("Rome"));
}

TEST_F(MailListPage, SecondListReplacesTheMenu) {
    openTextList("EMAILID,NAME\r\nx1,Ann\r\n", QStringLiteral("a.csv"));
    openFile(write(QStringLiteral("b.csv"), "EMAILID,CITY,ZIP\r\nx1,Oslo,1\r\nx2,Rome,2\r\n"));
    EXPECT_EQ(menuCaptions(m().mnuInsert), (QStringList{"<<EMAILID>>", "<<CITY>>", "<<ZIP>>"}));
    EXPECT_EQ(status(0), QStringLiteral("Total: 2"));
    EXPECT_EQ(status(3), QStringLiteral("Fields: 3"));
    // Choosing an item runs the message editor's handler, guarded.
    m().mnuInsert->actions().first()->trigger();
    EXPECT_TRUE(errorTexts().isEmpty());
}

// A header naming a field twice fails the open with the dataset's error;
// the handler ends there, and the status bar no longer shows the list
// before it.
TEST_F(MailListPage, DuplicateFieldNameShowsTheErrorAndStopsLoading) {
    openTextList("EMAILID,NAME\r\nx1,Ann\r\n", QStringLiteral("a.csv"));
    m().butSendMail->setEnabled(false);
    openFile(write(QStringLiteral("b.csv"), "EMAILID,Name,NAME\r\nx1,Ann,Bob\r\n"));
    ASSERT_EQ(errorTexts().size(), 1);
    EXPECT_TRUE(errorTexts()[0].contains(QStringLiteral("Duplicate field name")))
        << qPrintable(errorTexts()[0]);
    EXPECT_EQ(status(4), QStringLiteral("Status:"));
    EXPECT_EQ(status(3), QStringLiteral("Fields: "));
    EXPECT_EQ(status(0), QStringLiteral("Total:"));
    EXPECT_EQ(menuCaptions(m().mnuInsert), (QStringList{"<<EMAILID>>", "<<NAME>>"}));
    EXPECT_FALSE(m().txtTable->Active());
    EXPECT_FALSE(m().butSendMail->isEnabled());
}

// Another list type, or the open dialog cancelled, closes the list: the
// status bar no longer counts it.
TEST_F(MailListPage, AClosedListLeavesNoCountsBehind) {
    openTextList("EMAILID,NAME\r\nx1,Ann\r\n");
    EXPECT_EQ(status(0), QStringLiteral("Total: 1"));
    chooseType(QStringLiteral("SQLite;"));
    EXPECT_EQ(status(0), QStringLiteral("Total:"));
    EXPECT_EQ(status(3), QStringLiteral("Fields: "));

    openTextList("EMAILID,NAME\r\nx1,Ann\r\nx2,Bob\r\n");
    EXPECT_EQ(status(0), QStringLiteral("Total: 2"));
    m().butFormatOpen->click(); // no answer: the dialog is cancelled
    EXPECT_EQ(status(0), QStringLiteral("Total:"));
    EXPECT_EQ(status(1), QStringLiteral("Active:"));
    EXPECT_EQ(status(4), QStringLiteral("Status:"));
}

// The project open runs the filter button while a text list is chosen: the
// button toggles, the database table fails on its missing name, and the
// text list stays open and shown.
TEST_F(MailListPage, FilterClickWithATextListKeepsTheTextList) {
    openTextList("EMAILID,NAME\r\nx1,Ann\r\nx2,Bob\r\n");
    const int opensBefore = tableOpens;
    runGuarded([this] { m().butFilterClick(); });
    ASSERT_EQ(errorTexts().size(), 1);
    EXPECT_EQ(errorTexts()[0], QStringLiteral("Missing TableName property"));
    EXPECT_EQ(m().butFilter->text(), QStringLiteral("Stop"));
    EXPECT_EQ(tableOpens, opensBefore + 1);
    EXPECT_TRUE(m().txtTable->Active());
    EXPECT_EQ(m().DBGrid->dataSet(), m().txtTable);
    EXPECT_EQ(m().OpenList(), m().txtTable);
    EXPECT_EQ(status(0), QStringLiteral("Total: 2"));
    EXPECT_EQ(status(4), QStringLiteral("Status:"));
    EXPECT_EQ(menuCaptions(m().mnuInsert).size(), 2);
}

// ---------------------------------------------------------------- databases

// A file that is not a database of its type: the error box, the table box
// stays disabled and Send Mail is not enabled by that click.
TEST_F(MailListPage, DatabaseThatCannotBeOpenedLeavesTheTableBoxDisabled) {
    chooseType(QStringLiteral("Excel 8.0;"));
    openFile(write(QStringLiteral("book.xls"), "this is not a workbook"));
    EXPECT_EQ(errorTexts().size(), 1);
    EXPECT_FALSE(m().cboTableName->isEnabled());
    EXPECT_FALSE(m().butSendMail->isEnabled());
    EXPECT_FALSE(m().DAODatabase1->Connected());
}

// A workbook lists its sheets in order and opens one with its values as
// the cells show them.
TEST_F(MailListPage, WorkbookListsItsSheetsAndOpensOne) {
    chooseType(QStringLiteral("Excel 12.0 Xml;"));
    openFile(TestEnv::testDataDir() + QStringLiteral("/workbooks/people.xlsx"));
    EXPECT_TRUE(errorTexts().isEmpty()) << qPrintable(errorTexts().join(u'\n'));
    QStringList sheets;
    for (int i = 0; i < m().cboTableName->count(); ++i)
        sheets.append(m().cboTableName->itemText(i));
    EXPECT_EQ(sheets, (QStringList{"Contacts", "Hidden one", "Empty", "Grüße 2024"}));
    chooseTable(QStringLiteral("Contacts"));
    EXPECT_TRUE(errorTexts().isEmpty()) << qPrintable(errorTexts().join(u'\n'));
    EXPECT_EQ(status(0), QStringLiteral("Total: 2"));
    EXPECT_EQ(status(3), QStringLiteral("Fields: 10"));
    EXPECT_EQ(m().Table->FieldByName(QStringLiteral("Amount"))->AsString(),
              QStringLiteral("1,234.50"));
    EXPECT_EQ(m().Table->FieldByName(QStringLiteral("F9"))->AsString(), QStringLiteral("x"));
}

TEST_F(MailListPage, SqliteFillsTheTableBoxAndOpensTheChosenTable) {
    openSqlite();
    const QString file = dir.filePath(QStringLiteral("people.sqlite"));
    EXPECT_EQ(m().dbMailListFile->text(), file);
    EXPECT_EQ(m().Table->DatabaseName(), file);
    EXPECT_EQ(m().Table->DatabaseConnect(), QStringLiteral("SQLite;"));
    EXPECT_FALSE(m().DAODatabase1->Connected());
    EXPECT_TRUE(m().cboTableName->isEnabled());
    QStringList tables;
    for (int i = 0; i < m().cboTableName->count(); ++i)
        tables.append(m().cboTableName->itemText(i));
    tables.sort();
    EXPECT_EQ(tables, (QStringList{"notes", "people"}));
    EXPECT_TRUE(m().cboTableName->currentText().isEmpty());
    EXPECT_EQ(tableOpens, 0); // no table until one is chosen
    EXPECT_TRUE(m().butSendMail->isEnabled());

    chooseTable(QStringLiteral("people"));
    EXPECT_TRUE(errorTexts().isEmpty()) << qPrintable(errorTexts().join(u'\n'));
    EXPECT_TRUE(m().Table->Active());
    EXPECT_EQ(m().OpenList(), m().Table);
    EXPECT_EQ(status(0), QStringLiteral("Total: 3"));
    EXPECT_EQ(status(3), QStringLiteral("Fields: 3"));
    EXPECT_EQ(status(1), QStringLiteral("Active: Top")); // the slider is back at the top
    EXPECT_EQ(m().lblRec->text(), QStringLiteral("Rec: Top of 3"));
    EXPECT_EQ(status(4), QStringLiteral("Status: "));
    EXPECT_EQ(m().MergeFieldCount, 3);
    EXPECT_EQ(menuCaptions(m().mnuInsert), (QStringList{"<<EMAILID>>", "<<NAME>>", "<<CITY>>"}));
    EXPECT_EQ(m().DBGrid->dataSet(), m().Table);
    EXPECT_EQ(m().DBNavigator->dataSet(), m().Table);
    EXPECT_FALSE(m().DBGrid->readOnly());
    EXPECT_TRUE(m().DBNavigator->button(TDBNavigator::nbInsert)->isEnabled());
    EXPECT_EQ(m().PreviewBar->maximum(), 3);

    // A second table replaces the menu.
    chooseTable(QStringLiteral("notes"));
    EXPECT_EQ(menuCaptions(m().mnuInsert), QStringList{"<<TITLE>>"});
    EXPECT_EQ(answers.boxesOf(BoxKind::Warning).size(), 1);
}

// An edit made in the grid of a SQLite list reaches the file.
TEST_F(MailListPage, SqliteEditsInTheGridAreSaved) {
    openSqlite();
    chooseTable(QStringLiteral("people"));
    ASSERT_TRUE(m().Table->Active());
    TDataSetModel *model = m().DBGrid->dataSetModel();
    ASSERT_TRUE(model->setData(model->index(1, 1), QStringLiteral("Bobby"), Qt::EditRole));
    chooseType(QStringLiteral("Text;")); // closes the table, posting the edit
    EXPECT_TRUE(errorTexts().isEmpty()) << qPrintable(errorTexts().join(u'\n'));
    QString name;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(dir.filePath(QStringLiteral("people.sqlite")));
        ASSERT_TRUE(db.open());
        QSqlQuery q(QStringLiteral("SELECT NAME FROM people WHERE EMAILID = 'b@x.org'"), db);
        if (q.next())
            name = q.value(0).toString();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    EXPECT_EQ(name, QStringLiteral("Bobby"));
}

// Go applies the filter and reopens; Stop empties it and reopens; a
// condition the engine rejects ends the handler with the state kept.
TEST_F(MailListPage, FilterGoAndStopReopenTheTable) {
    openSqlite();
    chooseTable(QStringLiteral("people"));
    m().txtFilter->setText(QStringLiteral("CITY = 'Paris'"));
    m().butFilter->click();
    EXPECT_TRUE(errorTexts().isEmpty()) << qPrintable(errorTexts().join(u'\n'));
    EXPECT_EQ(m().butFilter->text(), QStringLiteral("Stop"));
    EXPECT_FALSE(m().txtFilter->isEnabled());
    EXPECT_TRUE(m().Table->Filtered());
    EXPECT_EQ(status(0), QStringLiteral("Total: 1"));

    m().butFilter->click();
    EXPECT_EQ(m().butFilter->text(), QStringLiteral("Go"));
    EXPECT_TRUE(m().txtFilter->text().isEmpty());
    EXPECT_TRUE(m().txtFilter->isEnabled());
    EXPECT_FALSE(m().Table->Filtered());
    EXPECT_EQ(status(0), QStringLiteral("Total: 3"));

    // Go with an empty box opens the table unfiltered.
    m().butFilter->click();
    EXPECT_EQ(m().butFilter->text(), QStringLiteral("Stop"));
    EXPECT_EQ(status(0), QStringLiteral("Total: 3"));
    m().butFilter->click();

    // The filter stays on across a table choice.
    m().txtFilter->setText(QStringLiteral("CITY <> 'Paris'"));
    m().butFilter->click();
    chooseTable(QStringLiteral("people"));
    EXPECT_EQ(status(0), QStringLiteral("Total: 2"));
    m().butFilter->click();

    // A condition the engine rejects: the error names the filter, the load
    // ends with no counts of a list that is not open, and the filter stays
    // in its box, editable, for Go to try again.
    m().txtFilter->setText(QStringLiteral("NOSUCHFIELD = 1"));
    m().butFilter->click();
    ASSERT_EQ(errorTexts().size(), 1);
    EXPECT_TRUE(errorTexts()[0].startsWith(
        QStringLiteral("The filter \"NOSUCHFIELD = 1\" cannot be used: ")))
        << errorTexts()[0].toStdString();
    EXPECT_EQ(status(4), QStringLiteral("Status:"));
    EXPECT_EQ(status(0), QStringLiteral("Total:"));
    EXPECT_EQ(status(3), QStringLiteral("Fields: "));
    EXPECT_FALSE(m().DataSource->Enabled());
    EXPECT_EQ(m().butFilter->text(), QStringLiteral("Go"));
    EXPECT_TRUE(m().txtFilter->isEnabled());
    EXPECT_EQ(m().txtFilter->text(), QStringLiteral("NOSUCHFIELD = 1"));
    m().txtFilter->setText(QStringLiteral("CITY = 'Paris'"));
    m().butFilter->click();
    EXPECT_EQ(errorTexts().size(), 1);
    EXPECT_EQ(status(0), QStringLiteral("Total: 1"));
    EXPECT_EQ(m().butFilter->text(), QStringLiteral("Stop"));
}

// A typed name opens only when the typing ends, once; partial names are
// never tried.
TEST_F(MailListPage, TypedTableNameOpensWhenTheTypingEnds) {
    openSqlite();
    m().activateWindow();
    QLineEdit *edit = m().cboTableName->lineEdit();
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("peopl"));
    EXPECT_EQ(tableOpens, 0);
    EXPECT_TRUE(answers.boxes.isEmpty());
    QTest::keyClicks(edit, QStringLiteral("e"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(tableOpens, 1);
    EXPECT_TRUE(errorTexts().isEmpty()) << qPrintable(errorTexts().join(u'\n'));
    EXPECT_EQ(m().Table->TableName(), QStringLiteral("people"));
    EXPECT_EQ(status(0), QStringLiteral("Total: 3"));
    // The focus leaving without a change opens nothing again.
    m().txtFilter->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(tableOpens, 1);

    // A name that does not exist: one error when the typing ends.
    const int before = tableOpens;
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("nosuch"));
    EXPECT_EQ(tableOpens, before);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(tableOpens, before + 1);
    EXPECT_EQ(errorTexts().size(), 1);
    // The load failed: no counts of a table that is not open.
    EXPECT_EQ(status(4), QStringLiteral("Status:"));
    EXPECT_EQ(status(0), QStringLiteral("Total:"));

    // Typing ended by the focus leaving opens the typed name, once.
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("notes"));
    EXPECT_EQ(tableOpens, before + 1);
    m().txtFilter->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(tableOpens, before + 2);
    EXPECT_EQ(m().Table->TableName(), QStringLiteral("notes"));
    EXPECT_EQ(status(0), QStringLiteral("Total: 1"));
    edit->setFocus();
    m().txtFilter->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(tableOpens, before + 2);
}

// A legacy file cannot be written back: its grid is read-only and the
// status bar says so.
TEST_F(MailListPage, LegacyTableIsReadOnlyAndSaysSo) {
    write(QStringLiteral("people.dbf"),
          dbaseTable({{"EMAILID", 20}, {"NAME", 10}}, {{"a@x.org", "Ann"}, {"b@x.org", "Bob"}}));
    chooseType(QStringLiteral("dBASE III;"));
    openFile(dir.filePath(QStringLiteral("people.dbf")));
    ASSERT_TRUE(errorTexts().isEmpty()) << qPrintable(errorTexts().join(u'\n'));
    EXPECT_EQ(m().dbMailListFile->text(), dir.path());
    EXPECT_EQ(m().Table->DatabaseName(), dir.path());
    EXPECT_EQ(m().Table->DatabaseConnect(), QStringLiteral("dBASE III;"));
    chooseTable(QStringLiteral("people"));
    ASSERT_TRUE(errorTexts().isEmpty()) << qPrintable(errorTexts().join(u'\n'));
    EXPECT_EQ(status(0), QStringLiteral("Total: 2"));
    EXPECT_TRUE(m().Table->ReadOnly());
    EXPECT_TRUE(m().DBGrid->readOnly());
    EXPECT_EQ(m().DBGrid->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_FALSE(m().DBNavigator->button(TDBNavigator::nbInsert)->isEnabled());
    EXPECT_FALSE(m().DBNavigator->button(TDBNavigator::nbDelete)->isEnabled());
    EXPECT_TRUE(m().DBNavigator->button(TDBNavigator::nbNext)->isEnabled());
    EXPECT_EQ(status(4),
              QStringLiteral("Status: Read-only list (edits cannot be saved to this file type)"));

    // A text list afterwards is editable again.
    openTextList("EMAILID\r\nx\r\n");
    EXPECT_FALSE(m().DBGrid->readOnly());
}

// The real dBASE sample: the folder is the database, its tables are the
// files' base names.
TEST_F(MailListPage, DbaseSampleListsTheFolderTables) {
    const QString folder = TestEnv::testDataDir() + QStringLiteral("/dbf/dbfread");
    chooseType(QStringLiteral("dBASE IV;"));
    openFile(folder + QStringLiteral("/people.dbf"));
    ASSERT_TRUE(errorTexts().isEmpty()) << qPrintable(errorTexts().join(u'\n'));
    EXPECT_EQ(m().dbMailListFile->text(), folder);
    EXPECT_GE(m().cboTableName->findText(QStringLiteral("people"), Qt::MatchFixedString), 0);
    chooseTable(m().cboTableName->itemText(
        m().cboTableName->findText(QStringLiteral("people"), Qt::MatchFixedString)));
    EXPECT_EQ(status(0), QStringLiteral("Total: 2"));
    EXPECT_EQ(menuCaptions(m().mnuInsert), (QStringList{"<<NAME>>", "<<BIRTHDATE>>"}));
    EXPECT_EQ(status(4), QStringLiteral("Status: WARNING ... No Field Name: EMAILID"));
}

} // namespace
