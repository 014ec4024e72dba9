// The send run's status: the SMTP client's events as status log lines,
// error list entries and status-bar texts; the elapsed-time timer; the
// sounds; the log files.
#include "app/Main.h"

#include "app/DialogSeam.h"
#include "app/ErrorGuard.h"
#include "app/PaintThrottle.h"
#include "app/controls/ConfigControls.h"
#include "app/controls/HelpControls.h"
#include "app/controls/OptionsControls.h"
#include "app/controls/PreviewControls.h"
#include "app/controls/StatusControls.h"
#include "app/controls/WorkControls.h"
#include "sendrun/LogFile.h"
#include "sendrun/SendRange.h"
#include "sendrun/SendTexts.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSoundEffect>
#include <QTextBlock>
#include <QTextCursor>
#include <QTime>
#include <QTimer>

namespace {

// Appends lines at the end of a log memo and keeps the end in view, as one
// insertion. The lines go in as paragraphs of up to kLinesPerParagraph
// lines joined by line breaks: the document's cost of adding a paragraph
// grows with the number it holds, and a long run logs tens of thousands of
// lines, while a line break inside a paragraph costs no more than its
// characters. The memo shows, copies and saves the same lines (its plain
// text turns the breaks into line ends). Each new paragraph is told its
// number of lines, so the scroll bar counts every line before the layout
// has seen them.
constexpr int kLinesPerParagraph = 64;

void appendLines(QPlainTextEdit *memo, const QStringList &lines) {
    QTextDocument *doc = memo->document();
    QString text;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text += i % kLinesPerParagraph == 0 ? QChar(u'\n') : QChar(QChar::LineSeparator);
        text += lines[i];
    }
    QTextCursor end(doc);
    end.movePosition(QTextCursor::End);
    const bool wasEmpty = doc->isEmpty();
    const QTextBlock last = doc->lastBlock();
    // One edit: the document tells its layout of the change once.
    end.beginEditBlock();
    end.insertText(wasEmpty ? text : QLatin1Char('\n') + text);
    for (QTextBlock b = wasEmpty ? doc->firstBlock() : last.next(); b.isValid(); b = b.next())
        b.setLineCount(int(b.text().count(QChar::LineSeparator)) + 1);
    end.endEditBlock();
    QScrollBar *bar = memo->verticalScrollBar();
    bar->setValue(bar->maximum());
}

} // namespace

void TMain::connectSendRun() {
    m_paintThrottle = new PaintThrottle(this, 40);
    m_paintThrottle->setBeforeFrame([this] { flushStatusLog(); });
    m_runLog.onStatus = [this](const QString &line) { addStatusLine(line); };
    m_runLog.onError = [this](const QString &line) { addErrorLine(line); };
    connect(Timer1, &QTimer::timeout, this, guarded([this] { Timer1Timer(); }));
    connect(butCurrentVersion, &QPushButton::clicked, this,
            guarded([this] { butCurrentVersionClick(); }));
    msSMTP->OnOpen = [this](QObject *s) { msSMTPOpen(s); };
    msSMTP->OnPrepare = [this](QObject *s) { msSMTPPrepare(s); };
    msSMTP->OnSending = [this](QObject *s) { msSMTPSending(s); };
    msSMTP->OnMailSent = [this](QObject *s) { msSMTPMailSent(s); };
    msSMTP->OnClosing = [this](QObject *s) { msSMTPClosing(s); };
    msSMTP->OnClosed = [this](QObject *s) { msSMTPClosed(s); };
    msSMTP->OnCancel = [this](QObject *s) { msSMTPCancel(s); };
    msSMTP->OnAddressRejected = [this](QObject *s, const QByteArray &address,
                                       const QByteArray &reply, bool &proceed) {
        msSMTPAddressRejected(s, address, reply, proceed);
    };
    msSMTP->OnError = [this](QObject *s, QString &msg) { msSMTPError(s, msg); };
}

namespace {

// The line as the log shows it: with the time it came when asked for.
QString Shown(const QCheckBox *showTimes, const QString &line) {
    if (!showTimes->isChecked())
        return line;
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss ")) + line;
}

} // namespace

void TMain::addStatusLine(const QString &line) {
    m_statusPending.append(Shown(chkShowTimes, line));
    if (m_paintThrottle->active())
        m_paintThrottle->requestFrame();
    else
        flushStatusLog();
    Q_EMIT statusLineAdded(line);
}

void TMain::flushStatusLog() {
    if (!m_statusPending.isEmpty())
        appendLines(ConnectStatus, std::exchange(m_statusPending, {}));
}

void TMain::addErrorLine(const QString &line) {
    appendLines(ConnectErrors, {Shown(chkShowTimes, line)});
    ConnectErrors1Change();
}

void TMain::ConnectErrors1Change() {
    playSound(chkErrorSnd, sndError);
}

void TMain::playSound(QCheckBox *enabledBy, QSoundEffect *player) {
    if (!enabledBy->isChecked())
        return;
    // A player without a file, or without a device, stays silent.
    if (!player->source().isEmpty())
        player->play();
    Q_EMIT soundPlayed(player);
}

namespace {

// An event's line and status-bar text.
void report(TMain &m, const SendTexts::EventTexts &t) {
    if (!t.line.isEmpty())
        m.addStatusLine(t.line);
    if (!t.status.isEmpty())
        m.setStatusPanel(4, t.status);
}

} // namespace

void TMain::msSMTPOpen(QObject *) {
    report(*this, SendTexts::opening(txtServerName->text()));
}

void TMain::msSMTPPrepare(QObject *) {
    report(*this, SendTexts::preparing(txtServerName->text()));
}

void TMain::msSMTPSending(QObject *) {
    report(*this, SendTexts::sending(txtServerName->text(),
                                     m_running ? m_runLog.currentTo() : txtMPTO->text()));
}

void TMain::msSMTPMailSent(QObject *) {
    report(*this, SendTexts::sent(txtServerName->text()));
}

void TMain::msSMTPClosing(QObject *) {
    report(*this, SendTexts::closingPort(txtServerName->text()));
}

void TMain::msSMTPClosed(QObject *) {
    report(*this, SendTexts::closedPort(txtServerName->text()));
}

void TMain::msSMTPCancel(QObject *) {
    if (m_runLog.stoppingForError())
        return; // the error that ends the run is the line the user needs
    report(*this, SendTexts::canceled(txtServerName->text()));
    setActivePage(PageStatus);
}

void TMain::msSMTPAddressRejected(QObject *, const QByteArray &, const QByteArray &ServerReply,
                                  bool &Proceed) {
    // One refused recipient never stops the message for the others.
    addErrorLine(QString::fromUtf8(ServerReply));
    setActivePage(PageStatus);
    Proceed = true;
}

void TMain::msSMTPError(QObject *, QString &Msg) {
    m_runLog.clientError(Msg);
    setActivePage(PageStatus);
    m_runLog.stopForError([this] { butStopMailClick(); });
}

void TMain::Timer1Timer() {
    ++ElapsedSeconds;
    txtBeen->setText(SendCounters::elapsedText(ElapsedSeconds));
}

void TMain::butBuildLogsClick() {
    flushStatusLog();
    const QDir here = QDir::current();
    WriteLogFile(here.filePath(SendTexts::LogFileName), ConnectStatus->toPlainText());
    WriteLogFile(here.filePath(SendTexts::ErrorFileName), ConnectErrors->toPlainText());
    Dialogs::information(SendTexts::LogsWritten, Dialogs::InformationCaption, this);
}
