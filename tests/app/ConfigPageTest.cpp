// The handlers of the configuration page: port, time-out, Default, hints,
// forced lower case and leaving the page.
#include "AppFixture.h"

#include "app/SettingsKeys.h"

#include <QCheckBox>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

namespace {

class ConfigPage : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        start();
    }
};

struct BadNumberCase {
    const char *name;
    bool port; // else the time-out
    const char *text;
    const char *error;
};

class ConfigBadNumber : public ConfigPage, public ::testing::WithParamInterface<BadNumberCase> {};

TEST_P(ConfigBadNumber, ShowsTheConversionErrorAndStoresNothing) {
    const BadNumberCase &c = GetParam();
    QLineEdit *edit = c.port ? m().txtServerPort : m().txtTimeOut;
    edit->setText(QStringLiteral("2525"));
    ASSERT_TRUE(answers.boxes.isEmpty());
    const QString key = c.port ? QStringLiteral("SMTP Port") : QStringLiteral("SMTP TimeOut");
    ASSERT_EQ(stored(key), QStringLiteral("2525"));
    m().txtReplyName->setText(QStringLiteral("changed, not yet stored"));

    edit->setText(QLatin1StringView(c.text));

    ASSERT_EQ(answers.boxes.size(), 1);
    EXPECT_EQ(answers.boxes[0].kind, BoxKind::Error);
    EXPECT_EQ(answers.boxes[0].caption, QStringLiteral("Corrimet"));
    EXPECT_EQ(answers.boxes[0].text, QLatin1StringView(c.error));
    EXPECT_EQ(c.port ? int(m().msSMTP->DefaultPort()) : m().msSMTP->TimeOut(), 2525);
    EXPECT_EQ(stored(key), QStringLiteral("2525"));
    EXPECT_EQ(stored(QStringLiteral("Reply Name")), QString());
}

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
    EXPECT_FALSE(isStored(QStringLiteral("SMTP Port")));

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
    QTest::keyClicks(m().txtReplyAddress, QStringLiteral("Ann@EXAMPLE.com"));
    EXPECT_EQ(m().txtReplyAddress->text(), QStringLiteral("ann@example.com"));
    m().txtReplyName->setText(QStringLiteral("Ann Tavisham"));
    EXPECT_EQ(m().txtReplyName->text(), QStringLiteral("Ann Tavisham"));
}

TEST_F(ConfigPage, HintsSwitchOffForTheWholeProgramAndAreStored) {
    QWidget *target = m().butExit;
    // Hovering, as the running program sees it: application event filters
    // only see events while the application's loop runs.
    const auto hover = [&] {
        QToolTip::hideText();
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
        bool shown = false;
        QTimer::singleShot(0, target, [&] {
            QHelpEvent e(QEvent::ToolTip, QPoint(2, 2), target->mapToGlobal(QPoint(2, 2)));
            QApplication::sendEvent(target, &e);
            shown = QToolTip::isVisible() && QToolTip::text() == target->toolTip();
            QApplication::quit();
        });
        QApplication::exec();
        return shown;
    };
    EXPECT_TRUE(hover());
    EXPECT_EQ(target->toolTipDuration(), 60000);

    m().chkHints->setChecked(false);
    EXPECT_FALSE(AppShell::showHints());
    EXPECT_FALSE(hover());
    EXPECT_EQ(stored(QStringLiteral("Hints On")), QStringLiteral("0"));

    m().chkHints->setChecked(true);
    EXPECT_TRUE(hover());
    EXPECT_EQ(stored(QStringLiteral("Hints On")), QStringLiteral("1"));
    QToolTip::hideText();
}

TEST_F(ConfigPage, LeavingThePageStoresAllValues) {
    m().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m()));
    m().butConfig->click();
    m().txtReplyName->setFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(m().txtReplyName->hasFocus());
    QTest::keyClicks(m().txtReplyName, QStringLiteral("Bob"));
    ASSERT_FALSE(isStored(QStringLiteral("Reply Name")));

    m().butMessage->click();
    QCoreApplication::processEvents();

    EXPECT_EQ(stored(QStringLiteral("Reply Name")), QStringLiteral("Bob"));
    QSettings s(iniPath(), QSettings::IniFormat);
    EXPECT_EQ(s.allKeys().size(), qsizetype(SettingsKeys::All.size()));
}

} // namespace
