// The send run end to end: the dialog, the run over one session to an
// aiosmtpd on 127.0.0.1, the status log and error list, stops, failures,
// the test cycle, the range and the log files.
#include "AppFixture.h"

#include "app/ElidedLabel.h"
#include "app/PageControl.h"
#include "app/SendMailDialog.h"
#include "maillist/TextTable.h"
#include "maillist/database/DatabaseTypes.h"
#include "sendrun/Journal.h"

#include "utils/TestEnv.h"

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSoundEffect>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>

#include <functional>
#include <ostream>

// Readable texts in test failures.
inline void PrintTo(const QString &text, std::ostream *os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Returns the memo's text split at each newline. An empty memo gives an empty list rather than a
// list holding one empty string, so a memo that was never written compares equal to QStringList().
QStringList linesOf(const QPlainTextEdit *memo) {
    const QString text = memo->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

class SendRun : public AppFixture {
protected:
    // Directory handed to the server script. The tests read back from it the .eml and .env files
    // of each received message, commands.txt, and the refuse-domain flag file they write
    // themselves.
    QTemporaryDir store;
    // The Python SMTP server process. It lives for the whole test and TearDown stops it.
    QProcess server;
    // Taken from the server's first output line, "PORT n".
    quint16 port = 0;
    QString serverName;
    // Runs on every status log line as it is added.
    std::function<void(const QString &)> onStatusLine;
    // Raised from the window's soundPlayed signal, one counter per sound object. The counts reach
    // the tests only for the sounds the checkboxes turned on.
    int changeSounds = 0, doneSounds = 0, errorSounds = 0;

    // Stops the server before the base teardown, so the window goes after the server.
    void TearDown() override {
        // Closing the server's stdin lets it end by itself. It gets 5 s to do so, then it is
        // killed, and the last wait collects the killed process.
        if (server.state() != QProcess::NotRunning) {
            server.closeWriteChannel();
            if (!server.waitForFinished(5000))
                server.kill();
            server.waitForFinished();
        }
        AppFixture::TearDown();
    }

    // Starts the script with the store directory and waits for it to print the port it listens on.
    void startServer() {
        server.start(
            TestEnv::pythonPath(),
            {TestEnv::testSourceDir() + QStringLiteral("/app/send_run_smtpd.py"), store.path()});
        ASSERT_TRUE(server.waitForStarted(10000));
        QByteArray line;
        // Output can arrive in pieces, so pieces are gathered until a newline has come. The loop
        // also ends after 10 s with no output.
        while (!line.contains('\n') && server.waitForReadyRead(10000))
            line += server.readAll();
        ASSERT_TRUE(line.startsWith("PORT ")) << line.constData();
        // For "PORT 40123\n", mid(5) gives "40123\n" and trimmed() leaves 40123.
        port = quint16(line.mid(5).trimmed().toUInt());
        serverName = QStringLiteral("127.0.0.1:%1").arg(port);
    }

    // The program with a text list opened through the Mailing List page and
    // a template on the message page; the preview page merges each record.
    // "%DIR%" in the list stands for the test's directory.
    void startWithList(const QString &csv) {
        start();
        // Writes the attachment bytes to a.bin, so each "%DIR%/a.bin" in a list names a file that
        // exists.
        ASSERT_TRUE(TestEnv::writeFile(dir.filePath(QStringLiteral("a.bin")), attachment()));
        const QString path = dir.filePath(QStringLiteral("list.csv"));
        QString text = csv;
        text.replace(QStringLiteral("%DIR%"), dir.path());
        ASSERT_TRUE(TestEnv::writeFile(path, text.toUtf8()));
        // setCurrentIndex() alone does not emit activated, which Qt sends only for user choices.
        // The signal is emitted by hand so the window reacts as if the user had picked the text
        // type.
        const int textType = DatabaseTypes::TextIndex;
        m().cboDBType->setCurrentIndex(textType);
        Q_EMIT m().cboDBType->activated(textType);
        // The file answer is queued before the click that opens the file dialog which uses it.
        answers.fileAnswers.push_back({path});
        m().butFormatOpen->click();
        ASSERT_TRUE(m().txtTable->Active());
        // The template uses <<NAME>> and <<FILE>>, which are merged from each record's NAME and
        // FILE fields.
        m().txtSubject->setText(QStringLiteral("Hello <<NAME>>"));
        m().txtMessage->setPlainText(QStringLiteral("Dear <<NAME>>,\nsee the file."));
        m().txtAttachment->setText(QStringLiteral("<<FILE>>"));
        m().txtServerName->setText(serverName);
        m().txtReplyName->setText(QStringLiteral("Sender"));
        m().txtReplyAddress->setText(QStringLiteral("sender@example.org"));
        // Done and error sounds are on, so the counters see them. The record-change sound stays
        // off unless a test checks chkRecSnd.
        m().chkDoneSnd->setChecked(true);
        m().chkErrorSnd->setChecked(true);
        // &m() is the context object, so the connection goes with the window. The lambda forwards
        // each line to whatever onStatusLine holds at that moment, which lets a test swap or clear
        // it between runs.
        QObject::connect(&m(), &TMain::statusLineAdded, &m(), [this](const QString &line) {
            if (onStatusLine)
                onStatusLine(line);
        });
        QObject::connect(&m(), &TMain::soundPlayed, &m(), [this](QSoundEffect *s) {
            changeSounds += s == m().sndChange;
            doneSounds += s == m().sndDone;
            errorSounds += s == m().sndError;
        });
    }

    // 3000 bytes where byte i is i*7 cut to a char. For example, i = 37 gives 259, which wraps to
    // 3. The bytes therefore cover the whole byte range and are not text.
    static QByteArray attachment() {
        QByteArray bytes;
        for (int i = 0; i < 3000; ++i)
            bytes.append(char(i * 7));
        return bytes;
    }

    // Presses Send Mail and answers the dialog.
    void send(const QString &from = QStringLiteral("1"), const QString &to = {}, bool test = false,
              bool autoShutdown = false) {
        // Captured by value, so the dialog can still read from and to after send() has returned.
        // The end field is set only when one is given; otherwise the dialog keeps its own default,
        // the record count.
        answers.onModal = [=](QDialog &d) {
            auto &dialog = static_cast<TSendMailDialog &>(d);
            dialog.txtMailStart->setText(from);
            if (!to.isEmpty())
                dialog.txtMailEnd->setText(to);
            dialog.chkTest->setChecked(test);
            dialog.chkAutoShutdown->setChecked(autoShutdown);
            return int(QDialog::Accepted);
        };
        // A campaign that went out before is asked about; these runs send
        // it all again.
        if (!test && Journal::read(m().Journal_Path()).hasDelivered())
            answers.boxAnswers.push_back(BoxAnswer::No);
        // The tests read the outcome right after this click, so the whole run happens inside it.
        m().butSendMail->click();
    }

    // Ann, then a record the server answers too late for a time-out of
    // 1 s (after its final "."), then Cy.
    void sendWithTheSecondTimingOut() {
        // Uses the slow@ address, on which the tests below expect a time-out after the message
        // data.
        startServer();
        startWithList(QStringLiteral("EMAILID,NAME,CC,BCC,FILE\r\n"
                                     "ann@example.org,Ann,,,\r\n"
                                     "slow@example.org,Bob,,,\r\n"
                                     "cy@example.org,Cy,,,\r\n"));
        // A time-out of 1 s.
        m().txtTimeOut->setText(QStringLiteral("1"));
        send();
    }

    // ConnectStatus is the status log and ConnectErrors is the error list, each read as one entry
    // per line.
    QStringList status() { return linesOf(m().ConnectStatus); }
    QStringList errors() { return linesOf(m().ConnectErrors); }

    // Full paths of the store's files with the given suffix, sorted by name. The tests take index
    // 0 as the first message received, so they rely on the names sorting in arrival order.
    QStringList stored(const char *suffix) const {
        QStringList files;
        const QDir d(store.path());
        for (const QString &n : d.entryList({QStringLiteral("*.") + QLatin1StringView(suffix)},
                                            QDir::Files, QDir::Name))
            files.append(d.filePath(n));
        return files;
    }

    // Runs read_mail.py over every stored .eml and parses its standard output as a JSON array. On
    // a nonzero exit the script's stderr is reported. Output that does not parse gives an empty
    // array.
    QJsonArray readBack() {
        const auto r =
            TestEnv::run(TestEnv::pythonPath(), QStringList{TestEnv::testSourceDir() +
                                                            QStringLiteral("/app/read_mail.py")} +
                                                    stored("eml"));
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        return QJsonDocument::fromJson(r.out).array();
    }

    // The stored messages as read_rich_mail.py reads them.
    QJsonArray readRich() {
        // Same as readBack(), but with read_rich_mail.py, which reports the MIME tree, tags, cids
        // and unsubscribe headers the Markdown test checks.
        const auto r = TestEnv::run(
            TestEnv::pythonPath(),
            QStringList{TestEnv::testSourceDir() + QStringLiteral("/app/read_rich_mail.py")} +
                stored("eml"));
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        return QJsonDocument::fromJson(r.out).array();
    }

    // The i-th .env file as its non-empty lines. The tests expect the sender first, then every
    // envelope recipient, Cc and Bcc included.
    QStringList envelope(int i) {
        return QString::fromUtf8(TestEnv::readFile(stored("env").at(i)))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

// Ann has a Cc and an attachment, Bob a Bcc and none, and Cy both. %DIR% becomes the test
// directory, where a.bin has been written.
const QString ThreeRecords = QStringLiteral("EMAILID,NAME,CC,BCC,FILE\r\n"
                                            "ann@example.org,Ann,cc1@example.org,,%DIR%/a.bin\r\n"
                                            "bob@example.org,Bob,,bcc2@example.org,\r\n"
                                            "cy@example.org,Cy,cc3@example.org,bcc3@example.org,"
                                            "%DIR%/a.bin\r\n");

// The three lines each record adds after its "Rec:" line when the message goes through.
QStringList eventLines(const QString &server) {
    return {QStringLiteral("Preparing Mail..."), QStringLiteral("Sending Mail..."),
            QStringLiteral("Sent Mail to ") + server};
}

// The three records go over one session, with the advertisement on and then off. Each pass starts
// from an empty store, so the counts are that pass's own.
TEST_F(SendRun, SendsEveryRecordOnceOverOneSession) {
    startServer();
    startWithList(ThreeRecords);
    const QByteArray bytes = attachment();

    // The second pass finds the first pass in the journal, and send() answers "Send all again", so
    // all three go once more.
    for (const bool advertise : {true, false}) {
        SCOPED_TRACE(advertise ? "advertisement on" : "advertisement off");
        for (const QString &f : stored("eml") + stored("env"))
            QFile::remove(f);
        m().chkAdvertise->setChecked(advertise);
        send();

        // The four lines logged before the first record.
        QStringList expected = {QStringLiteral("Setting Program Items"),
                                QStringLiteral("Setting Server Items"),
                                QStringLiteral("Activating SMTP ") + serverName,
                                QStringLiteral("Opening SMTP Mail Port to ") + serverName};
        for (const char *to : {"ann", "bob", "cy"}) {
            // Four header lines come first, so size()/4 gives the record number. Ann's line is
            // built at size 4, giving 1; Bob's at 8, giving 2; Cy's at 12, giving 3.
            expected.append(QStringLiteral("Rec: %1..Mailing to %2@example.org")
                                .arg(expected.size() / 4)
                                .arg(QLatin1StringView(to)));
            expected += eventLines(serverName);
        }
        // The session is closed once, after the last record.
        expected += {QStringLiteral("Closing SMTP ") + serverName,
                     QStringLiteral("Closing SMTP Mail Port to ") + serverName,
                     QStringLiteral("Closed SMTP Mail Port to ") + serverName,
                     QStringLiteral("Enabling Program Items")};
        EXPECT_EQ(status(), expected);
        EXPECT_EQ(errors(), QStringList());
        // "Done" in txtStart means the run reached its end, and the Send Mail and Stop Mail
        // buttons return to their idle states.
        EXPECT_EQ(m().txtStart->text(), QStringLiteral("Done"));
        EXPECT_EQ(m().txtSent->text(), QStringLiteral("3"));
        EXPECT_TRUE(m().butSendMail->isEnabled());
        EXPECT_FALSE(m().butStopMail->isEnabled());
        EXPECT_TRUE(m().shtMailList->isEnabled());

        // Cc and Bcc addresses appear in the envelope. The To header checked below never shows a
        // Bcc.
        ASSERT_EQ(stored("eml").size(), 3);
        EXPECT_EQ(envelope(0),
                  (QStringList{"sender@example.org", "ann@example.org", "cc1@example.org"}));
        EXPECT_EQ(envelope(1),
                  (QStringList{"sender@example.org", "bob@example.org", "bcc2@example.org"}));
        EXPECT_EQ(envelope(2), (QStringList{"sender@example.org", "cy@example.org",
                                            "cc3@example.org", "bcc3@example.org"}));
        const QJsonArray mails = readBack();
        ASSERT_EQ(mails.size(), 3);
        const char *names[] = {"Ann", "Bob", "Cy"};
        for (int i = 0; i < 3; ++i) {
            const QJsonObject mail = mails.at(i).toObject();
            EXPECT_EQ(mail[QStringLiteral("subject")].toString(),
                      QStringLiteral("Hello ") + QLatin1StringView(names[i]));
            EXPECT_TRUE(mail[QStringLiteral("from")].toString().contains(
                QStringLiteral("sender@example.org")));
            EXPECT_FALSE(mail[QStringLiteral("to")].toString().contains(QStringLiteral("bcc")));
            const QString body = mail[QStringLiteral("body")].toString();
            EXPECT_TRUE(body.startsWith(QStringLiteral("Dear ") + QLatin1StringView(names[i]) +
                                        QStringLiteral(",\nsee the file.\n")))
                << body.toStdString();
            // The advertisement footer must appear exactly when chkAdvertise is checked.
            EXPECT_EQ(body.contains(QStringLiteral(
                          "This message was sent using Posmeran.  Internet eMail Merge Made "
                          "Easy!\nMaking it easier to stay in Corrimet")),
                      advertise);
            const QJsonArray att = mail[QStringLiteral("attachments")].toArray();
            // Bob (i == 1) has an empty FILE, so only Ann and Cy carry a.bin, byte for byte.
            ASSERT_EQ(att.size(), i == 1 ? 0 : 1);
            if (i != 1) {
                EXPECT_EQ(att.at(0).toObject()[QStringLiteral("name")].toString(),
                          QStringLiteral("a.bin"));
                EXPECT_EQ(QByteArray::fromBase64(
                              att.at(0).toObject()[QStringLiteral("data")].toString().toLatin1()),
                          bytes);
            }
        }
    }
}

// The body is the user's paragraphs: the window's width changes how the
// editor shows a paragraph, never what is sent. A long paragraph arrives
// whole, a long URL in it intact, and no line on the wire is longer than 78
// characters (format=flowed, or quoted-printable soft breaks when a word is
// too long to flow).
TEST_F(SendRun, LongParagraphsArriveWholeAtAnyWidth) {
    // With the advertisement off, the body is just the template, so the expected text can be
    // compared whole.
    startServer();
    startWithList(QStringLiteral("EMAILID,NAME,CC,BCC,FILE\r\nann@example.org,Ann,,,\r\n"));
    m().chkAdvertise->setChecked(false);
    // Builds "word0 word1 ..." until it is at least 180 characters long. trimmed() then drops the
    // trailing space.
    QString prose;
    for (int i = 0; prose.size() < 180; ++i)
        prose += QStringLiteral("word%1 ").arg(i);
    const QString url = QStringLiteral("https://example.org/") + QString(100, u'u');
    ASSERT_EQ(url.size(), 120);
    QString withUrl = QStringLiteral("Read <<NAME>>'s page at ") + url + QStringLiteral(" now;");
    for (int i = 0; withUrl.size() < 305; ++i) // 300 once <<NAME>> is Ann
        withUrl += QStringLiteral(" more%1").arg(i);
    // "flowed" means the received body differs from the plain text because it carries
    // format=flowed soft breaks. The URL case is expected to arrive equal to the text, with only
    // quoted-printable soft breaks.
    const struct {
        const char *name;
        QString paragraph;
        bool flowed;
    } cases[] = {{"prose", prose.trimmed(), true}, {"a URL", withUrl, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m().txtMessage->setPlainText(QStringLiteral("Dear <<NAME>>,\n") + c.paragraph +
                                     QStringLiteral("\nBye"));
        // The expected text ends with a newline after "Bye". Replacing <<NAME>> covers the one in
        // the URL paragraph as well as the greeting.
        QString expected = QStringLiteral("Dear Ann,\n") + c.paragraph + QStringLiteral("\nBye\n");
        expected.replace(QStringLiteral("<<NAME>>"), QStringLiteral("Ann"));
        QStringList bodies;
        QList<int> displayLines;
        // Two window widths that wrap the paragraph differently on screen.
        for (const int width : {760, 1300}) {
            for (const QString &f : stored("eml") + stored("env"))
                QFile::remove(f);
            // The message page is shown so that its editor is laid out at the new width.
            m().PageControl->setCurrentWidget(m().shtMessage);
            m().setFixedWidth(width); // the window has a fixed size otherwise
            QCoreApplication::processEvents();
            // Block 0 is "Dear <<NAME>>,", so block 1 is the long paragraph.
            const QTextBlock paragraph = m().txtMessage->document()->findBlockByNumber(1);
            // Asking for the bounding rectangle makes the layout lay out this block, so
            // lineCount() below reflects the current width.
            m().txtMessage->document()->documentLayout()->blockBoundingRect(paragraph);
            displayLines.append(paragraph.layout()->lineCount());
            send();
            const QJsonArray mails = readBack();
            ASSERT_EQ(mails.size(), 1);
            const QJsonObject mail = mails.at(0).toObject();
            bodies.append(mail[QStringLiteral("body")].toString());
            // "unflowed" is the body with flowed soft breaks joined back. It must equal the user's
            // text at either width.
            EXPECT_EQ(mail[QStringLiteral("unflowed")].toString(), expected);
            EXPECT_EQ(mail[QStringLiteral("body")].toString() != expected, c.flowed);
            // "longest" is the longest line on the wire, which must stay within 78 characters.
            EXPECT_LE(mail[QStringLiteral("longest")].toInt(), 78);
        }
        // The two widths did show the paragraph differently.
        EXPECT_NE(displayLines[0], displayLines[1]);
        EXPECT_EQ(bodies[0], bodies[1]);
    }
}

// A refused copy address, a refused only recipient, a missing attachment:
// each is named in the error list, and the others still get their mail.
TEST_F(SendRun, RefusalsAreNamedAndTheRunGoesOn) {
    // The addresses steer the test server: the expectations below show that reject-cc and
    // reject-to are refused with 550. Cy's attachment names a file that is never written.
    startServer();
    startWithList(QStringLiteral("EMAILID,NAME,CC,BCC,FILE\r\n"
                                 "ann@example.org,Ann,reject-cc@example.org,,\r\n"
                                 "reject-to@example.org,Bob,,,\r\n"
                                 "cy@example.org,Cy,,,%DIR%/missing.pdf\r\n"));
    send();
    const QStringList errs = errors();
    // Two RCPT refusals, then Bob's record-level error, then Cy's missing file, in that order.
    ASSERT_EQ(errs.size(), 4) << errs.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(errs[0],
              QStringLiteral("550 5.1.1 <reject-cc@example.org>: Recipient address rejected"));
    EXPECT_EQ(errs[1],
              QStringLiteral("550 5.1.1 <reject-to@example.org>: Recipient address rejected"));
    // Only the prefix is checked: Bob's record fails with a 503 once its only recipient has been
    // refused.
    EXPECT_TRUE(errs[2].startsWith(QStringLiteral("Rec: 2 to reject-to@example.org: 503")))
        << errs[2].toStdString();
    EXPECT_EQ(errs[3], QStringLiteral("Rec: 3 to cy@example.org: Attach File Error: ") +
                           dir.filePath(QStringLiteral("missing.pdf")) +
                           QStringLiteral(" Not Found!"));
    // One error sound per error-list line.
    EXPECT_EQ(errorSounds, 4);
    EXPECT_TRUE(status().contains(QStringLiteral("Attach File Error: ") +
                                  dir.filePath(QStringLiteral("missing.pdf")) +
                                  QStringLiteral(" Not Found!")));
    // The per-record attachment field is empty once the run has finished.
    EXPECT_TRUE(m().txtMPAttachment->text().isEmpty());
    EXPECT_EQ(m().txtStart->text(), QStringLiteral("Done"));
    // Ann's and Cy's messages arrived: the refused transaction was reset.
    ASSERT_EQ(stored("eml").size(), 2);
    EXPECT_EQ(envelope(0), (QStringList{"sender@example.org", "ann@example.org"}));
    EXPECT_EQ(envelope(1), (QStringList{"sender@example.org", "cy@example.org"}));
    // The server's command log shows the refused transaction was reset before the next record.
    EXPECT_TRUE(TestEnv::readFile(store.filePath(QStringLiteral("commands.txt"))).contains("RSET"));
    // Index 1 is Cy's message, since Bob's never arrived. It went out without the missing
    // attachment.
    EXPECT_EQ(readBack().at(1).toObject()[QStringLiteral("attachments")].toArray().size(), 0);
}

// An error through the client's error event (here a time-out) ends the run
// after the record it happened in.
TEST_F(SendRun, AnSmtpErrorMidRunStopsAfterThatRecord) {
    // Ann arrives and the slow record times out.
    sendWithTheSecondTimingOut();
    const QStringList lines = status();
    EXPECT_EQ(errors(), QStringList{QStringLiteral("Operation timed out")});
    EXPECT_TRUE(lines.contains(QStringLiteral("Application Terminated Mail Process")));
    // The run ends as an abort, even though no one pressed Stop.
    EXPECT_EQ(lines.mid(lines.size() - 2),
              (QStringList{"SEND MAIL ABORTED BY USER...", "Enabling Program Items"}));
    // Cy's record is never started.
    EXPECT_FALSE(lines.contains(QStringLiteral("Rec: 3..Mailing to cy@example.org")));
    EXPECT_NE(m().txtStart->text(), QStringLiteral("Done"));
    // The window switches to the status page to show the failure.
    EXPECT_EQ(m().PageControl->currentWidget(), m().shtStatus);
    // Exactly one error sound, for the one error line.
    EXPECT_EQ(errorSounds, 1);
}

// A server that refuses the connection: the error says which one, and the
// log does not pretend the user cancelled.
TEST_F(SendRun, ARefusedConnectionNamesTheServerAndIsNoCancel) {
    // The server is started and then made to exit by closing its stdin. Its port is then free, so
    // nothing answers on serverName.
    startServer();
    server.closeWriteChannel();
    ASSERT_TRUE(server.waitForFinished(10000));
    startWithList(ThreeRecords);
    send();
    EXPECT_EQ(errors(), QStringList{QStringLiteral("[10061] Connection refused by ") + serverName});
    // No status line may speak of a cancel.
    EXPECT_TRUE(status().filter(QStringLiteral("Cancel")).isEmpty())
        << status().join(u'\n').toStdString();
    EXPECT_EQ(status().last(), QStringLiteral("Enabling Program Items"));
}

// During a run the log, the error list and the counters stay enabled to
// be read; only writing the logs waits. "Show times" (a setting, off at
// first) begins each new line with its time.
TEST_F(SendRun, TheStatusPageIsReadableDuringARunAndCanShowTimes) {
    // Show Times is checked before the run, so every line of this run carries a time.
    startServer();
    startWithList(ThreeRecords);
    EXPECT_FALSE(m().chkShowTimes->isChecked());
    m().chkShowTimes->setChecked(true);
    // Qualified because the fixture's own stored() hides the base's. The base's reads the saved
    // setting, which must already be "1".
    EXPECT_EQ(AppFixture::stored(QStringLiteral("Show Times")), QStringLiteral("1"));
    bool checked = false;
    // Runs once, at the first "Sent Mail to" line, while the run is still going on.
    onStatusLine = [&](const QString &line) {
        if (checked || !line.contains(QStringLiteral("Sent Mail to")))
            return;
        checked = true;
        // The status page, the log, the error list and the delivered counter must all be usable
        // mid-run.
        for (QWidget *w :
             {static_cast<QWidget *>(m().shtStatus), static_cast<QWidget *>(m().ConnectStatus),
              static_cast<QWidget *>(m().ConnectErrors), static_cast<QWidget *>(m().txtDelivered)})
            EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
        // Building the logs waits until the run is over, and the message page is locked during the
        // run.
        EXPECT_FALSE(m().butBuildLogs->isEnabled());
        EXPECT_FALSE(m().shtMessage->isEnabled());
    };
    send();
    EXPECT_TRUE(checked);
    EXPECT_TRUE(m().butBuildLogs->isEnabled());
    // Each line must start with hh:mm:ss, a space and then text, so no line is left without a time
    // or holds only one.
    static const QRegularExpression timed(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d \\S"));
    const QStringList lines = status();
    ASSERT_FALSE(lines.isEmpty());
    for (const QString &line : lines)
        EXPECT_TRUE(timed.match(line).hasMatch()) << line.toStdString();
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral(" Enabling Program Items")));

    // The setting survives a restart.
    restart();
    EXPECT_TRUE(m().chkShowTimes->isChecked());
}

// Every page at 800x600, the OAuth2 group shown: no control is squeezed
// below its minimum size (the Config page scrolls instead) and the window
// keeps its size. During a run a long waiting line and status end in "…",
// whole in their tooltips, and Stop Mail does not move.
TEST_F(SendRun, TheWindowKeepsItsSizeAndNoControlIsSqueezed) {
    // The expectations below show that putoff-bob makes the server ask for a wait, so the run
    // shows a "..Retrying in" line before Bob's message goes.
    startServer();
    startWithList(QStringLiteral("EMAILID,NAME,CC,BCC,FILE\r\n"
                                 "ann@example.org,Ann,,,\r\n"
                                 "putoff-bob@example.org,Bob,,,\r\n"));
    // The window may refuse to grow, so the size it actually took is checked to be no larger than
    // 800x600.
    m().resize(800, 600);
    QCoreApplication::processEvents();
    const QSize size = m().size();
    ASSERT_LE(size.width(), 800);
    ASSERT_LE(size.height(), 600);
    m().cboSecurity->setCurrentIndex(3); // OAuth2 sign-in
    // Lists the visible, named, non-"qt_" children whose current size is below the larger of their
    // minimum size hint and their minimum size, in either dimension.
    const auto squeezed = [](QWidget *page) {
        QStringList names;
        for (QWidget *w : page->findChildren<QWidget *>()) {
            if (!w->isVisible() || w->objectName().isEmpty() ||
                w->objectName().startsWith(QStringLiteral("qt_")))
                continue;
            const QSize least = w->minimumSizeHint().expandedTo(w->minimumSize());
            if (least.isValid() && (w->width() < least.width() || w->height() < least.height()))
                names.append(w->objectName());
        }
        return names;
    };
    // Every page is shown in turn. The window must keep its size, and no control may be squeezed.
    for (int page = 0; page < m().PageControl->count(); ++page) {
        m().PageControl->setCurrentIndex(page);
        QCoreApplication::processEvents();
        EXPECT_EQ(m().size(), size) << page;
        EXPECT_EQ(squeezed(m().PageControl->widget(page)), QStringList()) << page;
    }

    // Security goes back to index 0 before the run.
    m().cboSecurity->setCurrentIndex(0);
    m().butStatusClick();
    QCoreApplication::processEvents();
    // Stop Mail's position in window coordinates, to be compared during the wait.
    const QPoint stop = m().butStopMail->mapTo(&m(), QPoint());
    bool waited = false;
    // Checked while the run waits, once the waiting line is shown.
    const auto whileWaiting = [&] {
        EXPECT_EQ(m().size(), size);
        EXPECT_EQ(m().butStopMail->mapTo(&m(), QPoint()), stop);
        EXPECT_EQ(m().lblRunProgress->toolTip(), m().lblRunProgress->text());
        EXPECT_TRUE(m().lblRunProgress->text().contains(QStringLiteral("..Retrying in")));
        // The label is narrower than its full text, so what is drawn is elided while the tooltip
        // holds the whole text.
        EXPECT_LT(m().lblRunProgress->width(),
                  m().lblRunProgress->fontMetrics().horizontalAdvance(m().lblRunProgress->text()));
        // "Status: " is 8 characters, so a 300-character status gives 308. Both the stored panel
        // text and the label's tooltip must keep all 308.
        m().setStatusPanel(4, QStringLiteral("Status: ") + QString(300, u'x'));
        QCoreApplication::processEvents();
        EXPECT_EQ(m().size(), size);
        EXPECT_EQ(m().statusPanel(4).size(), 308);
        EXPECT_EQ(m().StatusBarDB->findChild<QLabel *>(QStringLiteral("StatusBarDBPanel4"))
                      ->toolTip()
                      .size(),
                  308);
    };
    // Only the first retry line counts. The check runs 300 ms later, from inside the wait, because
    // the event loop keeps turning while the run waits.
    onStatusLine = [&](const QString &line) {
        if (!line.contains(QStringLiteral("..Retrying in")) || waited)
            return;
        waited = true;
        QTimer::singleShot(300, &m(), whileWaiting);
    };
    send();
    EXPECT_TRUE(waited);
    // Both messages arrived once the wait was over.
    EXPECT_EQ(stored("eml").size(), 2);
    EXPECT_EQ(m().size(), size);
}

// Stop is pressed at the first "Sent Mail to" line, between Ann's message and Bob's.
TEST_F(SendRun, StopBetweenTwoMessages) {
    startServer();
    startWithList(ThreeRecords);
    int sent = 0;
    // sent counts delivered messages, so only the first one triggers the click.
    onStatusLine = [&](const QString &line) {
        if (line.startsWith(QStringLiteral("Sent Mail to")) && ++sent == 1)
            m().butStopMail->click();
    };
    send();
    const QStringList lines = status();
    // The session is closed properly before the abort line.
    EXPECT_EQ(lines.mid(lines.size() - 5),
              (QStringList{"Canceled SMTP Port Connection",
                           QStringLiteral("Closing SMTP Mail Port to ") + serverName,
                           QStringLiteral("Closed SMTP Mail Port to ") + serverName,
                           "SEND MAIL ABORTED BY USER...", "Enabling Program Items"}));
    // A stop from the user leaves the error list empty.
    EXPECT_EQ(errors(), QStringList());
    EXPECT_EQ(doneSounds, 2);
    EXPECT_NE(m().txtStart->text(), QStringLiteral("Done"));
    // Only Ann's message arrived.
    EXPECT_EQ(stored("eml").size(), 1);
    EXPECT_TRUE(m().butSendMail->isEnabled());
}

// Here Stop comes while a message is still on the wire, not between two messages.
TEST_F(SendRun, StopDuringAMessage) {
    startServer();
    startWithList(QStringLiteral("EMAILID,NAME,CC,BCC,FILE\r\n"
                                 "ann@example.org,Ann,,,\r\n"
                                 "slow@example.org,Bob,,,\r\n"
                                 "cy@example.org,Cy,,,\r\n"));
    int sending = 0;
    // The server holds the second message's reply; Stop comes meanwhile.
    onStatusLine = [&](const QString &line) {
        // The second "Sending Mail..." line is slow@'s. The click 300 ms later lands while the
        // server holds its reply.
        if (line == QLatin1StringView("Sending Mail...") && ++sending == 2)
            QTimer::singleShot(300, m().butStopMail, &QPushButton::click);
    };
    send();
    // The cancelled message shows up as an error, unlike a stop between messages.
    EXPECT_EQ(errors(), QStringList{QStringLiteral("Operation has been canceled")});
    EXPECT_TRUE(status().contains(QStringLiteral("Application Terminated Mail Process")));
    EXPECT_EQ(status().last(), QStringLiteral("Enabling Program Items"));
    // Only Ann's message arrived.
    EXPECT_EQ(stored("eml").size(), 1);
}

// A campaign that went out in part: Send Mail asks, Cancel sends nothing,
// Continue sends only the records not yet sent, "Send all again" keeps the
// old journal and sends everyone.
TEST_F(SendRun, ACampaignSentBeforeAsksContinueOrSendAllAgain) {
    // Stop at the first delivered message leaves a journal with one record sent.
    startServer();
    startWithList(ThreeRecords);
    onStatusLine = [&](const QString &line) {
        if (line.startsWith(QStringLiteral("Sent Mail to")))
            m().butStopMail->click();
    };
    send();
    // Cleared so that the later runs are not stopped.
    onStatusLine = nullptr;
    ASSERT_EQ(stored("eml").size(), 1);
    const QString journal = m().Journal_Path();
    EXPECT_EQ(Journal::read(journal).countIn(RecordState::Sent), 1);

    // Clears the recorded boxes, queues one answer and presses Send Mail. Exactly one box must be
    // asked, and it is returned; value(0) gives an empty request if there was none.
    const auto press = [&](BoxAnswer answer) {
        answers.boxes.clear();
        answers.boxAnswers.push_back(answer);
        m().butSendMail->click();
        EXPECT_EQ(answers.boxes.size(), 1);
        return answers.boxes.value(0);
    };
    // The box offers Continue as Yes and "Send all again" as No. Cancel sends nothing.
    const BoxRequest asked = press(BoxAnswer::Cancel);
    EXPECT_EQ(asked.kind, BoxKind::YesNoCancel);
    EXPECT_EQ(asked.yesText, QStringLiteral("Continue: skip the 1 records already sent"));
    EXPECT_EQ(asked.noText, QStringLiteral("Send all again"));
    EXPECT_EQ(stored("eml").size(), 1);

    // Continue skips Ann, whom the journal records as sent, and mails Bob and Cy.
    press(BoxAnswer::Yes);
    EXPECT_TRUE(status().contains(QStringLiteral("Rec: 1..Already sent to ann@example.org")));
    EXPECT_EQ(
        status().filter(QStringLiteral("..Mailing to")),
        (QStringList{"Rec: 2..Mailing to bob@example.org", "Rec: 3..Mailing to cy@example.org"}));
    ASSERT_EQ(stored("eml").size(), 3);
    EXPECT_EQ(envelope(1).value(1), QStringLiteral("bob@example.org"));
    EXPECT_EQ(envelope(2).value(1), QStringLiteral("cy@example.org"));
    // txtDelivered counts this run only: 2, not 3.
    EXPECT_EQ(m().txtDelivered->text(), QStringLiteral("2"));
    EXPECT_EQ(m().txtStart->text(), QStringLiteral("Done"));

    // "Send all again" sends all three once more, 6 messages in all. The old journal is kept under
    // the ".1" suffix and a new one records the three new sends.
    press(BoxAnswer::No);
    EXPECT_EQ(stored("eml").size(), 6);
    EXPECT_EQ(Journal::read(journal + QStringLiteral(".1")).countIn(RecordState::Sent), 3);
    EXPECT_EQ(Journal::read(journal).countIn(RecordState::Sent), 3);
}

// A time-out after the message's final "." ends the run as it always has;
// the record is unknown, Continue does not send it again, and it is saved
// with the failed ones for the user to check.
TEST_F(SendRun, ARecordCutShortAfterItsDataIsNeverSentAgainUnasked) {
    // A time-out after the final "." leaves slow@'s delivery unknown.
    sendWithTheSecondTimingOut();
    // Ann is delivered, slow@ is unknown and none failed. Saving the failed records is still
    // possible, because the unknown record is saved with them.
    EXPECT_EQ(m().txtDelivered->text(), QStringLiteral("1"));
    EXPECT_EQ(m().txtUnknown->text(), QStringLiteral("1"));
    EXPECT_EQ(m().txtFailed->text(), QStringLiteral("0"));
    EXPECT_TRUE(m().butSaveFailed->isEnabled());

    // Continue.
    answers.boxAnswers.push_back(BoxAnswer::Yes);
    m().butSendMail->click();
    // The unknown record is skipped and logged as such. Only Cy is mailed.
    EXPECT_TRUE(status().contains(
        QStringLiteral("Rec: 2..Not sent again: delivery to slow@example.org is unknown")));
    EXPECT_EQ(status().filter(QStringLiteral("..Mailing to")),
              QStringList{"Rec: 3..Mailing to cy@example.org"});
    EXPECT_EQ(m().txtStart->text(), QStringLiteral("Done"));
    // Each of the others arrived once; the slow one at most once.
    QStringList to;
    // The To address of every envelope from both runs.
    for (int i = 0; i < stored("env").size(); ++i)
        to.append(envelope(i).value(1));
    EXPECT_EQ(to.count(QStringLiteral("ann@example.org")), 1);
    EXPECT_EQ(to.count(QStringLiteral("cy@example.org")), 1);
    EXPECT_LE(to.count(QStringLiteral("slow@example.org")), 1);

    // The saved file repeats the list's columns and adds Status and Reply. The time-out's text
    // becomes the unknown record's reply.
    const QString csv = dir.filePath(QStringLiteral("again.csv"));
    answers.fileAnswers.push_back({csv});
    m().butSaveFailed->click();
    EXPECT_EQ(TestEnv::readFile(csv),
              QByteArray("EMAILID,NAME,CC,BCC,FILE,Status,Reply\r\n"
                         "slow@example.org,Bob,,,,unknown,Operation timed out\r\n"))
        << TestEnv::readFile(csv).constData();
}

// Counters, the failed-records file read back as a mailing list, and the
// Config page's daily limit, which counts the earlier run's messages too.
TEST_F(SendRun, CountersFailedRecordsAndTheDailyLimit) {
    // Four records with a daily limit of 2. Bob is refused, Ann and Cy are delivered, and Dee is
    // held back by the limit. Bob's NAME holds a comma, so it is quoted.
    startServer();
    startWithList(QStringLiteral("EMAILID,NAME,CC,BCC,FILE\r\n"
                                 "ann@example.org,Ann,,,\r\n"
                                 "reject-to@example.org,\"Bob, Jr\",,,\r\n"
                                 "cy@example.org,Cy,,,\r\n"
                                 "dee@example.org,Dee,,,\r\n"));
    m().txtPerDay->setText(QStringLiteral("2"));
    send();
    EXPECT_EQ(stored("eml").size(), 2);
    EXPECT_EQ(m().txtDelivered->text(), QStringLiteral("2"));
    EXPECT_EQ(m().txtFailed->text(), QStringLiteral("1"));
    EXPECT_EQ(m().txtUnknown->text(), QStringLiteral("0"));
    // One error line, reporting when the limit frees up.
    const QStringList limit =
        errors().filter(QStringLiteral("Daily limit of 2 reached; it frees at "));
    EXPECT_EQ(limit.size(), 1) << errors().join(u'|').toStdString();
    // The run stopped at the limit, so it does not end with Done.
    EXPECT_NE(m().txtStart->text(), QStringLiteral("Done"));

    // The failed records are saved and read back as a mailing list.
    const QString csv = dir.filePath(QStringLiteral("failed.csv"));
    answers.fileAnswers.push_back({csv});
    m().butSaveFailed->click();
    ASSERT_EQ(answers.fileDialogs.last().caption, QStringLiteral("Save Failed Records"));
    // The file is read with comma-separated fields and double-quote quoting, so "Bob, Jr" must
    // come back as one field.
    TTextTable back;
    back.SetDivChar(',');
    back.SetSepChar('"');
    back.SetFileName(csv);
    back.Open();
    ASSERT_EQ(back.RecordCount(), 1);
    EXPECT_EQ(back.FieldByName(QStringLiteral("EMAILID"))->AsString(),
              QStringLiteral("reject-to@example.org"));
    EXPECT_EQ(back.FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Bob, Jr"));
    EXPECT_EQ(back.FieldByName(QStringLiteral("Status"))->AsString(), QStringLiteral("failed"));
    // The refusal's 550 reply is kept in the Reply column.
    EXPECT_TRUE(back.FieldByName(QStringLiteral("Reply"))->AsString().startsWith(u"550"));

    // A second run the same day: the two sent count, nothing goes.
    answers.boxAnswers.push_back(BoxAnswer::Yes);
    // Continue in a second run the same day: the earlier two messages count toward the limit, so
    // nothing goes and one more limit line is logged.
    m().butSendMail->click();
    EXPECT_EQ(stored("eml").size(), 2);
    EXPECT_EQ(errors().filter(QStringLiteral("Daily limit of 2 reached")).size(), 1);
}

// Nothing listens on the chosen port, so the run's first connection fails.
TEST_F(SendRun, ARefusedServerEndsTheRunWithAnErrorBox) {
    serverName = QStringLiteral("127.0.0.1:1"); // nothing listens on port 1
    startWithList(ThreeRecords);
    // A time-out of 5 s for the connection attempt.
    m().txtTimeOut->setText(QStringLiteral("5"));
    send();
    // The run ends with one error box before any record starts.
    EXPECT_EQ(answers.boxesOf(BoxKind::Error).size(), 1);
    EXPECT_EQ(status().last(), QStringLiteral("Enabling Program Items"));
    EXPECT_FALSE(status().contains(QStringLiteral("Rec: 1..Mailing to ann@example.org")));
    EXPECT_NE(m().txtStart->text(), QStringLiteral("Done"));
    EXPECT_TRUE(m().butSendMail->isEnabled());
    EXPECT_FALSE(m().butStopMail->isEnabled());
    // The done sound plays once even for this failed run.
    EXPECT_EQ(doneSounds, 1);
}

// The provider's throttle (421, closing) is waited out: the record goes
// again on a new session and the run finishes, with nothing in the error
// list.
TEST_F(SendRun, AThrottleIsWaitedOutAndTheRunFinishes) {
    // The expectations below show that throttle-bob gets a 421 that closes the session.
    startServer();
    startWithList(QStringLiteral("EMAILID,NAME,CC,BCC,FILE\r\n"
                                 "ann@example.org,Ann,,,\r\n"
                                 "throttle-bob@example.org,Bob,,,\r\n"
                                 "cy@example.org,Cy,,,\r\n"));
    send();
    EXPECT_EQ(m().txtStart->text(), QStringLiteral("Done"));
    EXPECT_EQ(errors(), QStringList());
    // One retry line, for Bob, waiting 2 s. The record then goes again on a new session.
    EXPECT_EQ(status().filter(QStringLiteral("Retrying")),
              QStringList{"Rec: 2..Retrying in 2 s: 421 4.7.0 Try again later, closing "
                          "connection"});
    // All three records are delivered, Bob's second in the store.
    EXPECT_EQ(m().txtDelivered->text(), QStringLiteral("3"));
    ASSERT_EQ(stored("eml").size(), 3);
    EXPECT_EQ(envelope(1).value(1), QStringLiteral("throttle-bob@example.org"));
}

// A server that asks for 300 s: Stop during the wait ends the run at once.
TEST_F(SendRun, StopEndsAWait) {
    // The expectations below show that busy@ is asked to wait 300 s.
    startServer();
    startWithList(QStringLiteral("EMAILID,NAME,CC,BCC,FILE\r\n"
                                 "busy@example.org,Ann,,,\r\n"
                                 "cy@example.org,Cy,,,\r\n"));
    onStatusLine = [&](const QString &line) {
        // The click comes 100 ms into the 300-second wait.
        if (line.startsWith(QStringLiteral("Rec: 1..Retrying in 300 s")))
            QTimer::singleShot(100, m().butStopMail, &QPushButton::click);
    };
    QElapsedTimer took;
    took.start();
    send();
    EXPECT_LT(took.elapsed(), 120000); // far from the 300 s asked for
    // The wait ends as a user abort, with no message stored.
    EXPECT_EQ(status().mid(status().size() - 2),
              (QStringList{"SEND MAIL ABORTED BY USER...", "Enabling Program Items"}));
    EXPECT_TRUE(m().butSendMail->isEnabled());
    EXPECT_EQ(stored("eml").size(), 0);
}

// The provider refusing the sender's domain stops the run at once with
// what to do; Continue later sends the records not sent.
TEST_F(SendRun, APolicyRefusalStopsTheRunAndContinueSendsTheRest) {
    // The refuse-domain file in the store makes the server refuse dmarc-bob's message with 550
    // 5.7.26, as the expectations below show.
    startServer();
    ASSERT_TRUE(TestEnv::writeFile(store.filePath(QStringLiteral("refuse-domain")), ""));
    startWithList(QStringLiteral("EMAILID,NAME,CC,BCC,FILE\r\n"
                                 "ann@example.org,Ann,,,\r\n"
                                 "dmarc-bob@example.org,Bob,,,\r\n"
                                 "cy@example.org,Cy,,,\r\n"));
    send();
    // The run stops at once with one error box saying what the provider refuses.
    ASSERT_EQ(answers.boxesOf(BoxKind::Error).size(), 1);
    EXPECT_TRUE(answers.boxesOf(BoxKind::Error)[0].text.startsWith(
        QStringLiteral("The provider refuses mail from this sender's domain: 550 5.7.26")));
    // Only Ann's message arrived.
    EXPECT_EQ(stored("eml").size(), 1);
    EXPECT_FALSE(status().contains(QStringLiteral("Rec: 3..Mailing to cy@example.org")));

    // With the flag file gone, Continue sends Bob and Cy and the run finishes.
    QFile::remove(store.filePath(QStringLiteral("refuse-domain")));
    answers.boxAnswers.push_back(BoxAnswer::Yes); // Continue
    m().butSendMail->click();
    EXPECT_EQ(m().txtStart->text(), QStringLiteral("Done"));
    ASSERT_EQ(stored("eml").size(), 3);
    EXPECT_EQ(envelope(1).value(1), QStringLiteral("dmarc-bob@example.org"));
    EXPECT_EQ(envelope(2).value(1), QStringLiteral("cy@example.org"));
}

// "Start at": off by default; on, the run waits for the time, saying so,
// and then sends.
TEST_F(SendRun, StartAtWaitsForItsTime) {
    // "Start at" two seconds ahead: the run logs the start time, stores nothing until then, and
    // finishes.
    startServer();
    startWithList(ThreeRecords);
    // The same dialog object is shown by Send Mail, so its defaults can be checked before it opens
    // and it can be captured by reference.
    TSendMailDialog &dialog = *m().sendMailDialog();
    EXPECT_EQ(dialog.chkStartAt->text(), QStringLiteral("Start at"));
    EXPECT_FALSE(dialog.chkStartAt->isChecked());
    EXPECT_FALSE(dialog.dtStartAt->isEnabled());
    // Two seconds ahead of now, so the wait is short but real.
    const QDateTime at = QDateTime::currentDateTime().addSecs(2);
    answers.onModal = [&](QDialog &) {
        dialog.chkStartAt->setChecked(true);
        EXPECT_TRUE(dialog.dtStartAt->isEnabled());
        // A display format with seconds lets the editor take the time to the second rather than to
        // the minute.
        dialog.dtStartAt->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        dialog.dtStartAt->setDateTime(at);
        return int(QDialog::Accepted);
    };
    int storedWhileWaiting = -1;
    // Counts the stored messages when the "Starting at" line is logged, before anything is sent.
    onStatusLine = [&](const QString &line) {
        if (line.startsWith(QStringLiteral("Starting at ")))
            storedWhileWaiting = int(stored("eml").size());
    };
    m().butSendMail->click();
    EXPECT_EQ(status().filter(QStringLiteral("Starting at ")),
              QStringList{QStringLiteral("Starting at ") + at.toString(QStringLiteral("HH:mm"))});
    EXPECT_EQ(storedWhileWaiting, 0);
    // The run did not finish before the chosen time.
    EXPECT_GE(QDateTime::currentDateTime(), at);
    EXPECT_EQ(m().txtStart->text(), QStringLiteral("Done"));
    EXPECT_EQ(stored("eml").size(), 3);
}

// A test cycle never touches the server, so the unused port does not matter. The range 0 to 99 is
// clamped to the three records.
TEST_F(SendRun, TestCycleTouchesNoServerAndClampsTheRange) {
    serverName = QStringLiteral("127.0.0.1:1");
    startWithList(ThreeRecords);
    m().chkRecSnd->setChecked(true);
    send(QStringLiteral("0"), QStringLiteral("99"), true);
    EXPECT_TRUE(m().chkTest->isChecked());
    // No port line is logged, only the program and server items and one "Rec:" line per record.
    EXPECT_EQ(
        status(),
        (QStringList{"Setting Program Items", "Setting Server Items",
                     QStringLiteral("Activating SMTP ") + serverName,
                     "Rec: 1..Mailing to ann@example.org", "Rec: 2..Mailing to bob@example.org",
                     "Rec: 3..Mailing to cy@example.org",
                     QStringLiteral("Closing SMTP ") + serverName, "Enabling Program Items"}));
    // The record-change sound plays once per record because chkRecSnd is on.
    EXPECT_EQ(changeSounds, 3);
    EXPECT_EQ(m().txtSent->text(), QStringLiteral("3"));
    EXPECT_EQ(m().txtStart->text(), QStringLiteral("Done"));
    EXPECT_TRUE(answers.boxesOf(BoxKind::Error).isEmpty());

    // End below start: nothing is sent, the run still ends with Done.
    send(QStringLiteral("3"), QStringLiteral("2"), true);
    // With the end below the start, no record line is logged.
    EXPECT_EQ(status().filter(QStringLiteral("Rec: ")), QStringList());
    EXPECT_EQ(m().txtStart->text(), QStringLiteral("Done"));
}

// A long run's log: every line in order, one per line of the memo's text,
// and the memo counts each of them for its scroll bar.
TEST_F(SendRun, ALongLogKeepsEveryLineInOrder) {
    // Three hundred records in a test cycle, with no server.
    serverName = QStringLiteral("127.0.0.1:1");
    QString csv = QStringLiteral("EMAILID,NAME\r\n");
    for (int i = 1; i <= 300; ++i)
        csv += QStringLiteral("p%1@example.org,P%1\r\n").arg(i);
    startWithList(csv);
    send(QStringLiteral("1"), QStringLiteral("300"), true);
    const QStringList lines = status();
    // Every record line is present, in order: p1 to p300.
    const QStringList records = lines.filter(QStringLiteral("Rec: "));
    ASSERT_EQ(records.size(), 300);
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(records[i], QStringLiteral("Rec: %1..Mailing to p%1@example.org").arg(i + 1));
    EXPECT_EQ(lines.last(), QStringLiteral("Enabling Program Items"));
    // The document counts one line per log line, so every line is its own paragraph and the scroll
    // bar covers all of them.
    EXPECT_EQ(m().ConnectStatus->document()->lineCount(), lines.size());
    // The log is scrolled to its last line.
    EXPECT_EQ(m().ConnectStatus->verticalScrollBar()->value(),
              m().ConnectStatus->verticalScrollBar()->maximum());
}

TEST_F(SendRun, ADialogThatIsNotAcceptedStartsNothing) {
    serverName = QStringLiteral("127.0.0.1:1");
    startWithList(ThreeRecords);
    // Text from an earlier run, which a run that never starts must leave in place.
    m().ConnectStatus->setPlainText(QStringLiteral("earlier run"));

    // A start that is not an integer: the options are copied back, no run.
    send(QStringLiteral("abc"), {}, true);
    // The dialog's options are copied back, so chkTest stays checked, but no run starts and the
    // log is untouched.
    EXPECT_EQ(errorTexts(), QStringList{QStringLiteral("'abc' is not a valid integer value")});
    EXPECT_TRUE(m().chkTest->isChecked());
    EXPECT_EQ(status(), QStringList{QStringLiteral("earlier run")});

    // Cancel copies nothing back; the end field offers the record count
    // and the start field keeps what was typed.
    answers.onModal = [](QDialog &d) {
        auto &dialog = static_cast<TSendMailDialog &>(d);
        // The end field offers the record count, 3, while the start field keeps the earlier "abc".
        EXPECT_EQ(dialog.txtMailEnd->text(), QStringLiteral("3"));
        EXPECT_EQ(dialog.txtMailStart->text(), QStringLiteral("abc"));
        dialog.chkTest->setChecked(false);
        return int(QDialog::Rejected);
    };
    m().butSendMail->click();
    EXPECT_TRUE(m().chkTest->isChecked());

    // No server name.
    m().txtServerName->clear();
    send(QStringLiteral("1"), {}, true);
    EXPECT_EQ(errorTexts().last(),
              QStringLiteral("You must enter a Outging SMTP Mail Server Name"));
    EXPECT_EQ(status(), QStringList{QStringLiteral("earlier run")});
}

// Auto shutdown in a test cycle: the window hides after the run and the logs are written to the
// working directory.
TEST_F(SendRun, AutoShutdownWritesTheLogs) {
    serverName = QStringLiteral("127.0.0.1:1");
    startWithList(ThreeRecords);
    send(QStringLiteral("1"), {}, true, true);
    EXPECT_FALSE(m().isVisible());
    QByteArray expected;
    // The log file holds each status line followed by CRLF.
    for (const QString &line : status())
        expected += line.toUtf8() + "\r\n";
    EXPECT_EQ(TestEnv::readFile(dir.filePath(QStringLiteral("Mailer.log"))), expected);
    // No errors, so the error log is empty. One information box is shown.
    EXPECT_EQ(TestEnv::readFile(dir.filePath(QStringLiteral("Mailer.err"))), QByteArray());
    EXPECT_EQ(answers.boxesOf(BoxKind::Information).size(), 1);
}

// The shipped sounds load from the working directory; with no sound device
// the run plays them silently.
TEST_F(SendRun, SoundsFromTheWorkingDirectory) {
    // Copies the three sample sounds into the test directory, from which the window loads its
    // sounds.
    for (const char *name : {"rec_chg.wav", "done.wav", "error.wav"})
        ASSERT_TRUE(QFile::copy(TestEnv::testSourceDir() + QStringLiteral("/../samples/") +
                                    QLatin1StringView(name),
                                dir.filePath(QLatin1StringView(name))));
    serverName = QStringLiteral("127.0.0.1:1");
    startWithList(ThreeRecords);
    // All three sound objects have a source.
    EXPECT_FALSE(m().sndChange->source().isEmpty());
    EXPECT_FALSE(m().sndDone->source().isEmpty());
    EXPECT_FALSE(m().sndError->source().isEmpty());
    m().chkRecSnd->setChecked(true);
    send(QStringLiteral("1"), {}, true);
    // Three record-change sounds and one done sound, even with no sound device.
    EXPECT_EQ(changeSounds, 3);
    EXPECT_EQ(doneSounds, 1);
    EXPECT_EQ(m().txtStart->text(), QStringLiteral("Done"));
}

TEST_F(SendRun, TimerShowsElapsedTime) {
    startWithList(ThreeRecords);
    // Starting from 0, one tick gives 1 s, shown as " 0h 0m 1s".
    m().ElapsedSeconds = 0;
    m().Timer1Timer();
    EXPECT_EQ(m().txtBeen->text(), QStringLiteral(" 0h 0m 1s"));
}

// The check before the run: the dialog lists each kind of problem with its
// count and first records, follows a changed range, and leaves the choice
// to the user: Cancel sends nothing, OK sends all the same.
TEST_F(SendRun, TheDialogListsTheProblemsOfTheRange) {
    // Record 2 has no EMAILID, record 3 repeats Ann's address in capitals, and record 3 names a
    // missing file. The subject's <<NAEM>> matches no field.
    serverName = QStringLiteral("127.0.0.1:1");
    startWithList(QStringLiteral("EMAILID,NAME,FILE\r\n"
                                 "ann@example.org,Ann,%DIR%/a.bin\r\n"
                                 ",Bob,\r\n"
                                 "ANN@example.org,Cy,%DIR%/gone.pdf\r\n"));
    m().txtSubject->setText(QStringLiteral("Hello <<NAEM>>"));
    const QString gone = dir.filePath(QStringLiteral("gone.pdf"));
    QStringList atOpen, afterRange;
    bool shown = false;
    // The problems are read at open, then again with the start moved to 3, which drops record 2
    // and the repeat, since record 1 is then out of range. The start is set back and the dialog
    // rejected.
    answers.onModal = [&](QDialog &d) {
        auto &dialog = static_cast<TSendMailDialog &>(d);
        atOpen = dialog.problems();
        shown = dialog.txtProblems->isVisible();
        dialog.txtMailStart->setText(QStringLiteral("3"));
        afterRange = dialog.problems();
        // The dialog's list shows exactly the problems, one per line.
        EXPECT_EQ(dialog.txtProblems->toPlainText(), afterRange.join(QLatin1Char('\n')));
        dialog.txtMailStart->setText(QStringLiteral("1"));
        return int(QDialog::Rejected);
    };
    m().butSendMail->click();
    EXPECT_EQ(atOpen,
              (QStringList{
                  "1 tag matches no field: <<NAEM>>",
                  "1 record has an EMAILID that is empty or not an address: record 2",
                  "1 record repeats the address of an earlier record: record 3",
                  QStringLiteral("1 record names an attachment that does not exist: record 3 (") +
                      gone + QStringLiteral(")")}));
    EXPECT_TRUE(shown);
    // With the start at 3, only the unknown tag and record 3's missing file remain.
    EXPECT_EQ(afterRange, (QStringList{atOpen[0], atOpen[3]}));
    // Rejecting the dialog logs nothing.
    EXPECT_TRUE(status().isEmpty());

    // Accepting runs all three records despite the problems.
    send(QStringLiteral("1"), {}, true);
    EXPECT_EQ(status().filter(QStringLiteral("Rec: ")).size(), 3);
    EXPECT_EQ(m().txtStart->text(), QStringLiteral("Done"));

    // A clean template over a clean range shows no list at all.
    m().txtSubject->setText(QStringLiteral("Hello <<NAME>>"));
    // With a correct tag and only Ann in range, the problem list and its label stay hidden.
    answers.onModal = [&](QDialog &d) {
        auto &dialog = static_cast<TSendMailDialog &>(d);
        dialog.txtMailEnd->setText(QStringLiteral("1"));
        atOpen = dialog.problems();
        shown = dialog.txtProblems->isVisible() || dialog.lblProblems->isVisible();
        return int(QDialog::Rejected);
    };
    m().butSendMail->click();
    EXPECT_TRUE(atOpen.isEmpty()) << atOpen.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(shown);
}

// Open Project whose list dialog was cancelled leaves no records: Send Mail
// says so instead of offering the range 1 to 0.
TEST_F(SendRun, NoRecordsIsSaidNotOffered) {
    // A project whose list file is named, but whose list dialog gets no answer, so no list is
    // open.
    start();
    const QStringList lines = {QStringLiteral("[Posmeran Project Info]"),
                               QStringLiteral("Text;"),
                               QString::number(DatabaseTypes::TextIndex),
                               dir.filePath(QStringLiteral("list.csv")),
                               {},
                               {},
                               {},
                               {},
                               QStringLiteral("127.0.0.1:1"),
                               QStringLiteral("25"),
                               QStringLiteral("Sender"),
                               QStringLiteral("sender@example.org"),
                               QStringLiteral("False"),
                               {}};
    // The project's lines are joined with CRLF.
    const QString project = dir.filePath(QStringLiteral("p.pmj"));
    ASSERT_TRUE(TestEnv::writeFile(project, lines.join(QStringLiteral("\r\n")).toUtf8()));
    ASSERT_TRUE(TestEnv::writeFile(dir.filePath(QStringLiteral("list.csv")),
                                   "EMAILID\r\nann@example.org\r\n"));
    // Only the project's file dialog is answered. The list's dialog then has no answer and counts
    // as cancelled.
    answers.fileAnswers.push_back({project}); // the list dialog gets no answer: cancelled
    m().butOpenProject->click();
    ASSERT_FALSE(m().txtTable->Active());
    m().txtMessage->setPlainText(QStringLiteral("Hello"));

    // Send Mail opens no dialog, shows one information box mentioning no records, and logs
    // nothing.
    m().butSendMail->click();
    EXPECT_TRUE(answers.modalForms.isEmpty());
    QStringList info;
    for (const BoxRequest &b : answers.boxesOf(BoxKind::Information))
        info.append(b.text);
    EXPECT_EQ(info.filter(QStringLiteral("no records")).size(), 1) << info.join(u'|').toStdString();
    EXPECT_TRUE(status().isEmpty());
}

// A Markdown template with a local image and two attachments, one named by
// a field, sent from the window: Python's email finds the plain twin before
// the HTML, the image in multipart/related under the cid the HTML uses, the
// attachments beside them, and the List-Unsubscribe headers of RFC 8058.
// Values holding markup or a javascript: link stay text; a missing file is
// an error-list line for its record and the message goes without it.
TEST_F(SendRun, MarkdownWithAnImageAndAttachmentsGoesOutAsMime) {
    // DOC names an existing b.txt for Ann and a missing gone.txt for Bob. Bob's NAME holds markup
    // and his LINK a javascript: URI.
    startServer();
    startWithList(QStringLiteral("EMAILID,NAME,REF,LINK,DOC\r\n"
                                 "ann@example.org,Ann,r1,https://example.com/r1,%DIR%/b.txt\r\n"
                                 "bob@example.org,<b>Bob</b> & co,r2,javascript:alert(1),"
                                 "%DIR%/gone.txt\r\n"));
    // Written as logo.png in the template's folder, which the Markdown shows as an image.
    const QByteArray png =
        QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+"
                               "M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("tpl")));
    ASSERT_TRUE(TestEnv::writeFile(dir.filePath(QStringLiteral("tpl/logo.png")), png));
    ASSERT_TRUE(TestEnv::writeFile(dir.filePath(QStringLiteral("b.txt")), "notes\n"));
    m().chkAdvertise->setChecked(false);
    // Relative images from the template's folder, relative attachments from
    // the working directory.
    m().txtMessageFile->setText(dir.filePath(QStringLiteral("tpl/t.pmg")));
    // Switches the template to the format the test sends as Markdown.
    m().cboFormat->setCurrentIndex(1);
    m().txtMessage->setPlainText(QStringLiteral(
        "Dear <<NAME>>,\n\n![logo](logo.png)\n\n[more](<<LINK>>) ![gone](gone.png)"));
    // a.bin from the working directory for everyone, plus the DOC field's file for each record.
    m().txtAttachment->setText(QStringLiteral("a.bin ; <<DOC>>"));

    // Each run sets a List-Unsubscribe value and the header expected for Ann. post says whether
    // List-Unsubscribe-Post must be present; only the run with an https URI expects it.
    const struct {
        QString setting;
        QString header;
        bool post;
    } runs[] = {
        {QStringLiteral(
             "<mailto:leave@example.com?subject=<<EMAILID>>>, <https://example.com/leave/<<REF>>>"),
         // A value inside the URI is one component: its "@" encoded.
         QStringLiteral("<mailto:leave@example.com?subject=ann%40example.org>, "
                        "<https://example.com/leave/r1>"),
         true},
        {QStringLiteral("mailto:leave@example.com?subject=<<REF>>"),
         QStringLiteral("<mailto:leave@example.com?subject=r1>"), false},
    };
    for (const auto &run : runs) {
        SCOPED_TRACE(run.setting.toStdString());
        // Each run starts from an empty store.
        for (const QString &f : stored("eml") + stored("env"))
            QFile::remove(f);
        m().txtListUnsubscribe->setText(run.setting);
        QStringList problems;
        answers.onModal = [&problems](QDialog &d) {
            problems = static_cast<TSendMailDialog &>(d).problems();
            return int(QDialog::Accepted);
        };
        // The second run finds the first in the journal and sends all again.
        if (Journal::read(m().Journal_Path()).hasDelivered())
            answers.boxAnswers.push_back(BoxAnswer::No); // send all again
        m().butSendMail->click();
        // The check before the run looks at each path: only Bob misses one.
        EXPECT_EQ(problems.filter(QStringLiteral("attachment")).size(), 1);
        EXPECT_TRUE(problems.join(u'|').contains(QStringLiteral("record 2 (")))
            << problems.join(u'|').toStdString();
        // A missing image is said before the run and for each record; the
        // message keeps the image's src and alt text.
        EXPECT_TRUE(
            problems.contains(QStringLiteral("1 image the message shows does not exist: gone.png")))
            << problems.join(u'|').toStdString();
        // The missing image is logged once for each of the two records.
        EXPECT_EQ(status().filter(QStringLiteral("Image Not Found: gone.png")).size(), 2);
        // The only error-list line is Bob's missing gone.txt.
        EXPECT_EQ(errors().size(), 1) << errors().join(u'|').toStdString();
        EXPECT_TRUE(errors().value(0).contains(QStringLiteral("gone.txt")));
        const QJsonArray mails = readRich();
        ASSERT_EQ(mails.size(), 2);

        const QJsonObject ann = mails.at(0).toObject();
        // The plain text comes before the HTML in multipart/alternative, and the image sits beside
        // the HTML in multipart/related. Both attachments follow.
        EXPECT_EQ(ann[QStringLiteral("tree")].toString(),
                  QStringLiteral("multipart/mixed(multipart/alternative(text/plain,"
                                 "multipart/related(text/html,image/png)),"
                                 "application/octet-stream,text/plain)"));
        EXPECT_EQ(ann[QStringLiteral("attachments")].toArray(), (QJsonArray{"a.bin", "b.txt"}));
        EXPECT_EQ(ann[QStringLiteral("unsubscribe")].toString(), run.header);
        EXPECT_EQ(ann[QStringLiteral("unsubscribePost")].toString(),
                  run.post ? QStringLiteral("List-Unsubscribe=One-Click") : QString());
        // In the plain twin an image becomes its alt text and a link becomes "text <url>".
        EXPECT_EQ(ann[QStringLiteral("plain")].toString(),
                  QStringLiteral("Dear Ann,\n\nlogo\n\nmore <https://example.com/r1> gone\n"));
        const QJsonArray cids = ann[QStringLiteral("cids")].toArray();
        ASSERT_EQ(cids.size(), 1);
        QStringList imgs, hrefs;
        for (const QJsonValue &t : ann[QStringLiteral("tags")].toArray()) {
            const QJsonObject attrs = t[QStringLiteral("attrs")].toObject();
            if (t[QStringLiteral("tag")] == QStringLiteral("img"))
                imgs.append(attrs[QStringLiteral("src")].toString());
            if (t[QStringLiteral("tag")] == QStringLiteral("a"))
                hrefs.append(attrs[QStringLiteral("href")].toString());
        }
        // The Content-ID is stored with angle brackets and the src uses it without them. For
        // example, "<id@host>" becomes "cid:id@host".
        QString cid = cids.at(0).toString();
        cid = cid.mid(1, cid.size() - 2); // without its angle brackets
        // The missing image keeps its src.
        EXPECT_EQ(imgs, (QStringList{QStringLiteral("cid:") + cid, QStringLiteral("gone.png")}));
        EXPECT_EQ(hrefs, QStringList{QStringLiteral("https://example.com/r1")});

        const QJsonObject bob = mails.at(1).toObject();
        // Bob's missing gone.txt is left out, and only a.bin goes.
        EXPECT_EQ(bob[QStringLiteral("attachments")].toArray(), QJsonArray{"a.bin"});
        EXPECT_TRUE(bob[QStringLiteral("plain")].toString().startsWith(
            QStringLiteral("Dear <b>Bob</b> & co,\n")));
        EXPECT_TRUE(bob[QStringLiteral("htmlText")].toString().contains(
            QStringLiteral("Dear <b>Bob</b> & co,")));
        QStringList bobTags, bobHrefs;
        for (const QJsonValue &t : bob[QStringLiteral("tags")].toArray()) {
            bobTags.append(t[QStringLiteral("tag")].toString());
            if (t[QStringLiteral("tag")] == QStringLiteral("a"))
                bobHrefs.append(t[QStringLiteral("attrs")][QStringLiteral("href")].toString());
        }
        // No <b> element reaches the HTML, and the javascript: link is replaced by "#".
        EXPECT_FALSE(bobTags.contains(QStringLiteral("b"))) << bobTags.join(u' ').toStdString();
        EXPECT_EQ(bobHrefs, QStringList{QStringLiteral("#")});
    }
}

} // namespace
