// The merge preview: the slider, its labels and the merge of the record it
// picks into the preview controls.
#include "AppFixture.h"

#include "app/EditorLines.h"
#include "app/HtmlPreview.h"
#include "maillist/TextTable.h"
#include "maillist/database/DatabaseTypes.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QUrl>

namespace {

class PreviewPage : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        start();
    }

    QString writeList(const char *name, const QByteArray &text) {
        const QString file = dir.filePath(QLatin1StringView(name));
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return file;
    }

    // Opens a text list as the Mailing List page does: the counts, the
    // menu, and the slider moved to 1 and back to 0.
    void openList(const QString &file) {
        m().cboDBType->setCurrentIndex(DatabaseTypes::TextIndex);
        m().txtTable->Close();
        m().dbMailListFile->setText(file);
        m().txtTable->SetFileName(file);
        m().txtTable->Open();
        m().MergeFieldCount = m().txtTable->FieldCount();
        m().mnuInsert->clear();
        for (int i = 0; i < m().txtTable->FieldCount(); ++i)
            m().mnuInsert->addAction(
                QStringLiteral("<<%1>>").arg(m().txtTable->Field(i)->FieldName().toUpper()));
        m().PreviewBar->setMaximum(m().txtTable->RecordCount());
        m().PreviewBar->setValue(1);
        m().PreviewBar->setValue(0);
        m().PreviewBar->setEnabled(true);
    }

    QString people() {
        return writeList("people.txt", "EMAILID,NAME,CC\n"
                                       "ann@x.org,Ann,boss@x.org\n"
                                       "bob@x.org,Bob,\n"
                                       "cy@x.org,Cy,cc3@x.org\n");
    }

    void setTemplate(const QString &subject, const QString &body, const QString &attachment = {}) {
        m().txtSubject->setText(subject);
        m().txtMessage->setPlainText(body);
        m().txtAttachment->setText(attachment);
    }

    void expectShown(const char *to, const char *subject, const QString &label,
                     const QString &active) {
        EXPECT_EQ(m().txtMPTO->text(), QLatin1StringView(to));
        EXPECT_EQ(m().txtMPSubject->text(), QLatin1StringView(subject));
        EXPECT_EQ(m().lblRec->text(), label);
        EXPECT_EQ(m().statusPanel(1), active);
    }
};

TEST_F(PreviewPage, StartsWithTheDesignedSlider) {
    EXPECT_EQ(m().PreviewBar->minimum(), 0);
    EXPECT_EQ(m().PreviewBar->maximum(), 1);
    EXPECT_EQ(m().PreviewBar->singleStep(), 1);
    EXPECT_EQ(m().PreviewBar->pageStep(), 5);
    EXPECT_FALSE(m().PreviewBar->isEnabled());
    EXPECT_EQ(m().PreviewBar->toolTip(),
              QStringLiteral("Preview Each Message with EMail Merge active."));
    EXPECT_EQ(m().lblRec->text(), QStringLiteral("... of ..."));
    EXPECT_FALSE(m().txtMPMessage->isVisible());
    for (QLineEdit *e :
         {m().txtMPTO, m().txtMPCC, m().txtMPBCC, m().txtMPSubject, m().txtMPAttachment})
        EXPECT_TRUE(e->isReadOnly()) << qPrintable(e->objectName());
    EXPECT_TRUE(m().txtMPPreview->isReadOnly());
}

