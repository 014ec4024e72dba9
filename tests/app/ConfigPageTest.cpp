// The handlers of the configuration page: port, time-out, Default, hints,
// forced lower case, leaving the page, presets and the sending limits.
#include "AppFixture.h"

#include "app/SettingsKeys.h"
#include "sendrun/SendPolicy.h"
#include "utils/TestEnv.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

namespace {

// Each test starts from a fresh program on an empty settings file in its own temporary directory,
// so stored values come only from what the test does.
class ConfigPage : public AppFixture {
protected:
    // Every test of this fixture begins with the window already shown.
    void SetUp() override {
        AppFixture::SetUp();
        start();
    }
};

// One bad text typed into the port or time-out box, with the exact text of the error box it must
// raise.
struct BadNumberCase {
    const char *name;
    bool port; // else the time-out
    const char *text;
    const char *error;
};

// Runs once per BadNumberCase, each time on a fresh program.
class ConfigBadNumber : public ConfigPage, public ::testing::WithParamInterface<BadNumberCase> {};

TEST_P(ConfigBadNumber, ShowsTheConversionErrorAndStoresNothing) {
    const BadNumberCase &c = GetParam();
    QLineEdit *edit = c.port ? m().txtServerPort : m().txtTimeOut;
    // A valid value first, so the test can check that the bad text leaves both the client's
    // setting and the stored text at 2525.
    edit->setText(QStringLiteral("2525"));
    ASSERT_TRUE(answers.boxes.isEmpty());
    const QString key = c.port ? QStringLiteral("SMTP Port") : QStringLiteral("SMTP TimeOut");
    ASSERT_EQ(stored(key), QStringLiteral("2525"));
    // Changed but not stored, to show that the failed conversion stores none of the page's other
    // fields either.
    m().txtReplyName->setText(QStringLiteral("changed, not yet stored"));

    edit->setText(QLatin1StringView(c.text));

    // Exactly one box: the bad text raises a single error.
    ASSERT_EQ(answers.boxes.size(), 1);
    EXPECT_EQ(answers.boxes[0].kind, BoxKind::Error);
    EXPECT_EQ(answers.boxes[0].caption, QStringLiteral("Corrimet"));
    EXPECT_EQ(answers.boxes[0].text, QLatin1StringView(c.error));
    // The client keeps the last good number, 2525, for the port and for the time-out.
    EXPECT_EQ(c.port ? int(m().msSMTP->DefaultPort()) : m().msSMTP->TimeOut(), 2525);
    EXPECT_EQ(stored(key), QStringLiteral("2525"));
    EXPECT_EQ(stored(QStringLiteral("Reply Name")), QString());
}

// The last argument names each instance after its case, so a failure reports PortTooBig and not an
// index.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigBadNumber,
    ::testing::Values(
        BadNumberCase{"PortEmpty", true, "", "'' is not a valid integer value"},
        BadNumberCase{"PortLetters", true, "25a", "'25a' is not a valid integer value"},
        BadNumberCase{"PortTooBig", true, "99999999999",
                      "'99999999999' is not a valid integer value"},
        BadNumberCase{"TimeOutEmpty", false, "", "'' is not a valid integer value"},
        BadNumberCase{"TimeOutDecimal", false, "1.5", "'1.5' is not a valid integer value"}),
    [](const auto &info) { return std::string(info.param.name); });

// The port keeps only its low 16 bits: 70000 - 65536 gives 4464. The settings keep the text as
// typed, and the time-out text with blanks still converts to 15.
TEST_F(ConfigPage, PortIsCutTo16BitsAndStoredAsTyped) {
    m().txtServerPort->setText(QStringLiteral("70000"));
    EXPECT_EQ(m().msSMTP->DefaultPort(), 70000 - 65536);
    EXPECT_EQ(stored(QStringLiteral("SMTP Port")), QStringLiteral("70000"));
    m().txtTimeOut->setText(QStringLiteral(" 15 "));
    EXPECT_EQ(m().msSMTP->TimeOut(), 15);
    EXPECT_EQ(stored(QStringLiteral("SMTP TimeOut")), QStringLiteral(" 15 "));
    EXPECT_TRUE(answers.boxes.isEmpty());
}

