// Save Project and Open Project driven offscreen through the dialog seam.
#include "AppFixture.h"

#include "base/Exceptions.h"
#include "maillist/TextTable.h"
#include "maillist/database/DaoDatabase.h"
#include "maillist/database/DatabaseTypes.h"
#include "sendrun/ProjectCampaign.h"
#include "sendrun/ProjectFile.h"
#include "sendrun/SendEngine.h"
#include "utils/TestEnv.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTextEdit>

namespace {

// A SQLite database at `path` made by the given statements.
::testing::AssertionResult MakeSqlite(const QString &path,
                                      std::initializer_list<const char *> statements) {
    // The connection name is built from the path, so each database gets its own named connection
    // and never replaces the default one or one made for another file.
    const QString name = QStringLiteral("make-") + path;
    bool ok = true;
    QString failed;
    {
        QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        c.setDatabaseName(path);
        // When the open fails, ok is already false, so no statement runs and the failure message
        // names the path with an empty statement.
        ok = c.open();
        QSqlQuery q(c);
        for (const char *sql : statements)
            if (ok && !q.exec(QLatin1StringView(sql))) {
                ok = false;
                failed = QLatin1StringView(sql);
            }
        c.close();
    }
    QSqlDatabase::removeDatabase(name);
    // An AssertionResult rather than a bool lets ASSERT_TRUE print the path and the failing
    // statement next to the test line.
    if (ok)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "cannot make " << qPrintable(path) << ": " << qPrintable(failed);
}

// Each test here starts the application in SetUp, so every test begins with a window already open.
class ProjectCommands : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        start();
    }

    // EXPECT rather than ASSERT lets a helper that returns a value report a failed write and still
    // hand back the path.
    QString write(const QString &name, const QByteArray &data) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(TestEnv::writeFile(path, data));
        return path;
    }

    // Two records, so a list opened from this file shows "Total: 2" in the first status panel.
    QString textList() {
        return write(QStringLiteral("people.csv"),
                     "EMAILID,NAME,CITY\r\nann@x.org,Ann,Paris\r\nbob@x.org,Bob,Rome\r\n");
    }
    // The template is four lines: the "Subject:" marker, the subject, the "Message:" marker, then
    // the body.
    QString templateFile() {
        return write(QStringLiteral("letter.pmg"),
                     "Subject:\r\nHello <<NAME>>\r\nMessage:\r\nDear <<NAME>>,\r\n");
    }

    void chooseType(const QString &item) {
        const int index = DatabaseTypes::indexOf(item);
        m().cboDBType->setCurrentIndex(index);
        // setCurrentIndex alone does not emit activated, which Qt only emits for a user's choice;
        // emitting it here runs the page's handler as a real pick would.
        Q_EMIT m().cboDBType->activated(index);
    }

    // Fills every control a project keeps, on a text list.
    void fillTextProject() {
        chooseType(QStringLiteral("Text;"));
        // Each queued answer is taken by the next file dialog that opens, so pushes must follow
        // the order in which the clicks open dialogs.
        answers.fileAnswers.push_back({textList()});
        m().butFormatOpenClick();
        answers.fileAnswers.push_back({templateFile()});
        m().butMessageBrowseClick();
        m().txtAttachment->setText(dir.filePath(QStringLiteral("<<CITY>>.pdf")));
        m().txtServerName->setText(QStringLiteral("127.0.0.1"));
        m().txtServerPort->setText(QStringLiteral("2525"));
        // A name with accented letters checks that the project file keeps text beyond ASCII when
        // saved and read back.
        m().txtReplyName->setText(QStringLiteral("Zoë Ménard"));
        m().txtReplyAddress->setText(QStringLiteral("zoe@x.org"));
        m().chkReturnReceipt->setChecked(true);
    }

    // The check box becomes a word so that a whole snapshot compares as one QStringList and a
    // failure prints every control.
    QStringList controls() {
        return {QString::number(m().cboDBType->currentIndex()),
                m().dbMailListFile->text(),
                m().cboTableName->currentText(),
                m().txtFilter->text(),
                m().txtMessageFile->text(),
                m().txtAttachment->text(),
                m().txtServerName->text(),
                m().txtServerPort->text(),
                m().txtReplyName->text(),
                m().txtReplyAddress->text(),
                m().chkReturnReceipt->isChecked() ? QStringLiteral("checked")
                                                  : QStringLiteral("unchecked")};
    }

    QString saveProject() {
        const QString path = dir.filePath(QStringLiteral("mailing.pmj"));
        // The path is queued before the click because the save dialog reads its answer while the
        // click runs; the path returns even when nothing was written.
        answers.fileAnswers.push_back({path});
        m().butSaveProjectClick();
        return path;
    }

    // Open Project: the project, then the list and template dialogs answered
    // with what they are preset to.
    void openProject(const QString &path) {
        answers.fileAnswers.push_back({path});
        m().butOpenProject->click();
    }
};