TEST_F(PreviewPage, WalksTheRecordsWithTheSlider) {
    setTemplate(QStringLiteral("Hi <<name>>"), QStringLiteral("Dear <<NAME>>,\nfor <<EMAILID>>"),
                QStringLiteral("c:/<<NAME>>.pdf"));
    openList(people());

    // A fresh list shows record 1 as the top.
    expectShown("ann@x.org", "Hi Ann", QStringLiteral("Rec: Top of 3"),
                QStringLiteral("Active: Top"));
    EXPECT_EQ(m().txtMPCC->text(), QStringLiteral("boss@x.org"));
    EXPECT_EQ(MemoLines(m().txtMPMessage), (QStringList{"Dear Ann,", "for ann@x.org"}));
    m().butPreview->click(); // the body display follows once it is shown
    EXPECT_EQ(m().txtMPPreview->toPlainText(), QStringLiteral("Dear Ann,\nfor ann@x.org"));
    EXPECT_EQ(m().txtMPAttachment->text(), QStringLiteral("c:/Ann.pdf"));

    // 0 to 1 shows record 1 again, now by its number.
    m().PreviewBar->setValue(1);
    expectShown("ann@x.org", "Hi Ann", QStringLiteral("Rec: 1 of 3"), QStringLiteral("Active: 1"));
    m().PreviewBar->setValue(3);
    expectShown("cy@x.org", "Hi Cy", QStringLiteral("Rec: 3 of 3"), QStringLiteral("Active: 3"));
    // A record picked in the grid does not change what the slider shows.
    m().txtTable->First();
    m().PreviewBar->setValue(2);
    expectShown("bob@x.org", "Hi Bob", QStringLiteral("Rec: 2 of 3"), QStringLiteral("Active: 2"));
    // Bob has no CC: the CC of the record before is not kept.
    EXPECT_EQ(m().txtMPCC->text(), QString());
    // Beyond the end: the nearest end.
    m().PreviewBar->setValue(99);
    expectShown("cy@x.org", "Hi Cy", QStringLiteral("Rec: 3 of 3"), QStringLiteral("Active: 3"));
}

// Each part of the template, edited, shows in the preview of the record
// the slider stands on within a frame, without a move of the slider; a
// burst of edits is one merge. Edits made elsewhere show when the page is.
TEST_F(PreviewPage, TheTemplateAsEditedShowsWithoutAMove) {
    setTemplate(QStringLiteral("One <<NAME>>"), QStringLiteral("Dear <<NAME>>"));
    openList(people());
    m().PreviewBar->setValue(2);
    m().butPreview->click();
    int merges = 0;
    QObject::connect(m().txtMPSubject, &QLineEdit::textChanged, &m(), [&] { ++merges; });
    for (const char *subject : {"T", "Tw", "Two", "Two <<NAME>>"})
        m().txtSubject->setText(QLatin1StringView(subject));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return m().txtMPSubject->text() == QStringLiteral("Two Bob"); }, 2000));
    EXPECT_EQ(merges, 1);

    m().txtMessage->setPlainText(QStringLiteral("Hello <<NAME>>"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return MemoLines(m().txtMPMessage) == QStringList{"Hello Bob"}; }, 2000));
    m().txtAttachment->setText(QStringLiteral("<<NAME>>.pdf"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return m().txtMPAttachment->text() == QStringLiteral("Bob.pdf"); }, 2000));
    m().cboFormat->setCurrentIndex(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m().txtMPHtml->mergedHtml().isEmpty(); }, 2000));

    m().cboFormat->setCurrentIndex(0);
    m().butMessage->click();
    m().txtSubject->setText(QStringLiteral("Three <<NAME>>"));
    m().butPreview->click();
    EXPECT_EQ(m().txtMPSubject->text(), QStringLiteral("Three Bob"));
    EXPECT_EQ(m().lblRec->text(), QStringLiteral("Rec: 2 of 3"));
}