TEST_F(ConfigPage, DefaultButtonRunsOnlyTheHandlersOfRealChanges) {
    // Port already "25": neither the field nor the client's port changes.
    m().butServerPortDefault->click();
    EXPECT_EQ(m().txtServerPort->text(), QStringLiteral("25"));
    EXPECT_EQ(m().msSMTP->DefaultPort(), 26);
    // Nothing stored shows that the port handler did not run.
    EXPECT_FALSE(isStored(QStringLiteral("SMTP Port")));

    // With both fields changed, Default sets the port to 25 and the time-out to 60. Each change
    // runs its handler, which updates the client and stores the text.
    m().txtServerPort->setText(QStringLiteral("587"));
    m().txtTimeOut->setText(QStringLiteral("30"));
    m().butServerPortDefault->click();
    EXPECT_EQ(m().msSMTP->DefaultPort(), 25);
    EXPECT_EQ(m().msSMTP->TimeOut(), 60);
    EXPECT_EQ(stored(QStringLiteral("SMTP Port")), QStringLiteral("25"));
    EXPECT_EQ(stored(QStringLiteral("SMTP TimeOut")), QStringLiteral("60"));
}

TEST_F(ConfigPage, ServerAndReplyAddressAreForcedToLowerCase) {
    m().txtServerName->setText(QStringLiteral("Mail.Example.COM"));
    EXPECT_EQ(m().txtServerName->text(), QStringLiteral("mail.example.com"));
    m().txtReplyAddress->clear();
    // The reply address is typed key by key, so the lowering is checked on the user's own input
    // and not only on setText.
    QTest::keyClicks(m().txtReplyAddress, QStringLiteral("Ann@EXAMPLE.com"));
    EXPECT_EQ(m().txtReplyAddress->text(), QStringLiteral("ann@example.com"));
    m().txtReplyName->setText(QStringLiteral("Ann Tavisham"));
    // The reply name is not lowered, so mixed case survives.
    EXPECT_EQ(m().txtReplyName->text(), QStringLiteral("Ann Tavisham"));
}

// The same hover check runs before, during and after hints are off, so a missing tooltip can only
// come from the setting.
TEST_F(ConfigPage, HintsSwitchOffForTheWholeProgramAndAreStored) {
    QWidget *target = m().butExit;
    // Hovering, as the running program sees it: application event filters
    // only see events while the application's loop runs.
    const auto hover = [&] {
        // A tip still showing from the previous hover is hidden and waited away, or the check
        // could see the old one.
        QToolTip::hideText();
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
        bool shown = false;
        // The timer fires once exec below is running, so the event is sent inside the loop. quit
        // then returns from exec, and hover gives the result.
        QTimer::singleShot(0, target, [&] {
            QHelpEvent e(QEvent::ToolTip, QPoint(2, 2), target->mapToGlobal(QPoint(2, 2)));
            QApplication::sendEvent(target, &e);
            // Counts as shown only when the visible tip holds the button's own text.
            shown = QToolTip::isVisible() && QToolTip::text() == target->toolTip();
            QApplication::quit();
        });
        QApplication::exec();
        return shown;
    };
    EXPECT_TRUE(hover());
    // Tips stay up for a minute.
    EXPECT_EQ(target->toolTipDuration(), 60000);

    // Unchecking turns hints off through AppShell for the whole program, not only this button.
    // TearDown turns them back on for later tests.
    m().chkHints->setChecked(false);
    EXPECT_FALSE(AppShell::showHints());
    EXPECT_FALSE(hover());
    // Stored as "0" and "1".
    EXPECT_EQ(stored(QStringLiteral("Hints On")), QStringLiteral("0"));

    m().chkHints->setChecked(true);
    EXPECT_TRUE(hover());
    EXPECT_EQ(stored(QStringLiteral("Hints On")), QStringLiteral("1"));
    QToolTip::hideText();
}