TEST_F(ProjectCommands, SaveAndReopenRestoreEveryControlAndReopenTheListAndTemplate) {
    fillTextProject();
    const QStringList before = controls();
    const QString project = saveProject();
    ASSERT_TRUE(QFileInfo::exists(project));
    // Besides the index, the project stores the type as its text, and that text is what is read
    // back here.
    EXPECT_EQ(ProjectFile::read(project).dbTypeText, QStringLiteral("Text;"));

    restart();
    // Message boxes from the first run are cleared, so errorTexts reports only what this open
    // shows.
    answers.boxes.clear();
    // The list and template dialogs come preset to the project's files.
    answers.fileAnswers.push_back({project});
    answers.fileAnswers.push_back({dir.filePath(QStringLiteral("people.csv"))});
    answers.fileAnswers.push_back({dir.filePath(QStringLiteral("letter.pmg"))});
    // The dialog log grows by one per dialog; with the count taken here, +0 is the project dialog,
    // +1 the list and +2 the template.
    const qsizetype dialogsBefore = answers.fileDialogs.size();
    m().butOpenProjectClick();
    EXPECT_TRUE(errorTexts().isEmpty()) << qPrintable(errorTexts().join(u'\n'));
    EXPECT_EQ(controls(), before);
    ASSERT_EQ(answers.fileDialogs.size(), dialogsBefore + 3);
    EXPECT_EQ(answers.fileDialogs[dialogsBefore + 1].directory,
              dir.filePath(QStringLiteral("people.csv")));
    EXPECT_EQ(answers.fileDialogs[dialogsBefore + 2].directory,
              dir.filePath(QStringLiteral("letter.pmg")));
    // The text list is open, the filter step skipped for it, the template read.
    EXPECT_TRUE(m().txtTable->Active());
    EXPECT_EQ(m().statusPanel(0), QStringLiteral("Total: 2"));
    // "Go" on the filter button shows no filter was applied, since a text list skips the filter
    // step.
    EXPECT_EQ(m().butFilter->text(), QStringLiteral("Go"));
    EXPECT_EQ(m().txtSubject->text(), QStringLiteral("Hello <<NAME>>"));
    // The saved port text "2525" reaches the mail component as its default port, not just the line
    // edit.
    EXPECT_EQ(m().msSMTP->DefaultPort(), 2525);
}

TEST_F(ProjectCommands, ReturnReceiptOnlyForTrueAndCancelsChangeNothing) {
    fillTextProject();
    m().chkReturnReceipt->setChecked(false);
    const QString project = saveProject();
    QStringList lines = ProjectFile::toLines(ProjectFile::read(project));
    EXPECT_EQ(lines[12], QStringLiteral("False"));

    // Cancelled dialogs.
    const QStringList before = controls();
    // No answers are queued, so both dialogs come back cancelled and neither may touch any
    // control.
    m().butSaveProjectClick();
    m().butOpenProjectClick();
    EXPECT_EQ(controls(), before);

    // Lower case "true" is not the exact "True" the reader accepts, so opening this file leaves
    // the box unchecked although it was checked just before.
    lines[12] = QStringLiteral("true");
    lines[6].clear(); // no template: no template dialog
    ProjectFile::write(project, ProjectFile::fromLines(lines));
    m().chkReturnReceipt->setChecked(true);
    answers.fileAnswers.push_back({project});
    answers.fileAnswers.push_back({dir.filePath(QStringLiteral("people.csv"))});
    const qsizetype dialogsBefore = answers.fileDialogs.size();
    m().butOpenProjectClick();
    EXPECT_FALSE(m().chkReturnReceipt->isChecked());
    EXPECT_EQ(answers.fileDialogs.size(), dialogsBefore + 2);
}