// A list loaded anew starts the slider at its first record, whatever
// record the last list was shown at.
TEST_F(PreviewPage, ANewListStartsAtTheFirstRecord) {
    setTemplate(QStringLiteral("Hi <<NAME>>"), QString());
    m().cboDBType->setCurrentIndex(DatabaseTypes::TextIndex);
    Q_EMIT m().cboDBType->activated(DatabaseTypes::TextIndex);
    answers.fileAnswers.push_back({people()});
    m().butFormatOpen->click();
    m().PreviewBar->setValue(3);
    EXPECT_EQ(m().txtMPSubject->text(), QStringLiteral("Hi Cy"));
    answers.fileAnswers.push_back({writeList(
        "more.txt", "EMAILID,NAME\nd@x.org,Di\ne@x.org,Ed\nf@x.org,Flo\ng@x.org,Gus\n")});
    m().butFormatOpen->click();
    EXPECT_EQ(m().PreviewBar->value(), 0);
    expectShown("d@x.org", "Hi Di", QStringLiteral("Rec: Top of 4"), QStringLiteral("Active: Top"));
    m().PreviewBar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    m().PreviewBar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(m().txtMPSubject->text(), QStringLiteral("Hi Ed"));
}

// The addresses come from the record being merged only: a list without CC
// or EMAILID never sends with those of an earlier list.
TEST_F(PreviewPage, AddressesOfAnEarlierListAreNotKept) {
    setTemplate(QStringLiteral("s"), QStringLiteral("b"));
    openList(writeList("full.txt", "EMAILID,CC,BCC\nto@x.org,cc@x.org,bcc@x.org\n"));
    EXPECT_EQ(m().txtMPTO->text(), QStringLiteral("to@x.org"));
    EXPECT_EQ(m().txtMPCC->text(), QStringLiteral("cc@x.org"));
    EXPECT_EQ(m().txtMPBCC->text(), QStringLiteral("bcc@x.org"));

    openList(writeList("bare.txt", "NAME\nAnn\nBob\n"));
    EXPECT_EQ(m().txtMPTO->text(), QString());
    EXPECT_EQ(m().txtMPCC->text(), QString());
    EXPECT_EQ(m().txtMPBCC->text(), QString());
}

TEST_F(PreviewPage, MergesOnlyTheCountedFields) {
    setTemplate(QStringLiteral("<<EMAILID>> <<NAME>>"), QString());
    openList(people());
    m().MergeFieldCount = 1;
    m().PreviewBar->setValue(2);
    EXPECT_EQ(m().txtMPSubject->text(), QStringLiteral("bob@x.org <<NAME>>"));
    m().MergeFieldCount = 50; // more than the list has
    m().PreviewBar->setValue(1);
    EXPECT_EQ(m().txtMPSubject->text(), QStringLiteral("ann@x.org Ann"));
}

TEST_F(PreviewPage, MergedTextIsPlainTextNeverMarkup) {
    setTemplate(QStringLiteral("<b>s</b>"), QStringLiteral("<b><<NAME>></b> &amp; <br>"));
    m().butPreview->click();
    openList(writeList("html.txt", "EMAILID,NAME\nx@y.org,<i>Ann</i>\n"));
    EXPECT_EQ(m().txtMPPreview->toPlainText(), QStringLiteral("<b><i>Ann</i></b> &amp; <br>"));
    EXPECT_EQ(MemoLines(m().txtMPMessage), QStringList{"<b><i>Ann</i></b> &amp; <br>"});
    EXPECT_EQ(m().txtMPSubject->text(), QStringLiteral("<b>s</b>"));
}

// The body display (not what a send reads) follows a burst of moves within
// its interval, ending on the last record.
TEST_F(PreviewPage, TheBodyDisplayCatchesUpWithABurst) {
    setTemplate(QStringLiteral("s"), QStringLiteral("Dear <<NAME>>,\nBye"));
    m().butPreview->click();
    openList(people());
    EXPECT_EQ(m().txtMPPreview->toPlainText(), QStringLiteral("Dear Ann,\nBye"));
    m().PreviewBar->setValue(2);
    m().PreviewBar->setValue(3);
    EXPECT_EQ(MemoLines(m().txtMPMessage), (QStringList{"Dear Cy,", "Bye"}));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return m().txtMPPreview->toPlainText() == QStringLiteral("Dear Cy,\nBye"); }, 2000));
    // Lines added or removed by a changed template.
    setTemplate(QStringLiteral("s"), QStringLiteral("One\n<<NAME>>\nThree"));
    QTest::qWait(60);
    m().PreviewBar->setValue(1);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return m().txtMPPreview->toPlainText() == QStringLiteral("One\nAnn\nThree"); },
        2000));
    EXPECT_EQ(MemoLines(m().txtMPMessage), (QStringList{"One", "Ann", "Three"}));
}

