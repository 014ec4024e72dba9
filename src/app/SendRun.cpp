// The send run: Send Mail confirms the run in the dialog, then sends one
// merged message per record of the chosen range over one SMTP session.
#include "app/Main.h"

#include "app/DialogSeam.h"
#include "app/PaintThrottle.h"
#include "app/SendMailDialog.h"
#include "app/controls/ConfigControls.h"
#include "app/controls/FrameControls.h"
#include "app/controls/MailListControls.h"
#include "app/controls/MessageControls.h"
#include "app/controls/OptionsControls.h"
#include "app/controls/PreviewControls.h"
#include "app/controls/StatusControls.h"
#include "app/controls/WorkControls.h"
#include "base/Convert.h"
#include "base/Exceptions.h"
#include "base/ProcessMessages.h"
#include "compose/HtmlText.h"
#include "compose/RichMessage.h"
#include "maillist/DataSet.h"
#include "maillist/TextTable.h"
#include "merge/BodyFormat.h"
#include "sendrun/Preflight.h"
#include "sendrun/SendRange.h"
#include "sendrun/SendTexts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>

TSendMailDialog *TMain::sendMailDialog() {
    if (!m_sendMailDialog)
        m_sendMailDialog = new TSendMailDialog(this);
    return m_sendMailDialog;
}

int TMain::openRecordCount() const {
    const TDataSet *list = OpenList();
    return list && list->Active() ? list->RecordCount() : 0;
}

void TMain::setProgress(int position) {
    // Positions above the maximum show a full bar.
    ProgressBar->setValue(std::clamp(position, ProgressBar->minimum(), ProgressBar->maximum()));
}

void TMain::butStopMailClick() {
    StopMail->setChecked(true);
    msSMTP->Cancel();
}

