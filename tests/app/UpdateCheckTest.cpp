// The live update check against Python's http.server on 127.0.0.1.
#include "AppFixture.h"

#include "utils/TestEnv.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>

namespace {

class UpdateCheck : public AppFixture {
protected:
    QTemporaryDir site;
    QProcess http;
    QString url;

    void TearDown() override {
        if (http.state() != QProcess::NotRunning) {
            http.kill();
            http.waitForFinished();
        }
        AppFixture::TearDown();
    }

    void startHttp() {
        // Creates the folder that publish writes posmeran.ver into, inside the served directory.
        ASSERT_TRUE(QDir(site.path()).mkpath(QStringLiteral("software/posmeran")));
        // Port "0" lets the system pick a free port; "-u" unbuffers Python's output so the startup
        // line is readable at once instead of waiting for a buffer flush.
        http.start(TestEnv::pythonPath(),
                   {QStringLiteral("-u"), QStringLiteral("-m"), QStringLiteral("http.server"),
                    QStringLiteral("0"), QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                    QStringLiteral("--directory"), site.path()});
        ASSERT_TRUE(http.waitForStarted(10000));
        QByteArray out;
        // Reads until the first whole line arrives or ten seconds pass with no output.
        while (!out.contains('\n') && http.waitForReadyRead(10000))
            out += http.readAllStandardOutput();
        const qsizetype at = out.indexOf(" port ");
        ASSERT_GE(at, 0) << out.constData();
        const int port = out.mid(at + 6).split(' ').first().toInt();
        // The version file's path comes with a URL that names only the host.
        url = QStringLiteral("http://127.0.0.1:%1/").arg(port);
    }

