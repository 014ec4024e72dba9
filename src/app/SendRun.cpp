// The send run: Send Mail confirms the run in the dialog, then sends one
// merged message per record of the chosen range over one SMTP session.
#include "app/Main.h"

#include "app/DialogSeam.h"
#include "app/EditorLines.h"
#include "app/ElidedLabel.h"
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
#include "maillist/database/DatabaseTypes.h"
#include "merge/BodyFormat.h"
#include "sendrun/FailedRecords.h"
#include "sendrun/Journal.h"
#include "sendrun/Preflight.h"
#include "sendrun/SendEngine.h"
#include "sendrun/SendRange.h"
#include "sendrun/SendTexts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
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
#include <QStandardPaths>
#include <QTextEdit>
#include <QTimer>

// Creates the send dialog on first use, parented to the main window, and returns that same dialog
// on every later call. Its fields therefore keep whatever the last run left in them, unless
// butSendMailClick sets them again.
TSendMailDialog *TMain::sendMailDialog() {
    if (!m_sendMailDialog)
        m_sendMailDialog = new TSendMailDialog(this);
    return m_sendMailDialog;
}

// Gives the number of records a run can cover. It is 0 when no list is open or the open list is
// not active, so callers can read 0 as nothing to send.
int TMain::openRecordCount() const {
    const TDataSet *list = OpenList();
    return list && list->Active() ? list->RecordCount() : 0;
}

void TMain::setProgress(int position) {
    // Positions above the maximum show a full bar.
    ProgressBar->setValue(std::clamp(position, ProgressBar->minimum(), ProgressBar->maximum()));
}

// The Stop box is checked first, then the stop goes to the engine when one is set. Otherwise the
// SMTP client is cancelled directly. m_engine is set only while engine.run is executing.
void TMain::butStopMailClick() {
    StopMail->setChecked(true);
    if (m_engine)
        m_engine->stop();
    else
        msSMTP->Cancel();
}

// Picks the journal file in this order: the override when one is set, then a path derived from the
// saved project file. For an unsaved project, it uses a path in the application's data folder
// built from the list and template files. The result is empty when no such folder exists, and
// butSendMailClick takes that to mean no journal.
QString TMain::Journal_Path() const {
    if (!m_journalOverride.isEmpty())
        return m_journalOverride;
    if (!m_projectFile.isEmpty())
        return Journal::pathForProject(m_projectFile);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty())
        return {};
    return Journal::pathForUnsaved(folder, Mail_List_File(), Template_File());
}

// Records which campaign a journal belongs to. The table name is left empty when the open list is
// the text table, so only other lists record the chosen table.
JournalCampaign TMain::Journal_Campaign() const {
    JournalCampaign c;
    c.listFile = Mail_List_File();
    c.listType = cboDBType->currentText();
    c.table = OpenList() == txtTable ? QString() : cboTableName->currentText();
    c.filter = txtFilter->text();
    c.templateFile = Template_File();
    return c;
}

// Proposes failed.csv in the save dialog and writes the failed records kept from the last run,
// with their field names. A cancelled dialog writes nothing.
void TMain::butSaveFailedClick() {
    FileDialogRequest request;
    request.kind = FileDialogKind::Save;
    request.caption = QStringLiteral("Save Failed Records");
    request.directory = QStringLiteral("failed.csv");
    request.filter = QStringLiteral("Mailing list (*.csv);;All files (*)");
    const QString path = Dialogs::saveFileName(request, this);
    if (path.isEmpty())
        return;
    WriteFailedRecordsCsv(path, m_failedFields, m_failedRecords);
}

namespace {

// Maps the character-set box index: 1 gives ISO 8859 and 2 gives UTF-8. Any other index, including
// -1 for a box with no selection, falls back to US-ASCII.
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

// The local images a Markdown or HTML body shows that cannot be read, as
// the record in the preview merges them.
QString missingImagesLine(TMain &m) {
    // Plain bodies show no images, so they report nothing. Other bodies are merged with the
    // preview's fields before embedding, so tags inside image paths resolve as they would for the
    // previewed record.
    const BodyFormat format = m.Template_Format();
    if (format == BodyFormat::Plain)
        return {};
    QList<MergeField> fields;
    for (const auto &[name, value] : m.Preview_Fields())
        fields.append({name, value});
    const QString html = Merge_Html(m.Message_Lines().join(u'\n'), format, fields);
    return Preflight::missingImagesLine(Embed_Images(html, m.Template_Folder()).missing);
}

} // namespace