namespace {

TCharSet charSetAt(int index) {
    switch (index) {
    case 1:
        return csISO8859;
    case 2:
        return csUTF8;
    default:
        return csUSASCII;
    }
}

QByteArrayList linesOf(const QPlainTextEdit *memo) {
    QByteArrayList lines;
    const QTextDocument *doc = memo->document();
    if (doc->isEmpty())
        return lines;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        lines.append(b.text().toUtf8());
    return lines;
}

// The message of a failure that did not come through the client's error
// event. Call only from inside a catch block.
QString currentFailure() {
    try {
        throw;
    } catch (const Exception &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

// The check before the run over the open list and the Message page's
// template, as the preview merge would use them.
PreflightScan preflightScan(TMain &m) {
    PreflightInput in;
    in.list = m.OpenList();
    in.fieldCount = m.MergeFieldCount;
    in.subject = m.txtSubject->text();
    in.body = m.Message_Lines();
    in.attachment = m.txtAttachment->text();
    // Several paths: the record misses a file when any of them names none.
    if (in.attachment.contains(u';'))
        in.fileExists = [](const QString &merged) {
            for (const QString &part : merged.split(u';')) {
                const QString path = part.trimmed();
                if (!path.isEmpty() && !QFileInfo(path).isFile())
                    return false;
            }
            return true;
        };
    // A text list that was not read whole says so before anything goes out.
    if (in.list == m.txtTable)
        for (const LoadWarning &w : m.txtTable->LoadWarnings())
            in.listWarnings.append(w.message());
    return Preflight::scan(in);
}

// The local images a Markdown or HTML body shows that cannot be read, as
// the record in the preview merges them: each message goes with the image's
// text in its place. Empty when there are none.
QString missingImagesLine(TMain &m) {
    const BodyFormat format = m.Template_Format();
    if (format == BodyFormat::Plain)
        return {};
    QList<MergeField> fields;
    for (const auto &[name, value] : m.Preview_Fields())
        fields.append({name, value});
    const QString html = Merge_Html(m.Message_Lines().join(u'\n'), format, fields);
    const QStringList missing = Embed_Images(html, m.Template_Folder()).missing;
    if (missing.isEmpty())
        return {};
    return missing.size() == 1
               ? QStringLiteral("1 image the message shows does not exist: ") + missing.first()
               : QStringLiteral("%1 images the message shows do not exist: %2")
                     .arg(missing.size())
                     .arg(missing.join(QStringLiteral(", ")));
}

// Whether the record's message is built by the composer: a Markdown or
// HTML body, several attachments, or a List-Unsubscribe header. Anything
// else is filled from the preview controls as it always was, so a plain
// template goes out byte for byte as before.
bool composedRecord(const TMain &m) {
    return m.Template_Format() != BodyFormat::Plain || m.txtAttachment->text().contains(u';') ||
           !m.txtListUnsubscribe->text().trimmed().isEmpty();
}

// Subject, attachment and body from the preview controls.
void fillPlain(TMain &m, int n, const QString &to) {
    const QString attachment = m.txtMPAttachment->text();
    if (!attachment.isEmpty()) {
        if (QFileInfo(attachment).isFile()) {
            m.msMessage.Attachments().AddFile(attachment);
        } else {
            // The message goes without it; the error list names who missed it.
            const QString notFound = SendTexts::attachmentNotFound(attachment);
            m.addStatusLine(notFound);
            m.addErrorLine(SendTexts::recordFailed(n, to, notFound));
            m.txtMPAttachment->clear();
        }
    }
    m.msMessage.setSubject(m.txtMPSubject->text().toUtf8());
    QByteArrayList body;
    for (const QString &line : m.txtMPMessage->lines())
        body.append(line.toUtf8());
    if (m.chkAdvertise->isChecked())
        body.append(linesOf(m.txtAdvertise));
    m.msMessage.setBody(body);
}

// The advertisement lines at the end of the plain text and, as a paragraph
// of their own, of the HTML.
void appendAdvertisement(RichMerge &merged, const QStringList &lines) {
    merged.text += lines;
    if (merged.format == BodyFormat::Plain)
        return;
    QStringList escaped;
    for (const QString &line : lines)
        escaped.append(HtmlText::Escape(line));
    const QString paragraph =
        QStringLiteral("<p>") + escaped.join(QStringLiteral("<br>\n")) + QStringLiteral("</p>\n");
    const qsizetype end =
        merged.html.lastIndexOf(QStringLiteral("</body>"), -1, Qt::CaseInsensitive);
    if (end < 0)
        merged.html += paragraph;
    else
        merged.html.insert(end, paragraph);
}

// The record merged by the composer from the template and the fields the
// preview merged, then filled into the message.
void fillComposed(TMain &m, int n, const QString &to) {
    RichTemplate tmpl;
    tmpl.subject = m.txtSubject->text();
    tmpl.body = m.Message_Lines();
    tmpl.format = m.Template_Format();
    tmpl.attachments = m.txtAttachment->text();
    tmpl.unsubscribe = m.txtListUnsubscribe->text();
    QList<MergeField> fields;
    for (const auto &[name, value] : m.Preview_Fields())
        fields.append({name, value});
    RichMerge merged = Merge_Rich(tmpl, fields);
    if (m.chkAdvertise->isChecked()) {
        QStringList advert;
        for (const QByteArray &line : linesOf(m.txtAdvertise))
            advert.append(QString::fromUtf8(line));
        appendAdvertisement(merged, advert);
    }
    // A relative attachment path is taken from the working directory, as a
    // single attachment always was; relative images from the template's
    // folder, as the preview shows them.
    const QStringList asMerged = merged.attachments;
    for (QString &path : merged.attachments)
        if (QFileInfo(path).isRelative())
            path = QDir::current().absoluteFilePath(path);
    const BuildReport report = Fill_Message(m.msMessage, merged, m.Template_Folder());
    for (const QString &missing : report.missingAttachments) {
        // The message goes without it; the error list names who missed it.
        const QString path = asMerged.value(merged.attachments.indexOf(missing), missing);
        const QString notFound = SendTexts::attachmentNotFound(path);
        m.addStatusLine(notFound);
        m.addErrorLine(SendTexts::recordFailed(n, to, notFound));
    }
    if (!report.missingAttachments.isEmpty())
        m.txtMPAttachment->clear();
    // The <img> keeps its src and alt text; the message still goes.
    for (const QString &src : report.missingImages)
        m.addStatusLine(QStringLiteral("Image Not Found: ") + src);
}

} // namespace

void TMain::butSendMailClick() {
    if (m_running)
        return;
    // Preparation.
    if (chkVersion->isChecked())
        butCurrentVersionClick();
    TSendMailDialog &dialog = *sendMailDialog();
    dialog.chkAutoShutdown->setChecked(chkAutoShutdown->isChecked());
    dialog.chkReturnReciept->setChecked(chkReturnReceipt->isChecked());
    dialog.chkTest->setChecked(chkTest->isChecked());
    dialog.txtMailServerName->setText(txtServerName->text());
    dialog.memoFromAddress->clear();
    dialog.memoFromAddress->setPlainText(txtReplyName->text() + QLatin1Char('\n') +
                                         txtReplyAddress->text());
    const int recordCount = openRecordCount();
    // A range of 1 to 0 would be offered and nothing done: say why instead.
    if (recordCount < 1) {
        Dialogs::information(SendTexts::NoRecords, Dialogs::InformationCaption, this);
        return;
    }
    dialog.txtMailEnd->setText(QString::number(recordCount));

    // The check before the run: the whole list is read once, and the
    // problems of the range the dialog shows are listed again whenever the
    // range is changed there.
    const PreflightScan scan = preflightScan(*this);
    const QString imageProblem = missingImagesLine(*this);
    const auto showProblems = [&dialog, &scan, &imageProblem] {
        bool startOk = false, endOk = false;
        const int first = dialog.txtMailStart->text().trimmed().toInt(&startOk);
        const int last = dialog.txtMailEnd->text().trimmed().toInt(&endOk);
        if (!startOk || !endOk)
            return;
        const SendRange range = SendRange::clamp(first, last, scan.recordCount);
        QStringList lines = Preflight::report(scan, range.first, range.last).lines();
        if (!imageProblem.isEmpty())
            lines.append(imageProblem);
        dialog.setProblems(lines);
    };
    showProblems();
    const QMetaObject::Connection startChanged =
        connect(dialog.txtMailStart, &QLineEdit::textChanged, &dialog, showProblems);
    const QMetaObject::Connection endChanged =
        connect(dialog.txtMailEnd, &QLineEdit::textChanged, &dialog, showProblems);
    // The connections hold `scan` by reference: gone with it, however the
    // dialog ends.
    const auto forget = qScopeGuard([&] {
        disconnect(startChanged);
        disconnect(endChanged);
    });
    dialog.centreOnScreen();
    if (Dialogs::showModal(dialog) == QDialog::Rejected)
        return;
    chkAutoShutdown->setChecked(dialog.chkAutoShutdown->isChecked());
    chkReturnReceipt->setChecked(dialog.chkReturnReciept->isChecked());
    chkTest->setChecked(dialog.chkTest->isChecked());
    const int start = StrToInt(dialog.txtMailStart->text());
    const int end = StrToInt(dialog.txtMailEnd->text());

    // Checks.
    if (txtServerName->text().isEmpty()) {
        Dialogs::error(SendTexts::NoServer, Dialogs::ErrorCaption, this);
        return;
    }
    if (txtMessage->document()->isEmpty())
        return;

    // Start of the run.
    m_running = true;
    m_paintThrottle->setActive(true);
    ElapsedSeconds = 0;
    Timer1->start();
    RunStartTime = QDateTime::currentDateTime();
    RunStartTime.setTime(QTime(RunStartTime.time().hour(), RunStartTime.time().minute(),
                               RunStartTime.time().second()));
    txtStart->setText(SendCounters::startText(RunStartTime));
    m_statusPending.clear();
    ConnectStatus->clear();
    ConnectErrors->clear();
    StopMail->setChecked(false);
    setProgress(0);
    ProgressBar->setVisible(true);
    for (QWidget *w : {shtMailList, shtMessage, shtStatus, static_cast<QWidget *>(PreviewBar),
                       static_cast<QWidget *>(grpServerOptions), static_cast<QWidget *>(butExit),
                       static_cast<QWidget *>(butAbout), static_cast<QWidget *>(butOpenProject),
                       static_cast<QWidget *>(butSaveProject)})
        w->setEnabled(false);
    addStatusLine(SendTexts::SettingProgramItems);
    setProgress(1);
    butSendMail->setEnabled(false);
    butStopMail->setEnabled(true);
    PreviewBar->setValue(0);
    msMessage.Clear();
    addStatusLine(SendTexts::SettingServerItems);
    setProgress(2);
    const QString server = txtServerName->text();
    msSMTP->setServer(server);
    msMessage.setCharSet(charSetAt(CharSetComboBox->currentIndex()));
    msMessage.setEncoding(EncodingComboBox->currentIndex() == 1 ? meUU : meMIME);
    setProgress(3);
    addStatusLine(SendTexts::activating(server));

    // The connection; endRun() runs on every way out.
    try {
        if (!chkTest->isChecked())
            msSMTP->Connect();
        const SendRange range = SendRange::clamp(start, end, recordCount);
        for (int n = range.first; n <= range.last; ++n) {
            sendRecord(n, range.first);
            ProcessMessages::run();
            if (StopMail->isChecked()) {
                addStatusLine(SendTexts::AbortedByUser);
                playSound(chkDoneSnd, sndDone);
                endRun();
                return;
            }
        }
        setProgress(recordCount + 4);
        addStatusLine(SendTexts::closing(txtServerName->text()));
        if (!chkTest->isChecked())
            msSMTP->Disconnect();
    } catch (...) {
        endRun();
        throw;
    }
    endRun();
    txtStart->setText(QStringLiteral("Done"));
    if (chkAutoShutdown->isChecked())
        close();
}

void TMain::sendRecord(int n, int first) {
    setProgress(n + 3);
    PreviewBar->setValue(n);
    const QString to = txtMPTO->text();
    addStatusLine(SendTexts::record(n, to));
    setStatusPanel(4, QStringLiteral("Status: Mail Item %1").arg(n));
    setStatusPanel(1, QStringLiteral("Active: %1").arg(n));

    msMessage.Recipients().Clear();
    msMessage.CC().Clear();
    msMessage.BCC().Clear();
    msMessage.Attachments().Clear();
    msMessage.Sender().setAddress(txtReplyAddress->text().toUtf8());
    msMessage.Sender().setName(txtReplyName->text().toUtf8());
    msMessage.Recipients().AddAddress(to.toUtf8());
    if (!txtMPCC->text().isEmpty())
        msMessage.CC().AddAddress(txtMPCC->text().toUtf8());
    if (!txtMPBCC->text().isEmpty())
        msMessage.BCC().AddAddress(txtMPBCC->text().toUtf8());
    if (composedRecord(*this))
        fillComposed(*this, n, to);
    else
        fillPlain(*this, n, to);
    msMessage.setReturnReceipt(chkReturnReceipt->isChecked());

    if (!chkTest->isChecked()) {
        m_errorEventSeen = false;
        try {
            msSMTP->Send();
        } catch (...) {
            // The run goes on with the next record. A failure the client's
            // error event reported is in the error list already (and has
            // stopped the run); any other gets its line here.
            if (!m_errorEventSeen)
                addErrorLine(SendTexts::recordFailed(n, to, currentFailure()));
        }
    }
    playSound(chkRecSnd, sndChange);
    const int sent = n - first + 1;
    txtSent->setText(SendCounters::sentText(sent));
    if (const auto rates = SendCounters::rates(sent, ElapsedSeconds)) {
        txtPerMin->setText(rates->perMinute);
        txtPerHr->setText(rates->perHour);
    }
}

void TMain::endRun() {
    addStatusLine(SendTexts::EnablingProgramItems);
    setProgress(openRecordCount() + 5);
    for (QWidget *w : {shtMailList, shtMessage, shtPreview, static_cast<QWidget *>(PreviewBar)})
        w->setEnabled(true);
    Timer1->stop();
    for (QWidget *w :
         {shtStatus, shtConfig, static_cast<QWidget *>(butExit), static_cast<QWidget *>(butAbout),
          static_cast<QWidget *>(butOpenProject), static_cast<QWidget *>(butSaveProject),
          static_cast<QWidget *>(grpServerOptions), static_cast<QWidget *>(butSendMail)})
        w->setEnabled(true);
    butStopMail->setEnabled(false);
    setProgress(0);
    playSound(chkDoneSnd, sndDone);
    m_running = false;
    m_paintThrottle->setActive(false);
}
