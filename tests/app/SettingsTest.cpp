// The settings store: the thirteen values, their defaults, when they are
// read and written, and loads that never write over values not yet read.
#include "AppFixture.h"

#include "app/SettingsKeys.h"
#include "app/SettingsStore.h"
#include "base/Exceptions.h"
#include "sendrun/SendPolicy.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>

namespace {

using Settings = AppFixture;

TEST_F(Settings, FirstStartGivesDefaultsAndFirstWriteStoresAllThirteenInOrder) {
    start();
    EXPECT_FALSE(QFile::exists(iniPath())); // reading creates nothing
    m().txtReplyName->setText(QStringLiteral("Ann"));
    m().Write_Registry_Set();

    QSettings s(iniPath(), QSettings::IniFormat);
    const QStringList expected = {QStringLiteral(""),    QStringLiteral("25"), QStringLiteral("60"),
                                  QStringLiteral("Ann"), QStringLiteral(""),   QStringLiteral("0"),
                                  QStringLiteral("1"),   QStringLiteral("1"),  QStringLiteral("1"),
                                  QStringLiteral("1"),   QStringLiteral("0"),  QStringLiteral("0"),
                                  QStringLiteral("N/A"), QStringLiteral("")};
    int i = 0;
    for (const SettingsKeys::Entry &e : SettingsKeys::All)
        EXPECT_EQ(s.value(QString(e.name)).toString(), expected[i++]) << e.name.data();
    // The stored values, then those of the SMTP account and the view.
    EXPECT_EQ(s.allKeys().size(),
              qsizetype(SettingsKeys::All.size() + SettingsKeys::SmtpAccount.size() +
                        SettingsKeys::View.size()));
}

TEST_F(Settings, StoredPortSurvivesRestartAndReachesTheClient) {
    start();
    m().txtReplyName->setText(QStringLiteral("Ann"));
    m().txtReplyAddress->setText(QStringLiteral("ann@example.com"));
    m().txtServerPort->setText(QStringLiteral("2525"));
    restart();
    EXPECT_EQ(m().txtServerPort->text(), QStringLiteral("2525"));
    EXPECT_EQ(m().msSMTP->DefaultPort(), 2525);
    EXPECT_EQ(m().txtReplyName->text(), QStringLiteral("Ann"));
    EXPECT_EQ(stored(QStringLiteral("Reply Name")), QStringLiteral("Ann"));
    EXPECT_EQ(stored(QStringLiteral("Reply Address")), QStringLiteral("ann@example.com"));
}

// Values written by hand (or another program) and what the load makes of
// them.
TEST_F(Settings, LoadStoredValuesIntoTheControls) {
    store(QStringLiteral("SMTP Port"), QStringLiteral("2525"));
    store(QStringLiteral("SMTP TimeOut"), QStringLiteral("90"));
    store(QStringLiteral("Reply Name"), QStringLiteral("Bob"));
    store(QStringLiteral("Reply Address"), QStringLiteral("bob@example.com"));
    store(QStringLiteral("Hints On"), QStringLiteral("0"));
    store(QStringLiteral("Sound Error"), QStringLiteral("2"));
    store(QStringLiteral("Sound Completion"), QStringLiteral("yes")); // not an integer
    store(QStringLiteral("Sound Rec Change"), QStringLiteral("-1"));
    store(QStringLiteral("Advertise"), QStringLiteral("0"));
    store(QStringLiteral("Read Dialog"), QStringLiteral("3"));
    start();
    EXPECT_EQ(m().msSMTP->DefaultPort(), 2525);
    EXPECT_EQ(m().msSMTP->TimeOut(), 90);
    EXPECT_EQ(m().txtReplyName->text(), QStringLiteral("Bob"));
    EXPECT_FALSE(m().chkHints->isChecked());
    EXPECT_FALSE(AppShell::showHints());
    EXPECT_TRUE(m().chkErrorSnd->isChecked());
    EXPECT_TRUE(m().chkDoneSnd->isChecked()); // the default
    EXPECT_TRUE(m().chkRecSnd->isChecked());
    EXPECT_FALSE(m().chkAdvertise->isChecked());
    EXPECT_EQ(m().txtReadDialog->text(), QStringLiteral("3"));
    EXPECT_EQ(m().txtDialogLine->text(), QStringLiteral("N/A"));
    EXPECT_TRUE(answers.boxes.isEmpty());
    // The load itself wrote nothing: the odd texts are still there.
    EXPECT_EQ(stored(QStringLiteral("Sound Completion")), QStringLiteral("yes"));
    EXPECT_FALSE(isStored(QStringLiteral("SMTP Server")));
}

TEST_F(Settings, ChangingOnlyTheReplyNameRewritesAllThirteen) {
    store(QStringLiteral("SMTP Server"), QStringLiteral("mail.example.com"));
    store(QStringLiteral("Sound Error"), QStringLiteral("2"));
    start();
    m().txtReplyName->setText(QStringLiteral("Carol"));
    m().shtConfigExit();
    QSettings s(iniPath(), QSettings::IniFormat);
    // The stored values, then those of the SMTP account and the view.
    EXPECT_EQ(s.allKeys().size(),
              qsizetype(SettingsKeys::All.size() + SettingsKeys::SmtpAccount.size() +
                        SettingsKeys::View.size()));
    EXPECT_EQ(s.value(QStringLiteral("Reply Name")).toString(), QStringLiteral("Carol"));
    EXPECT_EQ(s.value(QStringLiteral("SMTP Server")).toString(),
              QStringLiteral("mail.example.com"));
    EXPECT_EQ(s.value(QStringLiteral("Sound Error")).toString(), QStringLiteral("1"));
}

// A stored port that is not an integer: the error is shown, the rest of the
// values still load, and nothing stored is lost by later writes.
TEST_F(Settings, ABadStoredPortDoesNotLoseTheValuesAfterIt) {
    store(QStringLiteral("SMTP Port"), QStringLiteral("smtp"));
    store(QStringLiteral("SMTP TimeOut"), QStringLiteral("45"));
    store(QStringLiteral("Reply Name"), QStringLiteral("Dora"));
    store(QStringLiteral("Hints On"), QStringLiteral("0"));
    start();
    EXPECT_EQ(errorTexts(), QStringList{QStringLiteral("'smtp' is not a valid integer value")});
    EXPECT_EQ(m().txtServerPort->text(), QStringLiteral("smtp"));
    EXPECT_EQ(m().msSMTP->DefaultPort(), 26);
    EXPECT_EQ(m().msSMTP->TimeOut(), 45);
    EXPECT_EQ(m().txtReplyName->text(), QStringLiteral("Dora"));
    EXPECT_FALSE(m().chkHints->isChecked());

    m().shtConfigExit();
    EXPECT_EQ(stored(QStringLiteral("SMTP Port")), QStringLiteral("smtp"));
    EXPECT_EQ(stored(QStringLiteral("Reply Name")), QStringLiteral("Dora"));
    EXPECT_EQ(stored(QStringLiteral("Hints On")), QStringLiteral("0"));
}

// Reloading (the about box) while the controls differ from the store: the
// change handlers run, but nothing is written until the load is over.
TEST_F(Settings, ReloadNeverWritesOverValuesNotYetRead) {
    store(QStringLiteral("SMTP Port"), QStringLiteral("2525"));
    store(QStringLiteral("Reply Name"), QStringLiteral("Eve"));
    start();
    m().txtServerPort->setText(QStringLiteral("26")); // stores all, Reply Name "Eve"
    store(QStringLiteral("SMTP Port"), QStringLiteral("587"));
    store(QStringLiteral("Reply Name"), QStringLiteral("Frank"));
    m().Read_Registry_Set();
    EXPECT_EQ(m().msSMTP->DefaultPort(), 587);
    EXPECT_EQ(m().txtReplyName->text(), QStringLiteral("Frank"));
    EXPECT_EQ(stored(QStringLiteral("Reply Name")), QStringLiteral("Frank"));
}

TEST_F(Settings, StoreThatCannotBeWrittenReportsIt) {
    // A directory where the settings file should be: no write can succeed.
    const QString path = dir.filePath(QStringLiteral("blocked.ini"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("blocked.ini")));
    SettingsStore store([path] { return std::make_unique<QSettings>(path, QSettings::IniFormat); });
    try {
        store.writeAll({{SettingsKeys::ReplyName, QStringLiteral("x")}});
        ADD_FAILURE() << "no error";
    } catch (const EFCreateError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cannot create file ") + path);
    }
}

// The List-Unsubscribe template is a setting like the others: kept as
// typed, tags and angle brackets included.
TEST_F(Settings, ListUnsubscribeSurvivesRestart) {
    start();
    const QString value = QStringLiteral(
        "<mailto:leave@example.com?subject=<<EMAILID>>>, <https://example.com/leave/<<REF>>>");
    m().txtListUnsubscribe->setText(value);
    restart();
    EXPECT_EQ(stored(QStringLiteral("List Unsubscribe")), value);
    EXPECT_EQ(m().txtListUnsubscribe->text(), value);
}

// The sending limits are kept as typed, an empty box as an empty value.
TEST_F(Settings, SendingLimitsSurviveRestart) {
    start();
    m().txtPerMinute->setText(QStringLiteral("30"));
    m().txtPerDay->setText(QStringLiteral("10000"));
    restart();
    EXPECT_EQ(stored(QStringLiteral("Per Minute")), QStringLiteral("30"));
    EXPECT_TRUE(isStored(QStringLiteral("Per Hour")));
    EXPECT_EQ(stored(QStringLiteral("Per Hour")), QString());
    EXPECT_EQ(stored(QStringLiteral("Per Day")), QStringLiteral("10000"));
    EXPECT_EQ(m().txtPerMinute->text(), QStringLiteral("30"));
    EXPECT_EQ(m().txtPerHour->text(), QString());
    const SendLimits limits = m().Sending_Limits();
    EXPECT_EQ(limits.perMinute, 30);
    EXPECT_EQ(limits.perHour, 0);
    EXPECT_EQ(limits.perDay, 10000);
}

// Limits written by hand that are no positive number are no limit, and
// loading them complains of nothing.
TEST_F(Settings, StoredLimitsThatAreNoPositiveNumberAreNoLimit) {
    store(QStringLiteral("Per Minute"), QStringLiteral("0"));
    store(QStringLiteral("Per Hour"), QStringLiteral("lots"));
    store(QStringLiteral("Per Day"), QStringLiteral("-250"));
    start();
    const SendLimits limits = m().Sending_Limits();
    EXPECT_EQ(limits.perMinute, 0);
    EXPECT_EQ(limits.perHour, 0);
    EXPECT_EQ(limits.perDay, 0);
    EXPECT_TRUE(answers.boxes.isEmpty());
}

} // namespace