TEST_F(ProjectCommands, BadTypeIndexRestoresNothingAndBadPortGoesOn) {
    const QString project = dir.filePath(QStringLiteral("bad.pmj"));
    TProjectInfo p;
    // A type index that is not an integer stops the open before any control is restored, and the
    // only error is the parse message.
    p.dbTypeIndex = QStringLiteral("x3");
    p.server = QStringLiteral("mail.x.org");
    ProjectFile::write(project, p);
    const QStringList before = controls();
    openProject(project);
    EXPECT_EQ(errorTexts(), QStringList{QStringLiteral("'x3' is not a valid integer value")});
    EXPECT_EQ(controls(), before);

    answers.boxes.clear();
    p.dbTypeIndex = QString::number(DatabaseTypes::TextIndex);
    p.listFile = textList();
    // A bad port is reported but does not stop the open: the fields after it, such as the reply
    // name, are still restored.
    p.port = QStringLiteral("25x");
    p.replyName = QStringLiteral("After the port");
    ProjectFile::write(project, p);
    const int port = m().msSMTP->DefaultPort();
    answers.fileAnswers.push_back({project});
    answers.fileAnswers.push_back({p.listFile});
    m().butOpenProject->click();
    EXPECT_EQ(errorTexts(), QStringList{QStringLiteral("'25x' is not a valid integer value")});
    // The port that was in force before the open stays, because the bad text is never applied.
    EXPECT_EQ(m().msSMTP->DefaultPort(), port);
    EXPECT_EQ(m().txtReplyName->text(), QStringLiteral("After the port"));
}

TEST_F(ProjectCommands, RelativeAndWindowsPathsAreFoundBesideTheProject) {
    textList();
    templateFile();
    // A project saved elsewhere: the list is a Windows absolute path and the attachment uses
    // backslashes; the file names alone must be found beside the project.
    const QString project = write(QStringLiteral("moved.pmj"),
                                  "[Posmeran Project Info]\r\nText;\r\n19\r\n"
                                  "C:\\Mailings\\people.csv\r\n\r\n\r\nletter.pmg\r\n"
                                  "att\\<<CITY>>.pdf\r\nmail.x.org\r\n25\r\n\r\n\r\nFalse\r\n"
                                  "att\\<<CITY>>.pdf\r\n");
    answers.fileAnswers.push_back({project});
    answers.fileAnswers.push_back({dir.filePath(QStringLiteral("people.csv"))});
    answers.fileAnswers.push_back({dir.filePath(QStringLiteral("letter.pmg"))});
    const qsizetype dialogsBefore = answers.fileDialogs.size();
    m().butOpenProjectClick();
    EXPECT_TRUE(errorTexts().isEmpty()) << qPrintable(errorTexts().join(u'\n'));
    // The list and template dialogs open at the files in the project's own folder, not at the
    // stored Windows paths.
    EXPECT_EQ(answers.fileDialogs[dialogsBefore + 1].directory,
              dir.filePath(QStringLiteral("people.csv")));
    EXPECT_EQ(answers.fileDialogs[dialogsBefore + 2].directory,
              dir.filePath(QStringLiteral("letter.pmg")));
    EXPECT_EQ(m().statusPanel(0), QStringLiteral("Total: 2"));
}