void TMain::butSendMailClick() {
    // A click during a run does nothing. runEvent turns the event loop between records, so this
    // handler can be reached again while a run is under way.
    if (m_running)
        return;
    // Preparation.
    if (chkVersion->isChecked())
        butCurrentVersionClick();
    // The dialog is seeded from the main window's controls. Only its three check boxes, the range
    // and the start time are read back after it closes.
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
    // The end of the range defaults to the last record of the open list, while the start keeps
    // whatever the dialog last held.
    dialog.txtMailEnd->setText(QString::number(recordCount));

    // The check before the run: the whole list is read once, and the
    // problems of the range the dialog shows are listed again whenever the
    // range is changed there.
    MessageTemplate tmpl;
    tmpl.subject = txtSubject->text();
    tmpl.body = Message_Lines();
    tmpl.attachment = txtAttachment->text();
    tmpl.format = Template_Format();
    tmpl.unsubscribe = txtListUnsubscribe->text();
    DataSetRecords records(*OpenList(), tmpl, MergeFieldCount);
    // A text list that was not read whole says so before anything goes out.
    if (OpenList() == txtTable)
        records.setListWarnings(txtTable->LoadWarningMessages());
    // When the scan gives no result, a default-constructed scan is used, so the dialog still opens
    // with a report.
    const PreflightScan scan = records.preflight().value_or(PreflightScan{});
    const QString imageProblem = missingImagesLine(*this);
    const auto showProblems = [&dialog, &scan, &imageProblem] {
        bool startOk = false, endOk = false;
        const int first = dialog.txtMailStart->text().trimmed().toInt(&startOk);
        const int last = dialog.txtMailEnd->text().trimmed().toInt(&endOk);
        // If either box holds text that is not a number, the problem list shown last stays as it
        // is.
        if (!startOk || !endOk)
            return;
        const SendRange range = SendRange::clamp(first, last, scan.recordCount);
        QStringList lines = Preflight::report(scan, range.first, range.last).lines();
        if (!imageProblem.isEmpty())
            lines.append(imageProblem);
        dialog.setProblems(lines);
    };
    showProblems();
    // Every edit of either range box rebuilds the problem list. The dialog is the context object
    // of both connections.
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
    // Cancelling returns before anything is copied back, so the main window's check boxes keep
    // their earlier state.
    if (Dialogs::showModal(dialog) == QDialog::Rejected)
        return;
    chkAutoShutdown->setChecked(dialog.chkAutoShutdown->isChecked());
    chkReturnReceipt->setChecked(dialog.chkReturnReciept->isChecked());
    chkTest->setChecked(dialog.chkTest->isChecked());
    // The range goes into the job exactly as typed. Only the problem report above clamped it to
    // the list.
    const int start = StrToInt(dialog.txtMailStart->text());
    const int end = StrToInt(dialog.txtMailEnd->text());
    // A time already past starts at once.
    const QDateTime startAt =
        dialog.chkStartAt->isChecked() ? dialog.dtStartAt->dateTime().toUTC() : QDateTime();

    // Checks.
    if (txtServerName->text().isEmpty()) {
        Dialogs::error(SendTexts::NoServer, Dialogs::ErrorCaption, this);
        return;
    }
    // An empty message body ends the click silently. This happens after the dialog was confirmed
    // and its check boxes were copied back.
    if (txtMessage->document()->isEmpty())
        return;

    // The journal: a campaign that went out before, whole or in part, is
    // never sent again unasked.
    const bool test = chkTest->isChecked();
    // A test run gets an empty journal path, so no journal is read and no resume question is
    // asked.
    const QString journalPath = test ? QString() : Journal_Path();
    ResumeChoice resume = ResumeChoice::Ask;
    if (!journalPath.isEmpty()) {
        const JournalContents held = Journal::read(journalPath);
        // The question is asked only when the journal holds delivered records. Yes gives Continue
        // and No gives Restart. Any other answer returns before any control is disabled or any
        // state is changed.
        if (held.hasDelivered()) {
            const int sent = held.countIn(RecordState::Sent);
            const int unknown = held.countIn(RecordState::Unknown);
            switch (Dialogs::askChoice(SendTexts::resumeQuestion(sent, unknown),
                                       SendTexts::continueChoice(sent), SendTexts::SendAllAgain,
                                       Dialogs::ConfirmationCaption, this)) {
            case BoxAnswer::Yes:
                resume = ResumeChoice::Continue;
                break;
            case BoxAnswer::No:
                resume = ResumeChoice::Restart;
                break;
            default:
                return;
            }
        }
    }

    // Start of the run.
    m_running = true;
    m_paintThrottle->setActive(true);
    ElapsedSeconds = 0;
    Timer1->start();
    RunStartTime = QDateTime::currentDateTime();
    // The start time drops its milliseconds before it is shown.
    RunStartTime.setTime(QTime(RunStartTime.time().hour(), RunStartTime.time().minute(),
                               RunStartTime.time().second()));
    txtStart->setText(SendCounters::startText(RunStartTime));
    m_statusPending.clear();
    ConnectStatus->clear();
    ConnectErrors->clear();
    StopMail->setChecked(false);
    setProgress(0);
    ProgressBar->setVisible(true);
    // The Status page stays readable: only what must not run meanwhile is
    // off (writing the logs while they grow).
    for (QWidget *w :
         {shtMailList, shtMessage, static_cast<QWidget *>(butBuildLogs),
          static_cast<QWidget *>(PreviewBar), static_cast<QWidget *>(grpServerOptions),
          static_cast<QWidget *>(butExit), static_cast<QWidget *>(butAbout),
          static_cast<QWidget *>(butOpenProject), static_cast<QWidget *>(butSaveProject)})
        w->setEnabled(false);
    const QString server = txtServerName->text();
    m_runLog.started(server);
    // Preparation takes progress positions 1 to 3. Records then show at their number plus 3,
    // Closing at the record count plus 4, and endRun at the record count plus 5, before the bar
    // resets to 0.
    setProgress(1);
    butSendMail->setEnabled(false);
    butStopMail->setEnabled(true);
    butSaveFailed->setEnabled(false);
    PreviewBar->setValue(0);
    msMessage.Clear();
    setProgress(2);
    msSMTP->setServer(server);
    setProgress(3);

    SendJob job;
    job.first = start;
    job.last = end;
    job.test = test;
    job.journalPath = journalPath;
    job.campaign = Journal_Campaign();
    job.resume = resume;
    job.limits = Sending_Limits();
    job.waitForLimits = chkWaitForLimits->isChecked();
    job.startAt = startAt;
    job.message.replyAddress = txtReplyAddress->text();
    job.message.replyName = txtReplyName->text();
    job.message.charSet = charSetAt(CharSetComboBox->currentIndex());
    job.message.encoding = EncodingComboBox->currentIndex() == 1 ? meUU : meMIME;
    job.message.returnReceipt = chkReturnReceipt->isChecked();
    if (chkAdvertise->isChecked())
        job.message.trailer = MemoLines(txtAdvertise);
    job.message.imageFolder = Template_Folder();

    // The engine takes the SMTP client and the records by reference. Both are still alive after
    // run() returns, because the records are local to this function and the client belongs to the
    // window.
    SendEngine engine(*msSMTP, records);
    engine.onEvent = [this](const SendEvent &e) { runEvent(e); };
    // m_engine points at this local engine only while run() executes. It is cleared on both the
    // normal path and the exception path, so butStopMailClick never reaches an engine that is
    // gone.
    m_engine = &engine;
    m_runFinished = 0;
    m_runCounts = SendSummary{};
    setRunCounters(m_runCounts);
    lblRunProgress->setWholeText({});
    // Invalidating the timer makes the first Record event update the preview bar at once.
    m_previewShown.invalidate();

    // endRun() runs on every way out.
    SendSummary summary;
    try {
        summary = engine.run(job);
    } catch (...) {
        m_engine = nullptr;
        SendSummary broken;
        broken.end = SendSummary::End::Fatal;
        m_runLog.ended(broken);
        endRun();
        throw;
    }
    m_engine = nullptr;
    m_lastRun = summary;
    // The failed records and field names are copied out before the engine goes out of scope, for
    // Save Failed to write later.
    m_failedRecords = engine.failedRecords();
    m_failedFields = engine.fieldNames();
    setRunCounters(summary);
    lblRunProgress->setWholeText({});
    // showRunEnd logs the end and calls endRun for every outcome. Only a Done run goes on to set
    // the start box and, when asked, close the window.
    showRunEnd(summary);
    if (summary.end != SendSummary::End::Done)
        return;
    txtStart->setText(QStringLiteral("Done"));
    if (chkAutoShutdown->isChecked())
        close();
}