TEST_F(PreviewPage, NothingHappensWithoutListOrTemplateFile) {
    setTemplate(QStringLiteral("s"), QStringLiteral("b"));
    m().PreviewBar->setValue(1);
    EXPECT_EQ(m().lblRec->text(), QStringLiteral("... of ..."));
    EXPECT_EQ(m().txtMPSubject->text(), QString());
}

// The merge switches the editor's word wrap on, and merges its
// paragraphs: a paragraph wider than the editor is one line, wrapped or
// not.
TEST_F(PreviewPage, TheMergeSwitchesTheWordWrapOnAndTakesParagraphs) {
    QString paragraph;
    for (int i = 0; i < 40; ++i)
        paragraph += QStringLiteral("<<NAME>>%1 ").arg(i);
    setTemplate(QStringLiteral("s"), paragraph + QStringLiteral("\nBye"));
    openList(people());
    for (const int position : {1, 2}) {
        m().chkWrap->setChecked(false); // a tab click left the message page
        m().PreviewBar->setValue(position);
        EXPECT_NE(m().txtMessage->lineWrapMode(), QTextEdit::NoWrap);
        const QStringList lines = MemoLines(m().txtMPMessage);
        ASSERT_EQ(lines.size(), 2) << position;
        EXPECT_FALSE(lines[0].contains(QStringLiteral("<<"))) << position;
        EXPECT_EQ(lines[1], QStringLiteral("Bye"));
    }
}