// A saved project names the files in its folder relative to it, so the
// folder can move; a file elsewhere stays absolute. A list or template
// missing at the new place is named before any dialog opens.
TEST_F(ProjectCommands, ProjectsTravelWithTheirFolder) {
    // A second temporary folder holds a file outside the project folder, which must stay absolute
    // when saved.
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(QStringLiteral("terms.pdf"));
    ASSERT_TRUE(TestEnv::writeFile(outside, "%PDF"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("tpl")));
    chooseType(QStringLiteral("Text;"));
    answers.fileAnswers.push_back({textList()});
    m().butFormatOpenClick();
    answers.fileAnswers.push_back({write(QStringLiteral("tpl/letter.pmg"),
                                         "Subject:\r\nHi <<NAME>>\r\nMessage:\r\nDear\r\n")});
    m().butMessageBrowseClick();
    // Three attachment paths joined by ';' with and without spaces: one in the project folder, one
    // outside it, one already relative.
    m().txtAttachment->setText(dir.filePath(QStringLiteral("<<CITY>>.pdf")) +
                               QStringLiteral(" ; ") + outside + QStringLiteral(";tpl/x.pdf"));
    const QString project = saveProject();
    const QStringList lines = ProjectFile::toLines(ProjectFile::read(project));
    EXPECT_EQ(lines[3], QStringLiteral("people.csv"));
    EXPECT_EQ(lines[6], QStringLiteral("tpl/letter.pmg"));
    // The attachment inside the folder is saved as "./<<CITY>>.pdf", the outside one unchanged,
    // and the separators as they were typed.
    EXPECT_EQ(lines[7],
              QStringLiteral("./<<CITY>>.pdf ; ") + outside + QStringLiteral(";tpl/x.pdf"));
    EXPECT_EQ(lines[13], lines[7]);

    // The folder moved: everything is found at its new place.
    QTemporaryDir moved;
    ASSERT_TRUE(QDir(moved.path()).mkdir(QStringLiteral("tpl")));
    // Only the project, list and template move; the outside file stays where it was, so its
    // absolute path must still resolve.
    for (const char *name : {"mailing.pmj", "people.csv", "tpl/letter.pmg"})
        ASSERT_TRUE(QFile::copy(dir.filePath(QLatin1StringView(name)),
                                moved.filePath(QLatin1StringView(name))));
    restart();
    answers.boxes.clear();
    answers.fileAnswers.push_back({moved.filePath(QStringLiteral("mailing.pmj"))});
    answers.fileAnswers.push_back({moved.filePath(QStringLiteral("people.csv"))});
    answers.fileAnswers.push_back({moved.filePath(QStringLiteral("tpl/letter.pmg"))});
    m().butOpenProjectClick();
    EXPECT_TRUE(errorTexts().isEmpty()) << qPrintable(errorTexts().join(u'\n'));
    EXPECT_EQ(m().dbMailListFile->text(), moved.filePath(QStringLiteral("people.csv")));
    EXPECT_EQ(m().txtMessageFile->text(), moved.filePath(QStringLiteral("tpl/letter.pmg")));
    // Each relative part resolves against the new folder while the outside path and the separators
    // come back untouched.
    EXPECT_EQ(m().txtAttachment->text(), moved.filePath(QStringLiteral("<<CITY>>.pdf")) +
                                             QStringLiteral(" ; ") + outside + u';' +
                                             moved.filePath(QStringLiteral("tpl/x.pdf")));
    EXPECT_EQ(m().statusPanel(0), QStringLiteral("Total: 2"));

    // Without its list, or its template, the open stops at once and says so.
    for (const char *gone : {"people.csv", "tpl/letter.pmg"}) {
        // Each file in turn is hidden by renaming it and is restored after the check, so the next
        // pass starts with all files present.
        ASSERT_TRUE(QFile::rename(moved.filePath(QLatin1StringView(gone)),
                                  moved.filePath(QStringLiteral("kept"))));
        answers.boxes.clear();
        answers.fileAnswers.push_back({moved.filePath(QStringLiteral("mailing.pmj"))});
        const qsizetype dialogsBefore = answers.fileDialogs.size();
        m().butOpenProject->click();
        // One dialog, the project's own: the missing file is reported before the list or template
        // dialog opens.
        EXPECT_EQ(answers.fileDialogs.size(), dialogsBefore + 1) << gone;
        // The message opens with a label chosen by which file is gone, then gives that file's full
        // path at the new place.
        const QString what = QLatin1StringView(gone) == QLatin1StringView("people.csv")
                                 ? QStringLiteral("The mailing list ")
                                 : QStringLiteral("The message template ");
        EXPECT_EQ(errorTexts(), QStringList{what + moved.filePath(QLatin1StringView(gone)) +
                                            QStringLiteral(" was not found")});
        ASSERT_TRUE(QFile::rename(moved.filePath(QStringLiteral("kept")),
                                  moved.filePath(QLatin1StringView(gone))));
    }
}

