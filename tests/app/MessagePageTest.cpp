// The Message page: the template file, unsaved changes, merge tags from the
// menu, the attachment and the editor's lines.
#include "AppFixture.h"

#include "app/EditorLines.h"
#include "app/PageControl.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>

namespace {

// Starts the main window before each test. m() gives the window, and answers scripts the dialogs
// and boxes it opens and records what was asked.
class MessagePage : public AppFixture {
protected:
    // The base SetUp must run first so its state exists before start() brings up the window.
    void SetUp() override {
        AppFixture::SetUp();
        start();
    }

    QString path(const char *name) const { return dir.filePath(QLatin1StringView(name)); }

    // Returns a marker instead of failing, so an unreadable or missing file shows up as a plain
    // mismatch in the comparison that uses it.
    static QByteArray contents(const QString &file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }

    // ASSERT_TRUE in a void helper returns only from this helper, not from the calling test. The
    // test is still marked as failed.
    static void writeFile(const QString &file, const QByteArray &bytes) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // Setting both editors marks the template as changed, which enables butMessageSave, and
    // several tests rely on that.
    void setTemplate(const QString &subject, const QString &body) {
        m().txtSubject->setText(subject);
        m().txtMessage->setPlainText(body);
    }

    // A paragraph several times wider than the editor.
    QString longParagraph() const {
        QString text;
        // 40 numbered words plus "end" come to 273 characters: ten of "wordN " at 6 characters,
        // thirty of "wordNN " at 7, and 3 for "end". That is far wider than the editor at any
        // width used here.
        for (int i = 0; i < 40; ++i)
            text += QStringLiteral("word%1 ").arg(i);
        return text + QStringLiteral("end");
    }