    void publish(const QStringList &lines) {
        // Lines are joined with CRLF and one more CRLF is appended, so the last line is terminated
        // like the others.
        ASSERT_TRUE(
            TestEnv::writeFile(site.filePath(QStringLiteral("software/posmeran/posmeran.ver")),
                               lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n"));
    }

    // A version file: latest version, the announcement switch and text.
    static QStringList versionFile(const QString &latest, const QString &dialog = {},
                                   const QString &key = QStringLiteral("News one"),
                                   const QString &kind = QStringLiteral("3"),
                                   const QString &limit = QStringLiteral("2")) {
        // Line order: latest version, announcement switch, a "3", four update-message lines, the
        // two status texts, the announcement key and its three further lines, the box kind, and
        // the show limit.
        return {latest,
                dialog,
                QStringLiteral("3"),
                QStringLiteral("A new version is out."),
                QStringLiteral("Get it from the site."),
                QStringLiteral("Third."),
                QStringLiteral("Fourth."),
                QStringLiteral("New version available"),
                QStringLiteral("Status: Up to date"),
                key,
                QStringLiteral("Line two"),
                QStringLiteral("Line three"),
                QStringLiteral("Line four"),
                kind,
                limit};
    }

    // The URL box is set on every call, so a test may change url between checks.
    void check() {
        m().txtUpdateURL->setText(url);
        m().butCurrentVersion->click();
    }

    QStringList boxTexts() const {
        QStringList out;
        for (const BoxRequest &b : answers.boxes)
            out.append(b.caption + QStringLiteral(": ") + b.text);
        return out;
    }
};

TEST_F(UpdateCheck, NewerVersionShowsTheUpdateMessage) {
    startHttp();
    start();
    struct Case {
        const char *latest;
        bool shown;
    };
    // The program's own version is the build's; compare as numbers.
    const QString own = TMain::ownVersionText();
    // "NA" and the empty text are no numbers, so only the clearly newer version may raise the box.
    const Case cases[] = {{"99.0.0.1", true}, {"0.99.99", false}, {"NA", false}, {"", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.latest);
        answers.boxes.clear();
        publish(versionFile(QLatin1StringView(c.latest)));
        check();
        EXPECT_EQ(m().txtCurrentVersion->text(), QLatin1StringView(c.latest));
        if (c.shown) {
            EXPECT_EQ(boxTexts(), QStringList{QStringLiteral(
                                      "Information: A new version is out.\nGet it from the "
                                      "site.\nThird.\nFourth.")});
            EXPECT_EQ(m().statusPanel(4), QStringLiteral("Status: New version available"));
        } else {
            EXPECT_EQ(boxTexts(), QStringList());
            EXPECT_EQ(m().statusPanel(4), QStringLiteral("Status: Up to date"));
        }
        // A successful fetch leaves this box empty; the error test below expects text in it.
        EXPECT_TRUE(m().txtInternet->toPlainText().isEmpty());
    }
    // Equal to our own version: nothing to tell.
    answers.boxes.clear();
    // A trailing space must not make the program's own version look newer.
    publish(versionFile(own + QLatin1Char(' ')));
    check();
    EXPECT_EQ(boxTexts(), QStringList());
}

// Each check shows the announcement until it has been shown "limit" times; the count (Read Dialog)
// and the key (Dialog Line) are stored, so the count carries over restarts.
TEST_F(UpdateCheck, AnnouncementCountsSurviveRestarts) {
    startHttp();
    start();
    publish(versionFile(QStringLiteral("NA"), QStringLiteral("dialog")));
    const QString text = QStringLiteral("Information: News one\nLine two\nLine three\nLine four");
    check();
    EXPECT_EQ(boxTexts(), QStringList{text});
    restart();
    check();
    EXPECT_EQ(boxTexts(), (QStringList{text, text}));
    EXPECT_EQ(stored(QStringLiteral("Read Dialog")), QStringLiteral("2"));
    EXPECT_EQ(stored(QStringLiteral("Dialog Line")), QStringLiteral("News one"));
    restart();
    check();
    EXPECT_EQ(boxTexts().size(), 2); // shown twice already

    // A new announcement starts its count afresh; kind 5 shows no box but
    // counts.
    publish(versionFile(QStringLiteral("NA"), QStringLiteral("dialog"), QStringLiteral("News two"),
                        QStringLiteral("5")));
    // A changed key resets the count: after this first check it reads 1.
    check();
    EXPECT_EQ(boxTexts().size(), 2);
    EXPECT_EQ(m().txtReadDialog->text(), QStringLiteral("1"));
    EXPECT_EQ(m().txtDialogLine->text(), QStringLiteral("News two"));

    // Kinds 1, 2 and 4 have their own boxes.
    answers.boxes.clear();
    for (const char *kind : {"1", "2", "4"}) {
        publish(versionFile(QStringLiteral("NA"), QStringLiteral("dialog"),
                            QStringLiteral("Kind ") + QLatin1StringView(kind),
                            QLatin1StringView(kind)));
        check();
    }
    // Kinds 1, 2 and 4 give a warning, an error and a notice captioned "Confirm", in that order.
    ASSERT_EQ(answers.boxes.size(), 3);
    EXPECT_EQ(answers.boxes[0].kind, BoxKind::Warning);
    EXPECT_EQ(answers.boxes[1].kind, BoxKind::Error);
    EXPECT_EQ(answers.boxes[2].kind, BoxKind::Notice);
    EXPECT_EQ(answers.boxes[2].caption, QStringLiteral("Confirm"));
}

// A limit that is not an integer reports the conversion error and leaves the count at 0.
TEST_F(UpdateCheck, ANonNumericLineEndsTheCheckWithAnError) {
    startHttp();
    start();
    publish(versionFile(QStringLiteral("NA"), QStringLiteral("dialog"), QStringLiteral("News"),
                        QStringLiteral("3"), QStringLiteral("twice")));
    check();
    EXPECT_EQ(errorTexts(), QStringList{QStringLiteral("'twice' is not a valid integer value")});
    EXPECT_FALSE(m().txtInternet->toPlainText().isEmpty());
    EXPECT_EQ(m().txtReadDialog->text(), QStringLiteral("0"));
}

TEST_F(UpdateCheck, NoServerOrNoUrlShowsNothing) {
    start();
    for (const QString &where : {QStringLiteral("http://127.0.0.1:1/"), QString()}) {
        SCOPED_TRACE(where.toStdString());
        url = where;
        check();
        EXPECT_EQ(m().txtCurrentVersion->text(), QStringLiteral("NA"));
        EXPECT_EQ(m().statusPanel(4), QString());
        EXPECT_TRUE(answers.boxes.isEmpty());
    }
}

} // namespace