TEST_F(ConfigPage, LeavingThePageStoresAllValues) {
    // Key clicks reach only the focused box, and focus needs an active window, so both are checked
    // before typing.
    m().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m()));
    m().butConfig->click();
    m().txtReplyName->setFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(m().txtReplyName->hasFocus());
    QTest::keyClicks(m().txtReplyName, QStringLiteral("Bob"));
    // Nothing is stored yet: typing alone writes no settings.
    ASSERT_FALSE(isStored(QStringLiteral("Reply Name")));

    // Switching to the message page is the leaving that stores the values.
    m().butMessage->click();
    QCoreApplication::processEvents();

    EXPECT_EQ(stored(QStringLiteral("Reply Name")), QStringLiteral("Bob"));
    // The key count shows that every value was written when the page was left, not only the one
    // changed.
    QSettings s(iniPath(), QSettings::IniFormat);
    // The stored values, then those of the SMTP account and the view.
    EXPECT_EQ(s.allKeys().size(),
              qsizetype(SettingsKeys::All.size() + SettingsKeys::SmtpAccount.size() +
                        SettingsKeys::View.size()));
}

} // namespace

namespace {

// Security and login: stored after the thirteen, the password never in the
// settings; the usual port offered for the choice.
TEST_F(ConfigPage, SecurityAndLoginAreStoredAndReachTheClient) {
    // The box is looked up by object name, so renaming it breaks this test.
    QComboBox *security = m().findChild<QComboBox *>(QStringLiteral("cboSecurity"));
    ASSERT_NE(security, nullptr);
    EXPECT_EQ(security->currentText(), QStringLiteral("None"));
    EXPECT_TRUE(m().msSMTP->Esmtp());

    // SSL/TLS with port 25 offers 465; accepted.
    answers.boxAnswers.push_back(BoxAnswer::Yes);
    // Choosing SSL/TLS asks one confirmation. The queued Yes accepts it, which sets the port text,
    // the client's port and security, and stores the choice by its text.
    security->setCurrentIndex(2);
    ASSERT_EQ(answers.boxes.size(), 1);
    EXPECT_EQ(answers.boxes[0].kind, BoxKind::Confirmation);
    EXPECT_EQ(answers.boxes[0].text, QStringLiteral("Use port 465, the usual port for SSL/TLS?"));
    EXPECT_EQ(m().txtServerPort->text(), QStringLiteral("465"));
    EXPECT_EQ(m().msSMTP->DefaultPort(), 465);
    EXPECT_EQ(m().msSMTP->Security(), TmsSecurity::Ssl);
    EXPECT_EQ(stored(QStringLiteral("SMTP Security")), QStringLiteral("SSL/TLS"));

    // STARTTLS offers 587 only while the port is 25; declined here.
    security->setCurrentIndex(1);
    EXPECT_EQ(answers.boxes.size(), 1); // port 465: no question
    // Back to port 25, and through None first, so that choosing STARTTLS is a real change that
    // asks again.
    m().txtServerPort->setText(QStringLiteral("25"));
    security->setCurrentIndex(0);
    security->setCurrentIndex(1);
    ASSERT_EQ(answers.boxes.size(), 2);
    EXPECT_EQ(answers.boxes[1].text, QStringLiteral("Use port 587, the usual port for STARTTLS?"));
    // The port text is unchanged, while the client's security still follows the choice.
    EXPECT_EQ(m().txtServerPort->text(), QStringLiteral("25"));
    EXPECT_EQ(m().msSMTP->Security(), TmsSecurity::StartTls);

    m().txtUserName->setText(QStringLiteral("mailer"));
    m().txtPassword->setText(QStringLiteral("hunter2"));
    // setText does not emit editingFinished, so the test emits it to run the handler that reads
    // the login fields.
    Q_EMIT m().txtPassword->editingFinished();
    EXPECT_EQ(m().msSMTP->UserName(), QByteArray("mailer"));
    // The user name reaches the client as bytes and is stored in the settings.
    EXPECT_EQ(stored(QStringLiteral("SMTP User")), QStringLiteral("mailer"));
    // No keyring runs here: the page says the password lasts this session.
    QLabel *store = m().findChild<QLabel *>(QStringLiteral("lblPasswordStore"));
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->text(), QStringLiteral("No keyring: kept for this session only"));

    // After a restart, everything is loaded back from the settings file alone.
    restart();
    QComboBox *again = m().findChild<QComboBox *>(QStringLiteral("cboSecurity"));
    EXPECT_EQ(again->currentText(), QStringLiteral("STARTTLS"));
    EXPECT_EQ(m().txtUserName->text(), QStringLiteral("mailer"));
    EXPECT_EQ(m().msSMTP->Security(), TmsSecurity::StartTls);
    // The thirteen are as they were; the password is nowhere in the file.
    EXPECT_EQ(stored(QStringLiteral("SMTP Port")), QStringLiteral("25"));
    QFile ini(iniPath());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    // The raw bytes of the file are searched, so no key holds the password text.
    EXPECT_FALSE(ini.readAll().contains("hunter2"));
    // Still two boxes: loading the stored security asks no port question.
    EXPECT_EQ(answers.boxes.size(), 2); // loading asks nothing
}

