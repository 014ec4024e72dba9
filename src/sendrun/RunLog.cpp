/*
 * Turns a send run into two streams of text lines, status and error, passed to the onStatus and
 * onError callbacks, either of which may be unset. started resets the state for a new run, event
 * maps each engine event to its lines, and ended writes the closing lines. listenTo hooks the SMTP
 * client's events so that its progress and errors become lines too. The flag m_clientErrorSeen
 * links the two sources: a client error marks the current record, so the engine's later Failed or
 * Unknown event for it adds no second error line.
 */
#include "sendrun/RunLog.h"

#include "net/Smtp.h"
#include "sendrun/SendTexts.h"

void RunLog::status(const QString &line) const {
    if (onStatus)
        onStatus(line);
}

void RunLog::error(const QString &line) const {
    if (onError)
        onError(line);
}

void RunLog::started(const QString &server) {
    m_server = server;
    m_to.clear();
    m_clientErrorSeen = false;
    status(SendTexts::SettingProgramItems);
    status(SendTexts::SettingServerItems);
    status(SendTexts::activating(server));
}

void RunLog::event(const SendEvent &e) {
    switch (e.kind) {
    case SendEvent::Record:
        m_to = e.to;
        // Each record starts unmarked, so a client error on the record before cannot hide this
        // record's failure.
        m_clientErrorSeen = false;
        status(SendTexts::record(e.record, e.to));
        break;
    case SendEvent::AttachmentMissing: {
        // The message goes without it; the error list names who missed it.
        const QString notFound = SendTexts::attachmentNotFound(e.text);
        status(notFound);
        error(SendTexts::recordFailed(e.record, e.to, notFound));
        break;
    }
    case SendEvent::ImageMissing:
        status(QStringLiteral("Image Not Found: ") + e.text);
        break;
    case SendEvent::Failed:
    case SendEvent::Unknown:
        // A failure the client's error reported is in the error list already
        // (and has stopped the run); any other gets its line here.
        if (!m_clientErrorSeen)
            error(SendTexts::recordFailed(e.record, e.to, e.error.isEmpty() ? e.text : e.error));
        if (e.kind == SendEvent::Unknown)
            status(SendTexts::unknownRecord(e.record, e.to));
        break;
    case SendEvent::Skipped:
        // Only the text "sent" gives the already-sent line; any other text is reported as delivery
        // unknown.
        status(e.text == QLatin1StringView("sent") ? SendTexts::skippedSent(e.record, e.to)
                                                   : SendTexts::skippedUnknown(e.record, e.to));
        break;
    case SendEvent::Waiting:
        status(e.text);
        break;
    case SendEvent::Closing:
        status(SendTexts::closing(m_server));
        break;
    case SendEvent::Delivered:
    case SendEvent::Finished:
    case SendEvent::AddressRejected:
    case SendEvent::Connecting:
        // Counters, or the client's own events give the lines.
        break;
    }
}

void RunLog::clientError(const QString &message) {
    m_clientErrorSeen = true;
    error(message);
    status(SendTexts::TerminatedProcess);
}

// The flag is lowered on both the normal and the throwing path, so a stop that throws cannot leave
// later user cancels without their line.
void RunLog::stopForError(const std::function<void()> &stop) {
    m_stoppingForError = true;
    try {
        if (stop)
            stop();
    } catch (...) {
        m_stoppingForError = false;
        throw;
    }
    m_stoppingForError = false;
}

// Only a user stop and the two limit ends add lines; a limit message goes to both the status log
// and the error list. Every end then re-enables the program items.
void RunLog::ended(const SendSummary &summary) {
    switch (summary.end) {
    case SendSummary::End::Stopped:
        status(SendTexts::AbortedByUser);
        break;
    case SendSummary::End::QuotaReached:
    case SendSummary::End::DailyLimit:
        status(summary.message);
        error(summary.message);
        break;
    case SendSummary::End::Done:
    case SendSummary::End::NeedsChoice:
    case SendSummary::End::ListChanged:
    case SendSummary::End::Fatal:
        break;
    }
    status(SendTexts::EnablingProgramItems);
}

void RunLog::listenTo(TmsSMTP &smtp, std::function<void()> stopRun) {
    // Builds a handler that prints the line a SendTexts function gives for m_server, read when the
    // event fires rather than when listenTo runs.
    const auto line = [this](SendTexts::EventTexts (*texts)(const QString &)) {
        return [this, texts](QObject *) { status(texts(m_server).line); };
    };
    smtp.OnOpen = line(&SendTexts::opening);
    smtp.OnPrepare = line(&SendTexts::preparing);
    smtp.OnMailSent = line(&SendTexts::sent);
    smtp.OnClosing = line(&SendTexts::closingPort);
    smtp.OnClosed = line(&SendTexts::closedPort);
    smtp.OnCancel = [this](QObject *) {
        if (!m_stoppingForError)
            status(SendTexts::canceled(m_server).line);
    };
    smtp.OnSending = [this](QObject *) { status(SendTexts::sending(m_server, m_to).line); };
    // One refused recipient never stops the message for the others.
    smtp.OnAddressRejected = [this](QObject *, const QByteArray &, const QByteArray &reply,
                                    bool &proceed) {
        error(QString::fromUtf8(reply));
        proceed = true;
    };
    // The error first marks the record and writes the message, then stops the run; any cancel
    // event the client raises while stopRun runs gives no Canceled line.
    smtp.OnError = [this, stopRun = std::move(stopRun)](QObject *, QString &message) {
        clientError(message);
        stopForError(stopRun);
    };
}