TEST_F(ProjectCommands, SqliteTableWithFilterReopensFiltered) {
    const QString db = dir.filePath(QStringLiteral("club.sqlite"));
    ASSERT_TRUE(MakeSqlite(db, {"CREATE TABLE members (EMAILID TEXT, NAME TEXT, AGE INTEGER)",
                                "INSERT INTO members VALUES ('a@x.org', 'Ann', 30)",
                                "INSERT INTO members VALUES ('b@x.org', 'Bob', 50)",
                                "INSERT INTO members VALUES ('c@x.org', 'Cy', 70)"}));

    chooseType(QStringLiteral("SQLite;"));
    answers.fileAnswers.push_back({db});
    m().butFormatOpenClick();
    m().cboTableName->setCurrentText(QStringLiteral("members"));
    m().txtFilter->setText(QStringLiteral("AGE > 40"));
    // Applying "AGE > 40" keeps Bob (50) and Cy (70), two of three rows, hence "Total: 2".
    m().butFilterClick();
    ASSERT_EQ(m().statusPanel(0), QStringLiteral("Total: 2"));
    const QStringList before = controls();
    const QString project = saveProject();

    // A later project left the filter on: reopening still applies this one.
    restart();
    chooseType(QStringLiteral("SQLite;"));
    answers.fileAnswers.push_back({db});
    m().butFormatOpenClick();
    m().cboTableName->setCurrentText(QStringLiteral("members"));
    // This later filter keeps only Cy, and "Stop" on the button shows it is still applied when the
    // project is opened over it.
    m().txtFilter->setText(QStringLiteral("AGE > 60"));
    m().butFilterClick();
    ASSERT_EQ(m().butFilter->text(), QStringLiteral("Stop"));
    answers.boxes.clear();
    answers.fileAnswers.push_back({project});
    answers.fileAnswers.push_back({db});
    m().butOpenProjectClick();
    EXPECT_TRUE(errorTexts().isEmpty()) << qPrintable(errorTexts().join(u'\n'));
    EXPECT_EQ(controls(), before);
    EXPECT_EQ(m().butFilter->text(), QStringLiteral("Stop"));
    // Two records again means the project's own "AGE > 40" replaced the live "AGE > 60", which
    // would give one.
    EXPECT_EQ(m().statusPanel(0), QStringLiteral("Total: 2"));
    // For a database type, OpenList hands back the table rather than the text list.
    EXPECT_EQ(m().OpenList(), m().Table);
}