// "Default" gives the usual port of the security chosen.
TEST_F(ConfigPage, DefaultPortFollowsTheSecurity) {
    QComboBox *security = m().findChild<QComboBox *>(QStringLiteral("cboSecurity"));
    ASSERT_NE(security, nullptr);
    // Enough No answers for any port question the three changes raise. The port is still 2525 when
    // Default is clicked, so the result comes from Default alone.
    answers.boxAnswers.assign(3, BoxAnswer::No); // keep the port when asked
    // Pairs of security index and the port Default must give: STARTTLS 587, SSL/TLS 465, None 25.
    for (const auto &[index, port] :
         {std::pair{1, "587"}, std::pair{2, "465"}, std::pair{0, "25"}}) {
        m().txtServerPort->setText(QStringLiteral("2525"));
        security->setCurrentIndex(index);
        m().butServerPortDefault->click();
        EXPECT_EQ(m().txtServerPort->text(), QLatin1String(port)) << index;
        // The streamed index names the failing choice in the report.
        EXPECT_EQ(int(m().msSMTP->DefaultPort()), QByteArray(port).toInt()) << index;
    }
}

// At the window's first size every control of the page gets at least the
// size it needs to be read.
TEST_F(ConfigPage, EveryControlIsReadableAtTheFirstSize) {
    // Calls the page's click handler directly instead of clicking the button.
    m().butConfigClick();
    QTest::qWait(300); // the second sizing, once the frame is known
    int checked = 0;
    // Walks every descendant of the page. Hidden and unnamed widgets and the toolkit's own qt_
    // children are skipped, so only the page's named controls are measured.
    for (QWidget *w : m().shtConfig->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(m().shtConfig) || w->objectName().isEmpty() ||
            w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        // minimumSizeHint is the smallest size at which the widget's style can still draw its
        // content.
        const QSize need = w->minimumSizeHint();
        EXPECT_GE(w->width(), need.width()) << qPrintable(w->objectName());
        EXPECT_GE(w->height(), need.height()) << qPrintable(w->objectName());
        // A box to type in shows a dozen characters at least.
        if (qobject_cast<QLineEdit *>(w)) {
            EXPECT_GE(w->width(), 12 * w->fontMetrics().averageCharWidth())
                << qPrintable(w->objectName());
        }
        ++checked;
    }
    // At least 20 measured, so a walk that skipped everything cannot pass.
    EXPECT_GE(checked, 20);
}

} // namespace