void TMain::runEvent(const SendEvent &e) {
    // Every event goes to the run log before the switch updates the page's counters, progress and
    // status bar.
    m_runLog.event(e);
    switch (e.kind) {
    case SendEvent::Record:
        // Record progress is offset past the three preparation steps: record 1 shows at 4, and
        // record 50 at 53.
        setProgress(e.record + 3);
        // The preview follows the run at most once a frame: merging it into
        // the page's controls costs more than the message itself.
        if (!m_previewShown.isValid() || m_previewShown.hasExpired(40)) {
            PreviewBar->setValue(e.record);
            m_previewShown.start();
        }
        setStatusPanel(4, QStringLiteral("Status: Mail Item %1").arg(e.record));
        setStatusPanel(1, QStringLiteral("Active: %1").arg(e.record));
        if (!lblRunProgress->text().isEmpty())
            lblRunProgress->setWholeText({});
        break;
    case SendEvent::AttachmentMissing:
        txtMPAttachment->clear();
        break;
    case SendEvent::Delivered:
        // These counters grow as events arrive. After run() returns, setRunCounters replaces them
        // with the summary's totals.
        txtDelivered->setText(QString::number(++m_runCounts.delivered));
        break;
    case SendEvent::Failed:
        txtFailed->setText(QString::number(++m_runCounts.failed));
        break;
    case SendEvent::Unknown:
        txtUnknown->setText(QString::number(++m_runCounts.unknown));
        break;
    case SendEvent::Skipped:
        setProgress(e.record + 3);
        break;
    case SendEvent::Waiting:
        lblRunProgress->setWholeText(e.text);
        break;
    case SendEvent::Finished: {
        playSound(chkRecSnd, sndChange);
        ++m_runFinished;
        txtSent->setText(SendCounters::sentText(m_runFinished));
        // When rates returns nothing, the per-minute and per-hour boxes keep their previous text.
        if (const auto rates = SendCounters::rates(m_runFinished, ElapsedSeconds)) {
            txtPerMin->setText(rates->perMinute);
            txtPerHr->setText(rates->perHour);
        }
        break;
    }
    case SendEvent::Closing:
        // The record count plus 4 is one position past the last record, which shows at the record
        // count plus 3.
        setProgress(openRecordCount() + 4);
        break;
    case SendEvent::ImageMissing:
    case SendEvent::AddressRejected:
    case SendEvent::Connecting:
        break;
    }
    // Once a record: a click on Stop is seen between two messages.
    if (e.kind == SendEvent::Finished || e.kind == SendEvent::Skipped)
        ProcessMessages::run();
}