// posmeran-cli run opens a project without the window: the same list,
// read with the divider and encoding the page detects (or the table with
// its filter), the same template, the same merged records and the same
// campaign named in the journal, so a campaign begun in one goes on in
// the other.
TEST_F(ProjectCommands, TheCommandLineOpensAProjectAsTheWindowDoes) {
    const QString db = dir.filePath(QStringLiteral("club.sqlite"));
    ASSERT_TRUE(MakeSqlite(db, {"CREATE TABLE members (EMAILID TEXT, NAME TEXT, AGE INTEGER)",
                                "INSERT INTO members VALUES ('a@x.org', 'Ann', 30)",
                                "INSERT INTO members VALUES ('b@x.org', 'Bob', 50)"}));
    // Semicolons and Windows-1252, as a spreadsheet in Europe saves them.
    write(QStringLiteral("people.csv"), "EMAILID;NAME;CITY\r\nann@x.org;Zo\xEB;Paris\r\n"
                                        "\"bob@x.org\";\"M\xE9nard; Bob\";Rome\r\n");
    templateFile();
    // The lambda builds a whole project file; only type, index, list, table and filter vary, and
    // the rest (template, attachment, server, port, reply, receipt) is shared.
    const auto projectLines = [](const char *type, int index, const char *list, const char *table,
                                 const char *filter) -> QByteArray {
        return QByteArray("[Posmeran Project Info]\r\n") + type + "\r\n" +
               QByteArray::number(index) + "\r\n" + list + "\r\n" + table + "\r\n" + filter +
               "\r\nletter.pmg\r\n<<CITY>>.pdf\r\n127.0.0.1\r\n2525\r\nMe\r\n"
               "me@x.org\r\nTrue\r\n<<NAME>>.pdf\r\n";
    };
    // records is the count each side must merge: both text rows, and of Ann (30) and Bob (50) only
    // Bob passes "AGE > 40".
    const struct {
        const char *name;
        QByteArray project;
        int records;
    } cases[] = {
        {"text", projectLines("Text;", DatabaseTypes::TextIndex, "people.csv", "", ""), 2},
        {"sqlite",
         projectLines("SQLite;", DatabaseTypes::SQLiteIndex, "club.sqlite", "members", "AGE > 40"),
         1},
    };
    for (const auto &c : cases) {
        // Both cases write the same project name and restart, so nothing opened for the text case
        // is left when the database case runs.
        const QString path = write(QStringLiteral("mailing.pmj"), c.project);
        restart();
        answers.boxes.clear();
        // As a project named at start opens: its dialogs answered with its
        // own files.
        m().Open_Document(path);
        ASSERT_TRUE(errorTexts().isEmpty())
            << c.name << ": " << qPrintable(errorTexts().join(u'\n'));
        // The campaign reads the same file with no window involved, so each comparison below sets
        // the window against an independent reading.
        const ProjectCampaign campaign(path);

        const JournalCampaign window = m().Journal_Campaign();
        const JournalCampaign cli = campaign.journalCampaign();
        EXPECT_EQ(
            (QStringList{cli.listFile, cli.listType, cli.table, cli.filter, cli.templateFile}),
            (QStringList{window.listFile, window.listType, window.table, window.filter,
                         window.templateFile}))
            << c.name;
        // The same journal path on both sides is what lets a campaign started in one continue in
        // the other.
        EXPECT_EQ(campaign.journalPath(), m().Journal_Path()) << c.name;
        EXPECT_EQ(campaign.project().server, m().txtServerName->text());
        EXPECT_EQ(campaign.templateFolder(), m().Template_Folder());

        MessageTemplate shown;
        shown.subject = m().txtSubject->text();
        shown.body = m().Message_Lines();
        shown.attachment = m().txtAttachment->text();
        shown.format = m().Template_Format();
        EXPECT_EQ(campaign.messageTemplate().subject, shown.subject) << c.name;
        EXPECT_EQ(campaign.messageTemplate().body, shown.body) << c.name;
        EXPECT_EQ(campaign.messageTemplate().attachment, shown.attachment) << c.name;
        // Both sides build records from their own list, template and field count; records are
        // compared one by one, numbered from 1.
        DataSetRecords windowRecords(*m().OpenList(), shown, m().MergeFieldCount);
        DataSetRecords cliRecords(campaign.list(), campaign.messageTemplate(),
                                  campaign.fieldCount());
        ASSERT_EQ(cliRecords.count(), c.records) << c.name;
        ASSERT_EQ(windowRecords.count(), c.records) << c.name;
        for (int n = 1; n <= c.records; ++n)
            EXPECT_EQ(cliRecords.record(n), windowRecords.record(n)) << c.name << " record " << n;
    }
    // What cannot be opened is named.
    const struct {
        QByteArray project;
        QString named;
    } broken[] = {
        {projectLines("SQLite;", DatabaseTypes::SQLiteIndex, "club.sqlite", "nonesuch", ""),
         QStringLiteral("'nonesuch'")},
        {projectLines("Text;", DatabaseTypes::TextIndex, "nobody.csv", "", ""),
         QStringLiteral("nobody.csv: no such file")},
    };
    for (const auto &b : broken) {
        const QString path = write(QStringLiteral("gone.pmj"), b.project);
        try {
            // The constructor must throw; reaching ADD_FAILURE means the broken project opened.
            const ProjectCampaign gone(path);
            ADD_FAILURE() << "opened: " << qPrintable(b.named);
        } catch (const Exception &e) {
            // Only part of the message is checked, so it must name the table in quotes or the list
            // file with the reason.
            EXPECT_TRUE(e.message().contains(b.named)) << qPrintable(e.message());
        }
    }
}

} // namespace