namespace {

// OAuth2 sign-in on the page: a preset fills the fields; "Sign in..."
// against tests/oauth/oauth_server.py on 127.0.0.1, the browser played by a
// process of the test; the refresh token beside the settings (0600), never
// in them; "Sign out" forgets it.
TEST_F(ConfigPage, ProviderPresetFillsServerPortAndSecurity) {
    QComboBox *preset = m().cboProviderPreset;
    ASSERT_NE(preset, nullptr);
    // Each row: the preset's text, then the server, port and security it must fill.
    const struct {
        const char *provider;
        const char *server;
        const char *port;
        const char *security;
    } cases[] = {
        {"Gmail", "smtp.gmail.com", "587", "OAuth2 sign-in"},
        {"Outlook.com", "smtp-mail.outlook.com", "587", "OAuth2 sign-in"},
        {"Fastmail", "smtp.fastmail.com", "465", "SSL/TLS"},
        {"iCloud Mail", "smtp.mail.me.com", "587", "STARTTLS"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.provider);
        const int index = preset->findText(QLatin1StringView(c.provider));
        ASSERT_GE(index, 0);
        // Choosing a preset fills the three fields at once. The OAuth group is shown only for the
        // OAuth2 choice.
        preset->setCurrentIndex(index);
        EXPECT_EQ(m().txtServerName->text(), QLatin1StringView(c.server));
        EXPECT_EQ(m().txtServerPort->text(), QLatin1StringView(c.port));
        EXPECT_EQ(m().cboSecurity->currentText(), QLatin1StringView(c.security));
        const bool oauth = QByteArray(c.security) == "OAuth2 sign-in";
        EXPECT_EQ(!m().grpOAuth->isHidden(), oauth);
        // The client's security also depends on the port, as in SmtpAccount::securityFor: an
        // OAuth2 preset on 587 gives STARTTLS, one on 465 gives SSL/TLS.
        EXPECT_EQ(m().msSMTP->Security(),
                  QByteArray(c.port) == "465" ? TmsSecurity::Ssl : TmsSecurity::StartTls);
    }
    // An OAuth2 preset also fills the sign-in's provider, scope and token address.
    preset->setCurrentIndex(preset->findText(QStringLiteral("Outlook.com")));
    EXPECT_EQ(m().cboOAuthProvider->currentText(), QStringLiteral("Microsoft 365 / Outlook.com"));
    EXPECT_EQ(m().txtOAuthScope->text(),
              QStringLiteral("https://outlook.office.com/SMTP.Send offline_access"));
    // Only a part of the token address is checked.
    EXPECT_TRUE(m().txtOAuthTokenUrl->text().contains(QStringLiteral("/consumers/")));
    EXPECT_TRUE(answers.boxes.isEmpty()); // a preset's port needs no question
    // The user may change what the preset filled in.
    m().txtOAuthScope->setText(QStringLiteral("custom.scope"));
    Q_EMIT m().txtOAuthScope->editingFinished();
    EXPECT_EQ(stored(QStringLiteral("OAuth Scope")), QStringLiteral("custom.scope"));
    // The changed scope survives the restart and is not refilled by the preset.
    restart();
    EXPECT_EQ(m().cboSecurity->currentText(), QStringLiteral("OAuth2 sign-in"));
    EXPECT_EQ(m().txtOAuthScope->text(), QStringLiteral("custom.scope"));
}

TEST_F(ConfigPage, SignInKeepsTheTokenBesideTheSettingsAndSignOutForgetsIt) {
    // The token server runs as a Python process of the test, keeping its files in its own
    // temporary directory, with a token lifetime of 600.
    QTemporaryDir serverDir;
    QProcess server;
    server.start(TestEnv::pythonPath(),
                 {TestEnv::testSourceDir() + QStringLiteral("/oauth/oauth_server.py"),
                  serverDir.path(), QStringLiteral("--lifetime"), QStringLiteral("600")});
    ASSERT_TRUE(server.waitForStarted(10000));
    // Reads standard output up to the first full line, which must be "PORT " and the port the
    // server listens on. The base address is built from it.
    QByteArray line;
    while (!line.contains('\n') && server.waitForReadyRead(30000))
        line += server.readAllStandardOutput();
    ASSERT_TRUE(line.startsWith("PORT "));
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(line.mid(5).trimmed());

    // Choosing OAuth2 by its text shows the sign-in group. The user name set here is the one the
    // label must later show as signed in.
    m().cboSecurity->setCurrentIndex(m().cboSecurity->findText(QStringLiteral("OAuth2 sign-in")));
    ASSERT_TRUE(!m().grpOAuth->isHidden());
    m().txtUserName->setText(QStringLiteral("user@example.com"));
    EXPECT_EQ(m().lblOAuthAccount->text(), QStringLiteral("Not signed in"));
    // Custom lets the test point both addresses at the local server.
    m().cboOAuthProvider->setCurrentIndex(m().cboOAuthProvider->findText(QStringLiteral("Custom")));
    m().txtOAuthAuthUrl->setText(base + QStringLiteral("/authorize"));
    m().txtOAuthTokenUrl->setText(base + QStringLiteral("/token"));
    m().txtOAuthClientId->setText(QStringLiteral("posmeran-test"));
    m().txtOAuthScope->setText(QStringLiteral("mail offline_access"));

    QProcess browser;
    // OpenBrowser is replaced so that no browser opens. A second Python process fetches the
    // sign-in address with proxies turned off and follows redirects, as urllib does by default.
    m().OpenBrowser = [&browser](const QUrl &url) {
        browser.start(TestEnv::pythonPath(),
                      {QStringLiteral("-c"),
                       QStringLiteral("import sys, urllib.request\n"
                                      "urllib.request.build_opener(urllib.request.ProxyHandler("
                                      "{})).open(sys.argv[1], timeout=30).read()\n"),
                       url.toString(QUrl::FullyEncoded)});
    };
    // The sign-in ends asynchronously, so the label is polled for up to a minute.
    m().butOAuthSignIn->click();
    QTRY_VERIFY_WITH_TIMEOUT(
        m().lblOAuthAccount->text().startsWith(QStringLiteral("Signed in as user@example.com")),
        60000);
    browser.waitForFinished(10000);
    EXPECT_TRUE(answers.boxes.isEmpty());
    const QString tokenFile = dir.filePath(QStringLiteral("oauth2-tokens.json"));
    EXPECT_TRUE(m().lblOAuthAccount->text().contains(tokenFile));
    // Only the owner and user read and write bits may be set on the token file.
    EXPECT_EQ(QFile::permissions(tokenFile) & 0x7777,
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    ASSERT_TRUE(bool(m().msSMTP->OAuth2TokenSource));
    // Asking the token source for a token gives one with the "at-" prefix this test expects of an
    // access token.
    EXPECT_TRUE(m().msSMTP->OAuth2TokenSource(false).startsWith("at-"));
    QFile ini(iniPath());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray settings = ini.readAll();
    // Neither prefix appears in the settings file, so no token was written there.
    EXPECT_FALSE(settings.contains("rt-") || settings.contains("at-"));

    // A new start finds the sign-in of the stored address.
    restart();
    // After a restart, the stored user name finds the token file again.
    EXPECT_TRUE(
        m().lblOAuthAccount->text().startsWith(QStringLiteral("Signed in as user@example.com")));
    ASSERT_TRUE(bool(m().msSMTP->OAuth2TokenSource));

    // Sign out clears the label and the client's token source, and the refresh token is gone from
    // the file.
    m().butOAuthSignOut->click();
    EXPECT_EQ(m().lblOAuthAccount->text(), QStringLiteral("Not signed in"));
    EXPECT_FALSE(bool(m().msSMTP->OAuth2TokenSource));
    EXPECT_FALSE(TestEnv::readFile(tokenFile).contains("rt-"));
    // The server is ended through its input channel and then waited for.
    server.closeWriteChannel();
    server.waitForFinished(5000);
}

} // namespace

namespace {

// Sending limits: the boxes take digits only, and what the engine gets is
// a positive number or no limit.
TEST_F(ConfigPage, SendingLimitsTakeDigitsOnly) {
    EXPECT_EQ(m().grpSendingLimits->title(), QStringLiteral("Sending limits"));
    // Each row: the keys typed, the text the box must show after filtering, and the limit the
    // engine gets.
    const struct {
        const char *typed;
        const char *shown;
        int limit;
    } cases[] = {
        {"", "", 0},       {"0", "0", 0},  {"30", "30", 30},
        {"1x2", "12", 12}, {"-5", "5", 5}, {"1,000", "1000", 1000},
        {" 7 ", "7", 7},   {"+3", "3", 3}, {"12345678", "1234567", 1234567},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        // Every case is typed into all three boxes, and each box filters it the same way. Signs,
        // letters, commas and blanks are dropped, and at most seven digits are kept, as "12345678"
        // becoming "1234567" shows.
        for (QLineEdit *box : {m().txtPerMinute, m().txtPerHour, m().txtPerDay}) {
            box->clear();
            QTest::keyClicks(box, QLatin1StringView(c.typed));
            EXPECT_EQ(box->text(), QLatin1StringView(c.shown)) << qPrintable(box->objectName());
        }
        // The limits are read from the three boxes. "0" and empty both give 0, which means no
        // limit.
        const SendLimits limits = m().Sending_Limits();
        EXPECT_EQ(limits.perMinute, c.limit);
        EXPECT_EQ(limits.perHour, c.limit);
        EXPECT_EQ(limits.perDay, c.limit);
    }
}

// A preset fills the limits its provider publishes and clears the others,
// also those another preset or the user put there; the user may change
// them afterwards, and what is shown is what is stored.
TEST_F(ConfigPage, ProviderPresetFillsAndClearsTheSendingLimits) {
    QComboBox *preset = m().cboProviderPreset;
    const auto choose = [&](const char *provider) {
        const int index = preset->findText(QLatin1StringView(provider));
        ASSERT_GE(index, 0) << provider;
        preset->setCurrentIndex(index);
    };
    const auto shown = [&] {
        return QStringList{m().txtPerMinute->text(), m().txtPerHour->text(), m().txtPerDay->text()};
    };
    const auto storedLimits = [&] {
        return QStringList{stored(QStringLiteral("Per Minute")), stored(QStringLiteral("Per Hour")),
                           stored(QStringLiteral("Per Day"))};
    };

    // A value put in by hand before any preset, to show that the preset clears it.
    m().txtPerHour->setText(QStringLiteral("100"));
    choose("Microsoft 365");
    // A preset that publishes only per-minute and per-day figures leaves the hour box empty.
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("30"), QString(), QStringLiteral("10000")}));
    EXPECT_EQ(storedLimits(), shown());
    EXPECT_EQ(m().Sending_Limits().perMinute, 30);
    EXPECT_EQ(m().Sending_Limits().perHour, 0);
    EXPECT_EQ(m().Sending_Limits().perDay, 10000);

    // Changing a filled limit is stored at once.
    m().txtPerMinute->setText(QStringLiteral("20"));
    EXPECT_EQ(stored(QStringLiteral("Per Minute")), QStringLiteral("20"));

    choose("Outlook.com"); // publishes no figure: every box cleared
    EXPECT_EQ(shown(), (QStringList{QString(), QString(), QString()}));
    EXPECT_EQ(storedLimits(), shown());

    // Another preset fills the boxes again after all were cleared, and none of these presets asks
    // a question.
    choose("Amazon SES");
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("60"), QString(), QStringLiteral("200")}));
    EXPECT_TRUE(answers.boxes.isEmpty());
}

} // namespace