// Sets the three result boxes from a summary: zeros when a run starts, and the final totals when
// it ends.
void TMain::setRunCounters(const SendSummary &summary) {
    txtDelivered->setText(QString::number(summary.delivered));
    txtFailed->setText(QString::number(summary.failed));
    txtUnknown->setText(QString::number(summary.unknown));
}

void TMain::showRunEnd(const SendSummary &summary) {
    m_runLog.ended(summary);
    // The day and quota limits switch to the Status page. NeedsChoice, ListChanged and Fatal show
    // the summary's message only after endRun has restored the controls. Save Failed is enabled
    // only when at least one record failed.
    switch (summary.end) {
    case SendSummary::End::Done:
        endRun();
        break;
    case SendSummary::End::Stopped:
        playSound(chkDoneSnd, sndDone);
        endRun();
        break;
    case SendSummary::End::QuotaReached:
    case SendSummary::End::DailyLimit:
        setActivePage(PageStatus);
        endRun();
        break;
    case SendSummary::End::NeedsChoice:
    case SendSummary::End::ListChanged:
    case SendSummary::End::Fatal:
        endRun();
        Dialogs::error(summary.message, Dialogs::ErrorCaption, this);
        break;
    }
    butSaveFailed->setEnabled(!m_failedRecords.isEmpty());
}

void TMain::endRun() {
    // Shows the last progress position, the record count plus 5, before the bar goes back to 0
    // further down.
    setProgress(openRecordCount() + 5);
    // Restores the controls disabled at the start of the run, as well as the Preview, Status and
    // Config sheets.
    for (QWidget *w : {shtMailList, shtMessage, shtPreview, static_cast<QWidget *>(PreviewBar)})
        w->setEnabled(true);
    Timer1->stop();
    for (QWidget *w :
         {shtStatus, static_cast<QWidget *>(butBuildLogs), shtConfig,
          static_cast<QWidget *>(butExit), static_cast<QWidget *>(butAbout),
          static_cast<QWidget *>(butOpenProject), static_cast<QWidget *>(butSaveProject),
          static_cast<QWidget *>(grpServerOptions), static_cast<QWidget *>(butSendMail)})
        w->setEnabled(true);
    butStopMail->setEnabled(false);
    setProgress(0);
    playSound(chkDoneSnd, sndDone);
    // m_running is cleared only after every control is restored and Stop is disabled again, and
    // the paint throttle is turned off after that.
    m_running = false;
    m_paintThrottle->setActive(false);
}