namespace {

TEST(ProjectCli, PrintsTheRestoredControls) {
    QTemporaryDir dir;
    const QString list = dir.filePath(QStringLiteral("people.csv"));
    ASSERT_TRUE(TestEnv::writeFile(list, "EMAILID,NAME\r\na@x.org,Ann\r\n"));
    ASSERT_TRUE(
        TestEnv::writeFile(dir.filePath(QStringLiteral("p.pmj")),
                           "[Posmeran Project Info]\r\nText;\r\n19\r\npeople.csv\r\n\r\n\r\n"
                           "\r\nfile.pdf\r\nmail.x.org\r\n587\r\nAnn\r\nann@x.org\r\n"
                           "True\r\nfile.pdf\r\n"));
    // The command runs as a separate process and prints the restored controls as JSON on standard
    // output.
    const TestEnv::ProcessResult r =
        TestEnv::run(TestEnv::cliPath(), {QStringLiteral("project"), dir.filePath("p.pmj")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    EXPECT_EQ(o.value("dbType").toInt(), DatabaseTypes::TextIndex);
    // The relative list name in the file comes back as an absolute path beside the project, as
    // does the attachment below.
    EXPECT_EQ(o.value("listFile").toString(), list);
    EXPECT_EQ(o.value("attachment").toString(), dir.filePath(QStringLiteral("file.pdf")));
    EXPECT_EQ(o.value("server").toString(), QStringLiteral("mail.x.org"));
    EXPECT_EQ(o.value("port").toString(), QStringLiteral("587"));
    EXPECT_EQ(o.value("replyAddress").toString(), QStringLiteral("ann@x.org"));
    EXPECT_TRUE(o.value("returnReceipt").toBool());

    // A bad header line and "?" as the type index: the process exits with 1 and the parse message
    // goes to standard error.
    ASSERT_TRUE(TestEnv::writeFile(dir.filePath(QStringLiteral("bad.pmj")), "x\r\nText;\r\n?\r\n"));
    const TestEnv::ProcessResult bad =
        TestEnv::run(TestEnv::cliPath(), {QStringLiteral("project"), dir.filePath("bad.pmj")});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_TRUE(bad.err.contains("'?' is not a valid integer value")) << bad.err.toStdString();
}

// A list or template the project names that is not there: exit 1 naming
// it, no JSON.
TEST(ProjectCli, AListOrTemplateThatCannotBeReadFails) {
    QTemporaryDir dir;
    ASSERT_TRUE(TestEnv::writeFile(dir.filePath(QStringLiteral("people.csv")),
                                   "EMAILID,NAME\r\na@x.org,Ann\r\n"));
    ASSERT_TRUE(TestEnv::writeFile(dir.filePath(QStringLiteral("letter.pmg")),
                                   "Subject:\r\nHi\r\nMessage:\r\nHello\r\n"));
    // A folder is no list (it would open as an empty one).
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.csv")));
    // missing is null when the project must open; why, when set, is the reason given for a file
    // present but unreadable.
    const struct {
        const char *list, *letter, *missing, *why;
    } cases[] = {
        {"people.csv", "letter.pmg", nullptr, nullptr},
        {"nobody.csv", "letter.pmg", "nobody.csv", nullptr},
        {"people.csv", "gone.pmg", "gone.pmg", nullptr},
        {"folder.csv", "letter.pmg", "folder.csv", "it is a folder, not a file"},
    };
    for (const auto &c : cases) {
        const QString project = dir.filePath(QStringLiteral("p.pmj"));
        // Each case overwrites the same project, changing only the list and template names.
        ASSERT_TRUE(TestEnv::writeFile(
            project, QByteArray("[Posmeran Project Info]\r\nText;\r\n") +
                         QByteArray::number(DatabaseTypes::TextIndex) + "\r\n" + c.list +
                         "\r\n\r\n\r\n" + c.letter +
                         "\r\n\r\nmail.x.org\r\n25\r\nAnn\r\nann@x.org\r\nFalse\r\n\r\n"));
        const TestEnv::ProcessResult r =
            TestEnv::run(TestEnv::cliPath(), {QStringLiteral("project"), project});
        if (!c.missing) {
            EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
            continue;
        }
        EXPECT_EQ(r.exitCode, 1) << c.missing;
        // The path is converted to local 8-bit bytes because the process's error output is
        // compared as bytes.
        const QByteArray path = dir.filePath(QLatin1StringView(c.missing)).toLocal8Bit();
        // What is not there is named before the window opens; what is
        // there but cannot be read is named with the reason.
        EXPECT_TRUE(r.err.contains(c.why ? QByteArray("Cannot open file " + path + ": " + c.why)
                                         : QByteArray(path + " was not found")))
            << r.err.toStdString();
        // On failure standard output stays empty, so nothing reading the JSON gets a partial
        // result.
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    }
}

// A database project: the table it names is opened for run (which then
// sends its records) and a table that does not exist is exit 1 with the
// reason, for run and project alike.
TEST(ProjectCli, ADatabaseTableThatCannotBeOpenedFails) {
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("club.sqlite"));
    ASSERT_TRUE(MakeSqlite(db, {"CREATE TABLE members (EMAILID TEXT, NAME TEXT)",
                                "INSERT INTO members VALUES ('a@x.org', 'Ann')",
                                "INSERT INTO members VALUES ('b@x.org', 'Bob')"}));
    ASSERT_TRUE(TestEnv::writeFile(dir.filePath(QStringLiteral("letter.pmg")),
                                   "Subject:\r\nHi <<NAME>>\r\nMessage:\r\nHello\r\n"));
    // The lambda writes a database project naming the given table and returns its path; each call
    // overwrites the same file.
    const auto project = [&](const char *table) {
        const QString path = dir.filePath(QStringLiteral("p.pmj"));
        EXPECT_TRUE(TestEnv::writeFile(
            path, "[Posmeran Project Info]\r\nSQLite;\r\n" +
                      QByteArray::number(DatabaseTypes::indexOf(QStringLiteral("SQLite;"))) +
                      "\r\nclub.sqlite\r\n" + table +
                      "\r\n\r\nletter.pmg\r\n\r\n127.0.0.1:1\r\n25\r\nAnn\r\nann@x.org\r\n"
                      "False\r\n\r\n"));
        return path;
    };

    // run with --test is given a timeout of 120000 ms and the project's folder as its working
    // folder.
    TestEnv::ProcessResult r = TestEnv::run(
        TestEnv::cliPath(), {QStringLiteral("run"), project("members"), QStringLiteral("--test")},
        {}, 120000, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Each record sent prints one "Rec: " line, so two lines mean both table rows were processed.
    EXPECT_EQ(QString::fromUtf8(r.out).count(QStringLiteral("Rec: ")), 2) << r.out.toStdString();

    // A missing table must fail alike for both commands: exit 1, the table named on standard
    // error, and no record printed.
    for (const char *command : {"run", "project"}) {
        r = TestEnv::run(TestEnv::cliPath(), {QLatin1StringView(command), project("nobody")}, {},
                         120000, dir.path());
        EXPECT_EQ(r.exitCode, 1) << command;
        EXPECT_TRUE(r.err.contains("nobody")) << command << ": " << r.err.toStdString();
        EXPECT_FALSE(r.out.contains("Rec: ")) << command;
    }
}

} // namespace