    // The file answer is queued before the click, because the dialog takes the next queued answer
    // when it opens.
    void openTemplate(const QString &file) {
        answers.fileAnswers.push_back({file});
        m().butMessageBrowse->click();
    }
};

TEST_F(MessagePage, HasItsControlsCaptionsAndHints) {
    const struct {
        const char *name;
        const char *text;
    } captions[] = {{"EsLabel4", "Mail Message"},
                    {"butMessageSave", "Save"},
                    {"butMessageBrowse", "Open"},
                    {"Label1", "Subject:"},
                    {"butInsert", "Insert Field"},
                    {"Label19", "Message:"},
                    {"lblAttachment", "File Attachment:"},
                    {"butAttachFile", "Attach"},
                    {"butClear", "Clear"}};
    // Captions are read through the "text" property, so labels and buttons of any class can be
    // checked in one loop.
    for (const auto &c : captions) {
        QWidget *w = m().findChild<QWidget *>(QLatin1StringView(c.name));
        ASSERT_NE(w, nullptr) << c.name;
        const QString text = w->property("text").toString();
        EXPECT_EQ(text, QLatin1StringView(c.text)) << c.name;
    }
    EXPECT_EQ(m().GroupBox2->title(), QStringLiteral(" Mail Message with Data Fields "));
    EXPECT_EQ(m().txtSubject->toolTip(),
              QStringLiteral("Mail Merge Message Subject.  Note: Mail Merge fields can be added "
                             "here also."));
    EXPECT_EQ(m().txtAttachment->toolTip(),
              QStringLiteral("Attach One file to mail merge message"));
    EXPECT_EQ(m().butMessageBrowse->toolTip(), QStringLiteral("Open Mail Message"));
    EXPECT_EQ(m().butAttachFile->toolTip(), QStringLiteral("Attach File to Message"));
    EXPECT_EQ(m().butClear->toolTip(), QStringLiteral("Clear Attach File"));
    EXPECT_TRUE(m().txtMessageFile->isReadOnly());
    // txtSave is a hidden work buffer. The Save button starts disabled because a fresh template
    // has no changes.
    EXPECT_FALSE(m().txtSave->isVisible());
    EXPECT_FALSE(m().butMessageSave->isEnabled());
    // The three fields that take merge tags use a custom context menu instead of the standard one.
    for (QWidget *w :
         {static_cast<QWidget *>(m().txtSubject), static_cast<QWidget *>(m().txtMessage),
          static_cast<QWidget *>(m().txtAttachment)})
        EXPECT_EQ(w->contextMenuPolicy(), Qt::CustomContextMenu) << qPrintable(w->objectName());
}

TEST_F(MessagePage, SavesTheFiveLinesAndForgetsTheChanges) {
    setTemplate(QStringLiteral("Hello <<NAME>>"), QStringLiteral("Dear <<NAME>>,\nBye"));
    // A current file name is set so that the save dialog can be checked to start from it.
    m().txtMessageFile->setText(path("old.pmg"));
    EXPECT_TRUE(m().butMessageSave->isEnabled());
    const QString file = path("letter.pmg");
    answers.fileAnswers.push_back({file});
    m().butMessageSave->click();

    // The file gets the Subject marker, the subject, the Message marker, then one line per body
    // line. Every line ends in CRLF, including the body's own newline.
    EXPECT_EQ(contents(file),
              QByteArray("Subject:\r\nHello <<NAME>>\r\nMessage:\r\nDear <<NAME>>,\r\nBye\r\n"));
    EXPECT_EQ(m().txtMessageFile->text(), file);
    // After a successful save the template counts as unchanged again.
    EXPECT_FALSE(m().butMessageSave->isEnabled());
    ASSERT_EQ(answers.fileDialogs.size(), 1);
    const FileDialogRequest &r = answers.fileDialogs.first();
    EXPECT_EQ(r.kind, FileDialogKind::Save);
    EXPECT_EQ(r.caption, QStringLiteral("Save Posmeran Message"));
    EXPECT_EQ(r.filterIndex, 0);
    // The save dialog starts at the current file's full path, not at its folder.
    EXPECT_EQ(r.directory, path("old.pmg"));
    EXPECT_TRUE(r.confirmOverwrite);
    EXPECT_EQ(
        r.filter.split(QStringLiteral(";;")),
        (QStringList{"Posmeran Message (*.pmg)", "Posmeran List (*.pml)",
                     "Posmeran Project (*.pmj)", "Generic Text Files (*.txt)", "All Files (*)"}));
    // The work buffer holds what was written.
    EXPECT_EQ(MemoLines(m().txtSave),
              (QStringList{"Subject:", "Hello <<NAME>>", "Message:", "Dear <<NAME>>,", "Bye"}));
}

TEST_F(MessagePage, SavingAnEmptyTemplateWritesTheMarkersOnly) {
    const QString file = path("empty.pmg");
    answers.fileAnswers.push_back({file});
    // Nothing was typed, so the button is still disabled and a click() would be ignored. The
    // handler is therefore called directly.
    m().butMessageSaveClick();
    // An empty subject still gets its own empty line, so the Message marker stays on the third
    // line of the file.
    EXPECT_EQ(contents(file), QByteArray("Subject:\r\n\r\nMessage:\r\n"));
}

TEST_F(MessagePage, ANameWithoutExtensionGetsPmg) {
    setTemplate(QStringLiteral("s"), QString());
    answers.fileAnswers.push_back({path("letter")});
    m().butMessageSaveClick();
    // The extension is added before writing, so the file on disk and the name shown both end in
    // .pmg.
    EXPECT_TRUE(QFile::exists(path("letter.pmg")));
    EXPECT_EQ(m().txtMessageFile->text(), path("letter.pmg"));
}

TEST_F(MessagePage, CancelledSaveWritesNothingButForgetsTheChanges) {
    setTemplate(QStringLiteral("s"), QStringLiteral("b"));
    m().txtMessageFile->setText(path("kept.pmg"));
    // No file answer is queued, so the save dialog comes back cancelled.
    m().butMessageSave->click();
    EXPECT_FALSE(QFile::exists(path("kept.pmg")));
    EXPECT_EQ(m().txtMessageFile->text(), path("kept.pmg"));
    // Even when cancelled, the save leaves the template counted as unchanged while the old name is
    // kept.
    EXPECT_FALSE(m().butMessageSave->isEnabled());
}

TEST_F(MessagePage, FailedSaveKeepsFileNameAndChanges) {
    setTemplate(QStringLiteral("s"), QStringLiteral("b"));
    m().txtMessageFile->setText(path("kept.pmg"));
    const QString bad = path("no-folder/x.pmg");
    answers.fileAnswers.push_back({bad});
    m().butMessageSave->click();
    // The error names the full path that could not be created. The name and the unsaved state both
    // stay, so the save can be retried.
    EXPECT_EQ(errorTexts(), QStringList{QStringLiteral("Cannot create file ") + bad});
    EXPECT_EQ(m().txtMessageFile->text(), path("kept.pmg"));
    EXPECT_TRUE(m().butMessageSave->isEnabled());
}

// The file holds the paragraphs: a long one is one line whatever the
// window's width, and a file whose paragraphs were wrapped into several
// lines when it was saved opens and saves again as those very lines.
TEST_F(MessagePage, TheFileHoldsParagraphsAtAnyWidth) {
    // The page is shown so the editor has a real width at which it could wrap the long paragraph.
    m().PageControl->setCurrentWidget(m().shtMessage);
    const QString paragraph = longParagraph();
    const QString file = path("long.pmg");
    // The file must be identical at both widths, which shows that saving writes paragraphs, not
    // the lines the editor draws on screen.
    for (const int width : {760, 1400}) {
        m().setFixedWidth(width); // the window has a fixed size otherwise
        // Lets the new width take effect in the layout before the text is set.
        QCoreApplication::processEvents();
        setTemplate(QStringLiteral("s"), paragraph + QStringLiteral("\nshort"));
        answers.fileAnswers.push_back({file});
        m().butMessageSaveClick();
        EXPECT_EQ(contents(file), (QStringLiteral("Subject:\r\ns\r\nMessage:\r\n") + paragraph +
                                   QStringLiteral("\r\nshort\r\n"))
                                      .toLatin1())
            << width;
    }

    // This paragraph already spans three lines in the file. Opening and saving must keep those
    // three lines rather than joining them.
    const QByteArray wrapped("Subject:\r\nHello\r\nMessage:\r\nDear Ann, this paragraph was\r\n"
                             "wrapped by the editor when\r\nit was saved.\r\n\r\nBye\r\n");
    writeFile(path("wrapped.pmg"), wrapped);
    openTemplate(path("wrapped.pmg"));
    // The body lines come back exactly as in the file, including the blank line before "Bye".
    EXPECT_EQ(m().Message_Lines(),
              (QStringList{"Dear Ann, this paragraph was", "wrapped by the editor when",
                           "it was saved.", "", "Bye"}));
    answers.fileAnswers.push_back({path("again.pmg")});
    m().butMessageSaveClick();
    EXPECT_EQ(contents(path("again.pmg")), wrapped);
}

TEST(EditorLinesOf, ForcedBreaksAndEmptyEditors) {
    QTextEdit editor;
    editor.resize(400, 200);
    // An empty editor gives no lines at all, not one empty line.
    EXPECT_EQ(EditorLines(&editor), QStringList());
    // The Unicode line separator counts as a break, just like a newline.
    editor.setPlainText(QStringLiteral("a") + QChar(QChar::LineSeparator) +
                        QStringLiteral("b\n\nc"));
    // The result is the same with wrapping on or off, so on-screen wrapping never adds lines.
    for (const auto mode : {QTextEdit::WidgetWidth, QTextEdit::NoWrap}) {
        editor.setLineWrapMode(mode);
        EXPECT_EQ(EditorLines(&editor), (QStringList{"a", "b", "", "c"}));
    }
}

// Setting lines replaces only those that differ; the result is always
// the lines given, whatever the memo held before.
TEST(EditorLinesOf, SettingLinesGivesThemBack) {
    QPlainTextEdit memo;
    memo.setUndoRedoEnabled(false);
    const QList<QStringList> steps = {
        {"a", "b", "c"},     {"a", "X", "c"},       {"a", "X"}, {}, {""}, {"p", "q"},
        {"p", "two\nlines"}, {"<b>x</b>", "&amp;"}, {"", ""}};
    for (const QStringList &lines : steps) {
        SetMemoLines(&memo, lines);
        // Joining and re-splitting means an entry with an embedded newline counts as two lines.
        // For example, {"p", "two\nlines"} expects p, two, lines. Markup such as "<b>x</b>" stays
        // literal text.
        QStringList expected = lines.join(u'\n').split(u'\n');
        // An empty list and a list holding one empty string both leave the memo empty, which reads
        // back as no lines. {"", ""} still expects two empty lines.
        if (lines.isEmpty() || lines == QStringList{""})
            expected.clear();
        EXPECT_EQ(MemoLines(&memo), expected) << qPrintable(lines.join(u'|'));
    }
}

TEST_F(MessagePage, OpensTheFileByItsOwnLines) {
    // A subject far wider than the editor is taken whole, and the body
    // starts after the third line.
    const QString subject = longParagraph();
    const QString file = path("long.pmg");
    // The subject is one 273-character line, followed by the Message marker and a three-line body.
    writeFile(file, (QStringLiteral("Subject:\r\n") + subject +
                     QStringLiteral("\r\nMessage:\r\nDear <<NAME>>,\r\n\r\nBye\r\n"))
                        .toLatin1());
    // The current name sets where the open dialog starts.
    m().txtMessageFile->setText(path("before.pmg"));
    answers.fileAnswers.push_back({file, path("second.pmg")}); // the first one is used
    m().butMessageBrowse->click();

    // The template is unchanged, so no unsaved-changes question comes before the dialog.
    EXPECT_TRUE(answers.boxes.isEmpty());
    EXPECT_EQ(m().txtSubject->text(), subject);
    // The body is read from the fourth file line on. CRLF becomes a newline, and the final line
    // ending adds no empty last line.
    EXPECT_EQ(m().txtMessage->toPlainText(), QStringLiteral("Dear <<NAME>>,\n\nBye"));
    EXPECT_EQ(m().txtMessageFile->text(), file);
    EXPECT_FALSE(m().butMessageSave->isEnabled());
    ASSERT_EQ(answers.fileDialogs.size(), 1);
    const FileDialogRequest &r = answers.fileDialogs.first();
    // The dialog allows several files, but only the first one is opened.
    EXPECT_EQ(r.kind, FileDialogKind::OpenMany);
    EXPECT_EQ(r.caption, QStringLiteral("Open Posmeran Message"));
    EXPECT_EQ(r.filterIndex, 0);
    EXPECT_EQ(r.directory, path("before.pmg"));
    // Without a mailing list the preview stays off.
    EXPECT_FALSE(m().butSendMail->isEnabled());
}

TEST_F(MessagePage, OpenAndSaveRoundTripWindowsAndUtf8Files) {
    // These bytes are not UTF-8. Opening must still read the subject as the expected text, and
    // saving must write back the very same bytes.
    const QByteArray windows("Subject:\r\nGr\xfc\xdf\x65 \x80\r\nMessage:\r\n\x93Hi\x94\r\n");
    writeFile(path("win.pmg"), windows);
    openTemplate(path("win.pmg"));
    EXPECT_EQ(m().txtSubject->text(), QString::fromUtf8("Gr\xc3\xbc\xc3\x9f\x65 \xe2\x82\xac"));
    answers.fileAnswers.push_back({path("win2.pmg")});
    m().butMessageSaveClick();
    EXPECT_EQ(contents(path("win2.pmg")), windows);

    // A UTF-8 file is saved back as UTF-8, so each file keeps its own encoding.
    const QByteArray utf8("Subject:\r\n\xce\xa9\r\nMessage:\r\n\xe2\x86\x92\r\n");
    writeFile(path("utf8.pmg"), utf8);
    openTemplate(path("utf8.pmg"));
    answers.fileAnswers.push_back({path("utf8b.pmg")});
    m().butMessageSaveClick();
    EXPECT_EQ(contents(path("utf8b.pmg")), utf8);
}

TEST_F(MessagePage, CancelledOpenKeepsTheTemplate) {
    setTemplate(QStringLiteral("Work"), QStringLiteral("in progress"));
    // With the Save button off, no save question is asked, and the click goes straight to the open
    // dialog.
    m().butMessageSave->setEnabled(false); // saved already
    m().txtMessageFile->setText(path("kept.pmg"));
    // No file is queued, so the open dialog is cancelled and nothing is loaded.
    m().butMessageBrowse->click();
    EXPECT_EQ(answers.fileDialogs.size(), 1);
    EXPECT_EQ(m().txtSubject->text(), QStringLiteral("Work"));
    EXPECT_EQ(m().txtMessage->toPlainText(), QStringLiteral("in progress"));
    EXPECT_EQ(m().txtMessageFile->text(), path("kept.pmg"));
}

TEST_F(MessagePage, UnreadableFileKeepsTheTemplate) {
    setTemplate(QStringLiteral("Work"), QStringLiteral("in progress"));
    m().butMessageSave->setEnabled(false);
    openTemplate(path("missing.pmg"));
    // The error names the path that could not be opened.
    EXPECT_EQ(errorTexts(), QStringList{QStringLiteral("Cannot open file ") + path("missing.pmg")});
    EXPECT_EQ(m().txtSubject->text(), QStringLiteral("Work"));
    EXPECT_EQ(m().txtMessage->toPlainText(), QStringLiteral("in progress"));
    // The file name stays empty; the failed path is not shown as the current file.
    EXPECT_EQ(m().txtMessageFile->text(), QString());
}

// Opening over unsaved changes asks first: save, discard or keep editing.
struct AskCase {
    // Becomes the suffix of each instantiated test's name.
    const char *name;
    // Reply given to the save-changes box.
    BoxAnswer answer;
    // Whether the save dialog that follows a Yes gets a file or is cancelled.
    bool saveDialogConfirmed;
    // Whether other.pmg ends up loaded in the editors.
    bool opened;
    // Whether mine.pmg is written, and with the template typed in this test.
    bool saved;
};

class MessagePageAsk : public MessagePage, public ::testing::WithParamInterface<AskCase> {};

TEST_P(MessagePageAsk, OpeningOverUnsavedChanges) {
    const AskCase &c = GetParam();
    writeFile(path("other.pmg"), "Subject:\r\nOther\r\nMessage:\r\nother body\r\n");
    setTemplate(QStringLiteral("Mine"), QStringLiteral("my body"));
    // Answers are queued in the order the dialogs open: the box, then the save dialog after Yes,
    // then the open dialog. An empty list makes the save dialog return nothing.
    answers.boxAnswers.push_back(c.answer);
    if (c.answer == BoxAnswer::Yes)
        answers.fileAnswers.push_back(c.saveDialogConfirmed ? QStringList{path("mine.pmg")}
                                                            : QStringList{});
    answers.fileAnswers.push_back({path("other.pmg")});
    m().butMessageBrowse->click();

    ASSERT_EQ(answers.boxes.size(), 1);
    EXPECT_EQ(answers.boxes.first().kind, BoxKind::YesNoCancel);
    EXPECT_EQ(answers.boxes.first().text, QStringLiteral("Save Changes to your Mail Message?"));
    // Cancel keeps the template, and No discards it and opens. Yes saves and then opens, but only
    // if the save dialog got a file.
    EXPECT_EQ(m().txtSubject->text(), c.opened ? QStringLiteral("Other") : QStringLiteral("Mine"));
    EXPECT_EQ(QFile::exists(path("mine.pmg")), c.saved);
    if (c.saved) {
        EXPECT_EQ(contents(path("mine.pmg")),
                  QByteArray("Subject:\r\nMine\r\nMessage:\r\nmy body\r\n"));
    }
}

// The name lambda gives each case a readable name, such as
// Cases/MessagePageAsk.OpeningOverUnsavedChanges/Save.
INSTANTIATE_TEST_SUITE_P(
    Cases, MessagePageAsk,
    ::testing::Values(AskCase{"Cancel", BoxAnswer::Cancel, false, false, false},
                      AskCase{"Discard", BoxAnswer::No, false, true, false},
                      AskCase{"Save", BoxAnswer::Yes, true, true, true},
                      AskCase{"SaveCancelled", BoxAnswer::Yes, false, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MessagePage, ChangesOfSubjectAndBodyCountTheAttachmentDoesNot) {
    m().txtAttachment->setText(QStringLiteral("x.pdf"));
    // Editing the attachment is not a change to the template.
    EXPECT_FALSE(m().butMessageSave->isEnabled());
    m().txtSubject->setText(QStringLiteral("s"));
    EXPECT_TRUE(m().butMessageSave->isEnabled());
    // The button is turned off by hand so that the body change is checked on its own.
    m().butMessageSave->setEnabled(false);
    m().txtMessage->setPlainText(QStringLiteral("b"));
    EXPECT_TRUE(m().butMessageSave->isEnabled());
}

TEST_F(MessagePage, InsertFieldExplainsTheMenu) {
    // Insert Field only shows an information box; it inserts nothing into either edit.
    m().butInsert->click();
    ASSERT_EQ(answers.boxes.size(), 1);
    EXPECT_EQ(answers.boxes.first().kind, BoxKind::Information);
    EXPECT_TRUE(answers.boxes.first().text.startsWith(
        QStringLiteral("To Insert Field Names from Database, you can\nRight Click")));
    EXPECT_TRUE(m().txtSubject->text().isEmpty());
    EXPECT_TRUE(m().txtMessage->toPlainText().isEmpty());
}

// The tag of the chosen item goes to the control with the focus, at its
// caret, replacing its selection; the body when neither edit has it.
TEST_F(MessagePage, MenuTagGoesWhereTheFocusIs) {
    // The window must be active for setFocus below to give the edits real focus, which the handler
    // reads.
    m().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m()));
    // The action's text is the tag that gets inserted.
    auto *item = new QAction(QStringLiteral("<<NAME>>"), m().mnuInsert);
    m().mnuInsert->addAction(item);
    setTemplate(QStringLiteral("Hi X!"), QStringLiteral("Dear ,\nBye"));
    m().txtAttachment->setText(QStringLiteral("c:/"));

    m().txtSubject->setFocus();
    m().txtSubject->setSelection(3, 1); // "X"
    m().MyPopupHandler(item);
    EXPECT_EQ(m().txtSubject->text(), QStringLiteral("Hi <<NAME>>!"));

    m().txtAttachment->setFocus();
    // The caret sits at the end of "c:/", so the tag is appended there.
    m().txtAttachment->setCursorPosition(3);
    m().MyPopupHandler(item);
    EXPECT_EQ(m().txtAttachment->text(), QStringLiteral("c:/<<NAME>>"));

    m().txtMessage->setFocus();
    QTextCursor c = m().txtMessage->textCursor();
    // Position 5 is just after "Dear ", before the comma.
    c.setPosition(5);
    m().txtMessage->setTextCursor(c);
    m().MyPopupHandler(item);
    EXPECT_EQ(m().txtMessage->toPlainText(), QStringLiteral("Dear <<NAME>>,\nBye"));

    // Focus elsewhere: the body, replacing its selection ("Bye").
    c = m().txtMessage->textCursor();
    // Anchoring at the end and then moving to the start of the block selects the last line, "Bye".
    c.movePosition(QTextCursor::End);
    c.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
    m().txtMessage->setTextCursor(c);
    // With the focus on the button, neither edit has it, so the body takes the tag.
    m().butInsert->setFocus();
    // In action text "&&" stands for a literal "&", so the inserted tag has a single ampersand.
    auto *amp = new QAction(QStringLiteral("<<A&&B>>"), m().mnuInsert);
    m().MyPopupHandler(amp);
    EXPECT_EQ(m().txtMessage->toPlainText(), QStringLiteral("Dear <<NAME>>,\n<<A&B>>"));
    EXPECT_EQ(m().txtSubject->text(), QStringLiteral("Hi <<NAME>>!"));
    // Inserting a tag counts as a change to the template.
    EXPECT_TRUE(m().butMessageSave->isEnabled());
}

TEST_F(MessagePage, AttachAndClear) {
    // A directory is set so the check below can show the attach dialog does not start from it.
    m().PMG_Open.directory = QStringLiteral("something");
    answers.fileAnswers.push_back({path("a.pdf"), path("b.pdf")});
    m().butAttachFile->click();
    // Several chosen files are joined with ';' and no spaces.
    const QString both = path("a.pdf") + u';' + path("b.pdf");
    EXPECT_EQ(m().txtAttachment->text(), both);
    EXPECT_EQ(m().txtMPAttachment->text(), both);
    EXPECT_TRUE(answers.boxes.isEmpty()); // nothing to add to: no question
    ASSERT_EQ(answers.fileDialogs.size(), 1);
    EXPECT_EQ(answers.fileDialogs[0].caption, QStringLiteral("Attach File(s) to Message"));
    EXPECT_EQ(answers.fileDialogs[0].filterIndex, 3);
    EXPECT_EQ(answers.fileDialogs[0].directory, QString());
    // Attaching files is not a change to the template.
    EXPECT_FALSE(m().butMessageSave->isEnabled());

    m().butClear->click();
    EXPECT_EQ(m().txtAttachment->text(), QString());
    EXPECT_EQ(m().txtMPAttachment->text(), QString());

    // A cancelled dialog keeps what the box holds.
    m().txtAttachment->setText(QStringLiteral("old.pdf"));
    // No file is queued, so the dialog is cancelled and the old text stays.
    m().butAttachFile->click();
    EXPECT_EQ(m().txtAttachment->text(), QStringLiteral("old.pdf"));
    EXPECT_TRUE(answers.boxes.isEmpty());
}

// Attach over attachments already there asks: add (each file once), replace
// or cancel.
TEST_F(MessagePage, AttachAddsOrReplacesAsAsked) {
    const struct {
        BoxAnswer answer;
        const char *expected;
    } cases[] = {
        {BoxAnswer::Yes, "old.pdf ; <<DOC>>;/d/b.pdf;/d/c.pdf"},
        {BoxAnswer::No, "/d/b.pdf;/d/c.pdf"},
        {BoxAnswer::Cancel, "old.pdf ; <<DOC>>;/d/b.pdf"},
    };
    for (const auto &c : cases) {
        // The box list is cleared each round so the size check counts only this round's question.
        answers.boxes.clear();
        m().txtAttachment->setText(QStringLiteral("old.pdf ; <<DOC>>;/d/b.pdf"));
        answers.fileAnswers.push_back({QStringLiteral("/d/b.pdf"), QStringLiteral("/d/c.pdf")});
        answers.boxAnswers.push_back(c.answer);
        m().butAttachFile->click();
        EXPECT_EQ(m().txtAttachment->text(), QLatin1StringView(c.expected));
        ASSERT_EQ(answers.boxes.size(), 1);
        EXPECT_EQ(answers.boxes[0].yesText, QStringLiteral("Add to the attachments"));
        EXPECT_EQ(answers.boxes[0].noText, QStringLiteral("Replace"));
    }
}

// The body's format lives in the file's third line. Each format opens to
// its choice in the box and saves back byte for byte; a plain file opened
// after a rich one is plain again.
TEST_F(MessagePage, EachFormatOpensAndSavesByteExact) {
    const struct {
        const char *name;
        QByteArray bytes;
        const char *choice;
    } files[] = {
        {"md",
         "Subject:\r\nHi <<NAME>>\r\nMessage (Markdown):\r\n# Dear <<NAME|friend>>\r\n\r\n"
         "![logo](logo.png) **bold**\r\n",
         "Markdown"},
        {"html",
         "Subject:\r\nHi\r\nMessage (HTML):\r\n<p>Dear <<NAME>></p>\r\n"
         "<a href=\"https://example.com/u/<<REF>>\">leave</a>\r\n",
         "HTML"},
        {"plain", "Subject:\r\nHi\r\nMessage:\r\n**not** <b>markup</b>\r\n", "Plain text"},
    };
    for (const auto &f : files) {
        // Labels any failure with the file's name.
        SCOPED_TRACE(f.name);
        const QString in = path(f.name) + QStringLiteral(".pmg");
        writeFile(in, f.bytes);
        openTemplate(in);
        EXPECT_EQ(m().cboFormat->currentText(), QLatin1StringView(f.choice));
        // Opening a file, even when it changes the format box, does not count as a change.
        EXPECT_FALSE(m().butMessageSave->isEnabled());
        const QString out = path(f.name) + QStringLiteral("-saved.pmg");
        answers.fileAnswers.push_back({out});
        m().butMessageSaveClick();
        EXPECT_EQ(contents(out), f.bytes);
    }

    // Choosing another format is a change of the template, and the file
    // then says it.
    m().cboFormat->setCurrentIndex(2);
    EXPECT_TRUE(m().butMessageSave->isEnabled());
    answers.fileAnswers.push_back({path("now-html.pmg")});
    m().butMessageSaveClick();
    EXPECT_EQ(contents(path("now-html.pmg")),
              QByteArray("Subject:\r\nHi\r\nMessage (HTML):\r\n**not** <b>markup</b>\r\n"));
}

} // namespace