namespace {

// Waiting for the limits and the trusted certificates: stored as the user
// leaves them ("True"/"False" and the path), back after a restart; the file
// chosen through the dialog reaches the client.
TEST_F(ConfigPage, WaitForLimitsAndTrustedCertificatesAreStored) {
    // The check box's text and its place inside the limits group are part of what is checked.
    EXPECT_EQ(m().chkWaitForLimits->text(),
              QStringLiteral("Wait when a limit is reached, then go on"));
    EXPECT_TRUE(m().grpSendingLimits->isAncestorOf(m().chkWaitForLimits));
    // Unchecked by default, and checking it stores "True" at once.
    EXPECT_FALSE(m().chkWaitForLimits->isChecked());
    m().chkWaitForLimits->setChecked(true);
    EXPECT_EQ(stored(QStringLiteral("Wait For Limits")), QStringLiteral("True"));

    const QString pem = QDir::temp().filePath(QStringLiteral("company-ca.pem"));
    // The file dialog returns the queued path.
    answers.fileAnswers.push_back({pem});
    m().butCaFile->click();
    // The dialog is recorded with its caption, so the caption is checked without showing a window.
    EXPECT_EQ(answers.fileDialogs.last().caption, QStringLiteral("Trusted certificates"));
    EXPECT_EQ(m().txtCaFile->text(), pem);
    EXPECT_EQ(m().msSMTP->CaFile(), pem);
    EXPECT_EQ(stored(QStringLiteral("CA File")), pem);
    // Cancelled: the file stays.
    answers.fileAnswers.push_back({});
    // An empty answer from the dialog leaves the box's text unchanged.
    m().butCaFile->click();
    EXPECT_EQ(m().txtCaFile->text(), pem);

    // Both values come back from the settings, and the path reaches the client again.
    restart();
    EXPECT_TRUE(m().chkWaitForLimits->isChecked());
    EXPECT_EQ(m().txtCaFile->text(), pem);
    EXPECT_EQ(m().msSMTP->CaFile(), pem);
    // Unchecking stores "False", and clearing the box stores an empty path and clears the client's
    // file.
    m().chkWaitForLimits->setChecked(false);
    m().txtCaFile->clear();
    EXPECT_EQ(stored(QStringLiteral("Wait For Limits")), QStringLiteral("False"));
    EXPECT_EQ(stored(QStringLiteral("CA File")), QString());
    EXPECT_EQ(m().msSMTP->CaFile(), QString());
}

} // namespace