TEST_F(PreviewPage, OpeningATemplateRefreshesThePreview) {
    openList(people());
    m().PreviewBar->setValue(2);
    const QString file = dir.filePath(QStringLiteral("t.pmg"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Subject:\r\nFor <<NAME>>\r\nMessage:\r\nHello\r\n");
    f.close();
    m().butSendMail->setEnabled(false);
    m().PreviewBar->setEnabled(false);
    answers.fileAnswers.push_back({file});
    m().butMessageBrowse->click();
    EXPECT_EQ(m().PreviewBar->value(), 0);
    EXPECT_EQ(m().PreviewBar->maximum(), 3);
    EXPECT_TRUE(m().PreviewBar->isEnabled());
    EXPECT_TRUE(m().butSendMail->isEnabled());
    expectShown("ann@x.org", "For Ann", QStringLiteral("Rec: Top of 3"),
                QStringLiteral("Active: Top"));
}

// Opening a template over an empty list: the slider's new maximum 0 moves
// it from 1 to the top, which merges the template with nothing to put in.
TEST_F(PreviewPage, AnEmptyListShowsTheTemplateWithoutAddresses) {
    openList(writeList("empty.txt", "EMAILID,NAME\n"));
    m().txtMPTO->setText(QStringLiteral("stale@x.org"));
    const QString file = dir.filePath(QStringLiteral("t.pmg"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Subject:\r\nHi <<NAME>>\r\nMessage:\r\n");
    f.close();
    answers.fileAnswers.push_back({file});
    m().butMessageBrowse->click();
    EXPECT_EQ(m().PreviewBar->maximum(), 0);
    expectShown("", "Hi <<NAME>>", QStringLiteral("Rec: Top of 0"), QStringLiteral("Active: Top"));
}

// Markdown and HTML show the merged HTML rendered in place of the plain
// display; a value holding markup shows as the text it is; the working copy
// holds the plain twin. Back to plain text, the page is as it always was.
TEST_F(PreviewPage, RichBodiesShowRenderedWithValuesAsText) {
    const QString list = writeList("rich.txt", "EMAILID,NAME\n"
                                               "ann@x.org,<script>alert(1)</script> & Co\n");
    const struct {
        int format;
        QString body;
        QStringList twin;
    } cases[] = {
        {1,
         QStringLiteral("# Hi <<NAME>>\n\n**bold**"),
         {QStringLiteral("Hi <script>alert(1)</script> & Co"), QString(), QStringLiteral("bold")}},
        {2,
         QStringLiteral("<h1>Hi <<NAME>></h1>\n<p><b>bold</b></p>"),
         {QStringLiteral("Hi <script>alert(1)</script> & Co"), QString(), QStringLiteral("bold")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        setTemplate(QStringLiteral("S"), c.body);
        m().cboFormat->setCurrentIndex(c.format);
        openList(list);
        m().butPreview->click();
        EXPECT_TRUE(m().txtMPHtml->isVisible());
        EXPECT_FALSE(m().txtMPPreview->isVisible());
        const QString html = m().txtMPHtml->mergedHtml();
        EXPECT_FALSE(html.contains(QStringLiteral("<script>"))) << html.toStdString();
        EXPECT_TRUE(html.contains(QStringLiteral("&lt;script&gt;"))) << html.toStdString();
        const QTextDocument *doc = m().txtMPHtml->document();
        EXPECT_TRUE(doc->toPlainText().startsWith(
            QStringLiteral("Hi <script>alert(1)</script> & Co\nbold")))
            << doc->toPlainText().toStdString();
        EXPECT_TRUE(doc->toHtml().contains(QStringLiteral("font-weight:")));
        EXPECT_EQ(m().txtMPMessage->lines(), c.twin);
    }

    m().cboFormat->setCurrentIndex(0);
    setTemplate(QStringLiteral("S"), QStringLiteral("**<<NAME>>**"));
    m().PreviewBar->setValue(1);
    EXPECT_TRUE(m().txtMPPreview->isVisible());
    EXPECT_FALSE(m().txtMPHtml->isVisible());
    EXPECT_EQ(m().txtMPPreview->toPlainText(),
              QStringLiteral("**<script>alert(1)</script> & Co**"));
}

// The rendered preview fetches images from local files only, relative ones
// from the template's folder; nothing remote and no style sheets.
TEST_F(PreviewPage, TheRenderedPreviewLoadsLocalImagesOnly) {
    const QByteArray png =
        QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+"
                               "M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");
    QDir(dir.path()).mkdir(QStringLiteral("tpl"));
    writeList("tpl/logo.png", png);
    HtmlPreview box;
    box.setMergedHtml(QString(), dir.filePath(QStringLiteral("tpl")));
    const struct {
        int type;
        QUrl url;
        bool loaded;
    } cases[] = {
        {QTextDocument::ImageResource, QUrl(QStringLiteral("logo.png")), true},
        {QTextDocument::ImageResource,
         QUrl::fromLocalFile(dir.filePath(QStringLiteral("tpl/logo.png"))), true},
        {QTextDocument::ImageResource, QUrl(QStringLiteral("missing.png")), false},
        {QTextDocument::ImageResource, QUrl(QStringLiteral("http://127.0.0.1:9/logo.png")), false},
        {QTextDocument::ImageResource, QUrl(QStringLiteral("https://example.com/logo.png")), false},
        {QTextDocument::StyleSheetResource, QUrl(QStringLiteral("logo.png")), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url.toString().toStdString());
        const QVariant v = box.loadResource(c.type, c.url);
        EXPECT_EQ(v.isValid(), c.loaded);
        if (c.loaded) {
            EXPECT_EQ(v.toByteArray(), png);
        }
    }
    EXPECT_FALSE(box.openLinks());
    EXPECT_FALSE(box.openExternalLinks());
}

} // namespace
