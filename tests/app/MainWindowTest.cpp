// Program start, the window's controls and size, and closing.
#include "AppFixture.h"

#include "app/AboutBox.h"
#include "app/ClickLabel.h"
#include "app/DataFiles.h"
#include "app/PageControl.h"
#include "app/SendMailDialog.h"
#include "base/Exceptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSoundEffect>
#include <QStatusBar>
#include <QTabBar>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <cstdio>

#include <cstdio>

namespace {

using MainWindow = AppFixture;

// Checks the window right after start() against its design, area by area: titles and window flags,
// the tool bar, the pages, the status bar, the options panel, the configuration defaults, the SMTP
// client and the help page. It ends by checking that no message box was recorded during start-up.
TEST_F(MainWindow, StartsWithTheDesignedState) {
    start();
    EXPECT_EQ(AppShell::title(), QStringLiteral("Corrimet"));
    EXPECT_EQ(AppShell::hintHidePause(), 60000);
    EXPECT_EQ(m().windowTitle(), QStringLiteral("Posmeran"));
    // The window offers a minimize button but no maximize button.
    EXPECT_FALSE(m().windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(m().windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(program->about().objectName(), QStringLiteral("frmAbout"));
    EXPECT_EQ(program->sendMailDialog().objectName(), QStringLiteral("SendMailDialog"));

    // Tool bar: six grouped buttons, Message down.
    const char *buttons[] = {"butMailList", "butMessage", "butPreview",
                             "butStatus",   "butConfig",  "butHelp"};
    // Parallel to the buttons array: entry i of both arrays describes the same button, and the
    // loop below reads exactly six of each.
    const char *hints[] = {"Enter Mail Merge List",
                           "Enter Mail Message",
                           "Mail Message Preview with Merge",
                           "SMTP Mail Sending Status",
                           "Configuration of SMTP Mail Server",
                           "Help on Posmeran"};
    // Only index 1, butMessage, is expected to be checked, which matches shtMessage being the
    // current page further down. Every button must point with a hand cursor and be exactly 71 by
    // 70 pixels.
    for (int i = 0; i < 6; ++i) {
        // ASSERT_NE ends the test at the first button it cannot find, so the name is reported and
        // b is never used while null.
        auto *b = m().findChild<QToolButton *>(QLatin1StringView(buttons[i]));
        ASSERT_NE(b, nullptr) << buttons[i];
        EXPECT_EQ(b->toolTip(), QLatin1StringView(hints[i]));
        EXPECT_EQ(b->isChecked(), i == 1) << buttons[i];
        EXPECT_EQ(b->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_EQ(b->size(), QSize(71, 70));
    }

    // Pages, tabs at the bottom, Message current.
    const char *pages[] = {"shtMailList", "shtMessage", "shtPreview",
                           "shtStatus",   "shtConfig",  "shtHelp"};
    // Parallel to pages: caption i is the tab text of page i.
    const char *captions[] = {"Mailing List",           "Message",
                              "Mail Preview with Data", "Sending Status",
                              "Mail Configuration",     "Mail Help"};
    EXPECT_EQ(m().PageControl->tabPosition(), QTabWidget::South);
    // Asserting the count before the loop keeps widget(i) and tabText(i) inside the six pages that
    // exist.
    ASSERT_EQ(m().PageControl->count(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(m().PageControl->widget(i)->objectName(), QLatin1StringView(pages[i]));
        EXPECT_EQ(m().PageControl->tabText(i), QLatin1StringView(captions[i]));
    }
    EXPECT_EQ(m().PageControl->currentWidget(), m().shtMessage);

    // Status bar panels.
    const char *panels[] = {"Total:", "Active:", "Reserved", "Fields: ", "Status:"};
    // Only the first four panels have a fixed width. The fifth panel is only held to at least 200
    // pixels. The 3-pixel reserved panel is the same one expectNothingCutOff skips.
    const int widths[] = {92, 94, 3, 55};
    // statusPanel(i) gives the panel's text, while statusPanels[i] is the panel widget whose width
    // is read below.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(m().statusPanel(i), QLatin1StringView(panels[i]));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(m().statusPanels[i]->width(), widths[i]);
    EXPECT_GE(m().statusPanels[4]->width(), 200);
    EXPECT_FALSE(m().StatusBarDB->isSizeGripEnabled());
    EXPECT_EQ(m().ProgressBar->minimum(), 0);
    EXPECT_EQ(m().ProgressBar->maximum(), 100);

    // Options panel.
    EXPECT_EQ(m().GroupBox1->title(), QStringLiteral("Program Options "));
    EXPECT_FALSE(m().butSendMail->isEnabled());
    EXPECT_FALSE(m().butStopMail->isEnabled());
    EXPECT_FALSE(m().chkTest->isChecked());
    EXPECT_FALSE(m().StopMail->isVisible());
    // The start field holds a single space, and each of the four rate labels holds " N/A" with a
    // leading space.
    EXPECT_EQ(m().txtStart->text(), QStringLiteral(" "));
    for (QLabel *l : {m().txtBeen, m().txtSent, m().txtPerMin, m().txtPerHr})
        EXPECT_EQ(l->text(), QStringLiteral(" N/A"));
    EXPECT_EQ(m().butExit->text(), QStringLiteral("E&xit"));
    EXPECT_EQ(m().Image1->toolTip(), QStringLiteral("Goto Trevannic's Software Site"));

    // Configuration defaults after FormCreate and the first FormShow.
    EXPECT_EQ(m().txtServerPort->text(), QStringLiteral("25"));
    EXPECT_EQ(m().txtTimeOut->text(), QStringLiteral("60"));
    EXPECT_EQ(m().EncodingComboBox->currentText(), QStringLiteral("MIME"));
    EXPECT_EQ(m().CharSetComboBox->currentText(), QStringLiteral("US-ASCII"));
    EXPECT_FALSE(m().chkMailWrap->isEnabled());
    EXPECT_TRUE(m().chkHints->isChecked());
    EXPECT_TRUE(m().chkDoneSnd->isChecked());
    EXPECT_FALSE(m().chkAutoShutdown->isChecked());
    EXPECT_TRUE(m().chkVersion->isChecked());
    EXPECT_FALSE(m().chkVersion->isEnabled());
    EXPECT_FALSE(m().CheckBox2->isEnabled());
    EXPECT_FALSE(m().CheckBox2->isVisible());
    EXPECT_TRUE(m().Memo1->isReadOnly());
    EXPECT_TRUE(m().Memo1->font().bold());
    // Splitting on newlines must give five parts, so a text "a\nb\nc\nd\ne" with four line breaks
    // passes.
    EXPECT_EQ(m().Memo1->toPlainText().split(QLatin1Char('\n')).size(), 5);
    EXPECT_TRUE(m().chkAutoShutdown->toolTip().contains(QStringLiteral("\"Mailer.log\"")));
    EXPECT_TRUE(m().txtMessage->toolTip().startsWith(QStringLiteral("Mail Merge Message Body.")));

    // The SMTP client: the server copied, the sockets library loaded, the
    // fallback port still the design value.
    EXPECT_TRUE(m().msSMTP->WinsockLoaded());
    // The port box shows 25, while the client's own default port stays at 26; the two values are
    // checked separately.
    EXPECT_EQ(m().msSMTP->DefaultPort(), 26);

    // Help page and hidden state.
    EXPECT_EQ(m().txtHelpDoc->toPlainText(), QStringLiteral("posmeran_help.rtf  Help File"));
    EXPECT_TRUE(m().PlusMemo1->toPlainText().contains(QStringLiteral("EMAILID")));
    EXPECT_EQ(m().txtReadDialog->text(), QStringLiteral("0"));
    EXPECT_EQ(m().txtDialogLine->text(), QStringLiteral("N/A"));
    EXPECT_EQ(m().butCurrentVersion->text(), QStringLiteral("Live Update Check"));
    // The one-second timer exists but is not running after start.
    EXPECT_EQ(m().Timer1->interval(), 1000);
    EXPECT_FALSE(m().Timer1->isActive());
    EXPECT_TRUE(m().chkWrap->isChecked());
    EXPECT_FALSE(m().chkWrap->isVisible());
    EXPECT_FALSE(m().butMessageSave->isEnabled());
    EXPECT_EQ(m().sndError->source(), QUrl()); // no error.wav here: not an error
    EXPECT_TRUE(answers.boxes.isEmpty());
}

// Each listed name must resolve through findChild to some descendant of the window. The search is
// for QObject rather than QWidget, so the timer and the three sound effects count as well. A
// missing name is streamed into the failure message.
TEST_F(MainWindow, EveryNamedControlCarriesItsName) {
    start();
    const char *names[] = {"tbar",
                           "PageControl",
                           "ProgressBar",
                           "GroupBox1",
                           "StatusBarDB",
                           "butSendMail",
                           "chkTest",
                           "butStopMail",
                           "butOpenProject",
                           "butSaveProject",
                           "Image1",
                           "StopMail",
                           "txtStart",
                           "txtBeen",
                           "txtSent",
                           "txtPerMin",
                           "txtPerHr",
                           "butAbout",
                           "butExit",
                           "grpServerOptions",
                           "txtServerName",
                           "txtServerPort",
                           "butServerPortDefault",
                           "txtTimeOut",
                           "txtReplyName",
                           "txtReplyAddress",
                           "EncodingComboBox",
                           "CharSetComboBox",
                           "chkReturnReceipt",
                           "chkMailWrap",
                           "chkHints",
                           "grpMailOptions",
                           "chkRecSnd",
                           "chkDoneSnd",
                           "chkErrorSnd",
                           "chkAutoShutdown",
                           "chkVersion",
                           "chkAdvertise",
                           "CheckBox2",
                           "Memo1",
                           "Label25",
                           "Label26",
                           "Image7",
                           "Label22",
                           "Label24",
                           "butCurrentVersion",
                           "PlusMemo1",
                           "txtHelpDoc",
                           "txtReadDialog",
                           "txtDialogLine",
                           "txtMessage",
                           "butMessageSave",
                           "chkWrap",
                           "txtProject",
                           "txtAdvertise",
                           "txtCurrentVersion",
                           "txtInternet",
                           "Timer1",
                           "sndError",
                           "sndDone",
                           "sndChange"};
    for (const char *name : names)
        EXPECT_NE(m().findChild<QObject *>(QLatin1StringView(name)), nullptr) << name;
}

// Every visible control lies inside its parent and gets at least the room
// it asks for, on every page.
// Every visible control of every page lies inside its parent and gets at
// least the room it asks for; the window is its design size unless the
// fonts ask for more.
void expectNothingCutOff(TMain &m) {
    // The frame is the outer size minus the client size. Design sizes are outer sizes, so the
    // expected client width is DesignOuterWidth minus the frame width, or the minimum size hint if
    // that is larger. For example, a design width of 800 with a 10-pixel frame expects 790, unless
    // the hint asks for 820, in which case 820 is expected.
    const QSize frame = m.frameGeometry().size() - m.size();
    const QSize min = m.minimumSizeHint();
    EXPECT_EQ(m.width(), qMax(TMain::DesignOuterWidth - frame.width(), min.width()));
    EXPECT_EQ(m.height(), qMax(TMain::DesignOuterHeight - frame.height(), min.height()));
    // The sizes that were compared are printed, so a run on another platform or font set shows
    // what was measured.
    std::printf("window %dx%d, frame %dx%d, minimum %dx%d\n", m.width(), m.height(), frame.width(),
                frame.height(), min.width(), min.height());

    for (int page = 0; page < TMain::PageCount; ++page) {
        // Only the active page's controls are visible, and processing events lets that page's
        // layout settle before geometry is read. Running through every page therefore checks every
        // control once.
        m.setActivePage(page);
        QCoreApplication::processEvents();
        const QList<QWidget *> all = m.findChildren<QWidget *>();
        for (QWidget *w : all) {
            // Only labels, buttons, line edits, combo boxes and group boxes are checked. Hidden
            // widgets and Qt's internal children, whose names start with "qt_", are passed over.
            const bool control = qobject_cast<QLabel *>(w) || qobject_cast<QAbstractButton *>(w) ||
                                 qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w) ||
                                 qobject_cast<QGroupBox *>(w);
            if (!control || !w->isVisible() || w->objectName().startsWith(u"qt_"))
                continue;
            if (w == m.statusPanels[2])
                continue; // the reserved panel is 3 pixels wide by design
            if (w->size().isEmpty() && !w->minimumSizeHint().isValid())
                continue; // asks for no room, gets none (an empty grid's corner)
            // Failure messages name the control, or its class name when it has no object name.
            const QString what = w->objectName().isEmpty()
                                     ? QStringLiteral("unnamed ") + w->metaObject()->className()
                                     : w->objectName();
            // The control's rectangle in parent coordinates must fit inside the parent's
            // rectangle. A control that hangs over its parent's edge fails even if it meets its
            // own minimum size.
            const QRect inParent(w->pos(), w->size());
            EXPECT_TRUE(w->parentWidget()->rect().contains(inParent))
                << qPrintable(what) << " on page " << page;
            const QSize need = w->minimumSizeHint();
            EXPECT_GE(w->width(), need.width()) << qPrintable(what) << " on page " << page;
            EXPECT_GE(w->height(), need.height()) << qPrintable(what) << " on page " << page;
        }
    }
    // After the page loop, each tab's rectangle must also lie inside the tab bar, so no tab
    // caption is clipped.
    QTabBar *tabs = m.PageControl->tabBar();
    for (int i = 0; i < tabs->count(); ++i)
        EXPECT_TRUE(tabs->rect().contains(tabs->tabRect(i))) << "tab " << i;
}

// The same checks at the default fonts, where the window should come out at its design size unless
// the fonts need more room.
TEST_F(MainWindow, NoControlIsCutOff) {
    start();
    expectNothingCutOff(m());
}

// Larger fonts than the design's: the window grows to the smallest size
// that still shows every control whole.
TEST_F(MainWindow, GrowsForLargerFonts) {
    start();
    // The font is changed while the window is hidden, and pending events are processed before and
    // after showing it again. The size checks therefore see the window as first shown with
    // 12-point text.
    m().hide();
    QFont big = m().font();
    big.setPointSizeF(12);
    m().setFont(big);
    QCoreApplication::processEvents();
    m().show();
    QCoreApplication::processEvents();
    // The client width alone must exceed the design's outer width, so the larger font really
    // forced the window to grow.
    EXPECT_GT(m().width(), TMain::DesignOuterWidth);
    expectNothingCutOff(m());
}

// One close scenario. unsaved is applied as the enabled state of butMessageSave. answer is the
// queued reply to the save question. expectedSaves is the number of save dialogs expected.
// expectedLogs is 1 when Mailer.log, Mailer.err and one information box should all appear,
// otherwise 0.
struct CloseCase {
    const char *name;
    bool unsaved;
    BoxAnswer answer;
    bool autoShutdown;
    int expectedSaves;
    int expectedLogs;
};

class MainWindowClose : public AppFixture, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(MainWindowClose, AsksOnceWritesLogsAndStoresSettings) {
    const CloseCase &c = GetParam();
    start();
    // An enabled save button stands for an unsaved message, which is what the close asks about.
    m().butMessageSave->setEnabled(c.unsaved);
    m().chkAutoShutdown->setChecked(c.autoShutdown);
    // A reply name that is not yet stored lets the test prove that settings are written on close,
    // whatever the other choices are.
    m().txtReplyName->setText(QStringLiteral("Ann"));
    // The box answer and the save path are queued before the click, so any dialog the close opens
    // is answered at once.
    answers.boxAnswers.push_back(c.answer);
    const QString saved = dir.filePath(QStringLiteral("closed.pmg"));
    answers.fileAnswers.push_back({saved});
    ASSERT_FALSE(isStored(QStringLiteral("Reply Name")));

    m().butExit->click();

    EXPECT_FALSE(m().isVisible());
    // The save question appears only when the message is unsaved, and then exactly once.
    EXPECT_EQ(answers.boxesOf(BoxKind::Confirmation).size(), c.unsaved ? 1 : 0);
    if (c.unsaved) {
        EXPECT_EQ(answers.boxesOf(BoxKind::Confirmation).first().text,
                  QStringLiteral("Save Changes to your Mail Message?"));
    }
    // Only UnsavedYes opens a save dialog and creates closed.pmg. Answering No closes without
    // saving.
    EXPECT_EQ(answers.fileDialogs.size(), c.expectedSaves);
    EXPECT_EQ(QFile::exists(saved), c.expectedSaves == 1);
    // Only AutoShutdown writes both log files into the test folder, and it reports that with one
    // information box.
    EXPECT_EQ(QFile::exists(dir.filePath(QStringLiteral("Mailer.log"))), c.expectedLogs == 1);
    EXPECT_EQ(QFile::exists(dir.filePath(QStringLiteral("Mailer.err"))), c.expectedLogs == 1);
    EXPECT_EQ(answers.boxesOf(BoxKind::Information).size(), c.expectedLogs);
    // The reply name is stored in every case, including when the save question was answered No.
    EXPECT_EQ(stored(QStringLiteral("Reply Name")), QStringLiteral("Ann"));
}

// In Saved and AutoShutdown, no box is expected to read the queued Yes. The lambda turns each
// case's name into its test-name suffix.
INSTANTIATE_TEST_SUITE_P(
    Cases, MainWindowClose,
    ::testing::Values(CloseCase{"Saved", false, BoxAnswer::Yes, false, 0, 0},
                      CloseCase{"UnsavedNo", true, BoxAnswer::No, false, 0, 0},
                      CloseCase{"UnsavedYes", true, BoxAnswer::Yes, false, 1, 0},
                      CloseCase{"AutoShutdown", false, BoxAnswer::Yes, true, 0, 1}),
    [](const auto &info) { return std::string(info.param.name); });

// The save path lies in a folder that does not exist, so saving the message fails. The close is
// then abandoned, the window stays visible, and exactly one error names the path.
TEST_F(MainWindow, AFailingTemplateSaveKeepsTheWindowOpen) {
    start();
    const QString unwritable = dir.filePath(QStringLiteral("no-such-folder/x.pmg"));
    answers.fileAnswers.push_back({unwritable});
    m().butMessageSave->setEnabled(true);
    answers.boxAnswers.push_back(BoxAnswer::Yes);
    m().close();
    EXPECT_TRUE(m().isVisible());
    EXPECT_EQ(errorTexts(), QStringList{QStringLiteral("Cannot create file ") + unwritable});
}

TEST_F(MainWindow, SettingsThatCannotBeStoredDoNotBlockTheClose) {
    // A folder named settings.ini is made before start, so the settings cannot be written as a
    // file. The close still hides the window and reports one error naming iniPath().
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("settings.ini")));
    start();
    m().close();
    EXPECT_FALSE(m().isVisible());
    EXPECT_EQ(errorTexts(), QStringList{QStringLiteral("Cannot create file ") + iniPath()});
}

// The setting is changed behind the window's back after start. Opening the About box, recorded as
// a modal form, must bring the stored reply name back into txtReplyName.
TEST_F(MainWindow, AboutBoxShowsVersionAndReloadsSettings) {
    start();
    store(QStringLiteral("Reply Name"), QStringLiteral("Stored Elsewhere"));
    m().butAbout->click();
    EXPECT_EQ(answers.modalForms, QStringList{QStringLiteral("frmAbout")});
    EXPECT_EQ(program->about().lblProductName->text(), QStringLiteral("Posmeran"));
    EXPECT_TRUE(program->about().lblVersion->text().contains(QLatin1Char('.')));
    EXPECT_EQ(m().txtReplyName->text(), QStringLiteral("Stored Elsewhere"));
}

TEST_F(MainWindow, LinkControlsOpenTheMakersPage) {
    start();
    for (ClickLabel *l :
         {m().Image1, m().Image7, m().Label22, m().Label24, m().Label25, m().Label26}) {
        // Each link control is clicked on the page that shows it: Image1 on the Message page,
        // Label25 and Label26 on the Config page, the rest on the Help page. A control on a hidden
        // page would not take the click.
        m().setActivePage(l == m().Image1                          ? TMain::PageMessage
                          : (l == m().Label25 || l == m().Label26) ? TMain::PageConfig
                                                                   : TMain::PageHelp);
        QCoreApplication::processEvents();
        QTest::mouseClick(l, Qt::LeftButton);
    }
    // All six clicks must have asked to open a URL, and each URL must be the maker site address.
    ASSERT_EQ(answers.urls.size(), 6);
    for (const QUrl &u : answers.urls)
        EXPECT_EQ(u, QUrl(TMain::makerSiteUrl()));
}

TEST_F(MainWindow, LoadsTheHelpFileOfTheWorkingDirectory) {
    QFile f(QDir::current().filePath(QStringLiteral("posmeran_help.rtf")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A minimal RTF file whose plain text must come out with the bold group's text inline and each
    // \par as a line end, giving "Read me\nSecond" with no trailing newline.
    f.write("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Read {\\b me}\\par Second\\par}");
    f.close();
    start();
    EXPECT_EQ(m().txtHelpDoc->toPlainText(), QStringLiteral("Read me\nSecond"));
}

// An installed program finds its sounds and help file in its data folder
// (beside its executable: <bin>/../share/posmeran, else the XDG data
// folders) when the working directory has none; the working directory's
// own copy still wins.
TEST_F(MainWindow, FindsSoundsAndHelpInTheInstalledDataFolder) {
    // Writes a help file and an empty done.wav into the folder. A fatal assertion inside the
    // lambda returns only from the lambda, not from the test.
    const auto writeHelp = [](const QString &folder, const QByteArray &text) {
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile f(QDir(folder).filePath(QStringLiteral("posmeran_help.rtf")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\\rtf1\\ansi " + text + "\\par}");
        QFile wav(QDir(folder).filePath(QStringLiteral("done.wav")));
        ASSERT_TRUE(wav.open(QIODevice::WriteOnly));
    };
    // The installed data folder must not exist beforehand, so the only files found there are the
    // ones this test writes.
    const QString installed = DataFiles::installedFolder();
    ASSERT_FALSE(QDir(installed).exists()) << "a stale data folder in the build tree";
    QTemporaryDir xdg;
    // Kept so that each case can restore the variable after pointing it at the temporary XDG
    // folder.
    const QByteArray previousXdg = qgetenv("XDG_DATA_DIRS");
    struct Case {
        const char *name;
        QString folder;
        bool xdg;
        bool local;
        QString expected;
    };
    // Three places are tried: the folder beside the executable, a posmeran folder under an XDG
    // data directory, and the working directory over an installed copy, where the local text must
    // win.
    const Case cases[] = {
        {"beside the executable", installed, false, false, QStringLiteral("Installed")},
        {"in an XDG data folder", xdg.filePath(QStringLiteral("posmeran")), true, false,
         QStringLiteral("Installed")},
        {"the working directory wins", installed, false, true, QStringLiteral("Local")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeHelp(c.folder, "Installed");
        if (c.xdg)
            qputenv("XDG_DATA_DIRS", xdg.path().toLocal8Bit());
        if (c.local)
            writeHelp(QDir::currentPath(), "Local");
        // Files are written before start(), because the lookup happens while the program starts.
        start();
        EXPECT_EQ(m().txtHelpDoc->toPlainText(), c.expected);
        // The sound must be taken from the same folder as the help file, which is the working
        // directory when a local copy exists.
        const QString wavFolder = c.local ? QDir::currentPath() : c.folder;
        EXPECT_EQ(m().sndDone->source(),
                  QUrl::fromLocalFile(QDir(wavFolder).filePath(QStringLiteral("done.wav"))));
        // The program is destroyed, and the files and the environment are put back, so the next
        // case starts from nothing. Removing files that were never written only returns false.
        program.reset();
        QDir(c.folder).removeRecursively();
        QFile::remove(QStringLiteral("posmeran_help.rtf"));
        QFile::remove(QStringLiteral("done.wav"));
        qputenv("XDG_DATA_DIRS", previousXdg);
    }
    QDir(installed).removeRecursively();
    QDir().rmdir(QFileInfo(installed).path()); // <build>/tests/share, made for this test
}

} // namespace
