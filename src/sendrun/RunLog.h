#pragma once

#include "sendrun/SendEvents.h"

#include <QString>

#include <functional>

class TmsSMTP;

// The status log and the error list of a run, line by line: what the
// engine's events and the SMTP client's own events say, as the Status page
// shows it and posmeran-cli run prints it. Widget-free: the window adds
// its counters, progress and preview beside it.
class RunLog {
public:
    std::function<void(const QString &)> onStatus;
    std::function<void(const QString &)> onError;

    // A new run to `server` (the server box's text): the lines before the
    // first record.
    void started(const QString &server);
    void event(const SendEvent &e);
    // The client gave up on the session: its message, and the run ends.
    void clientError(const QString &message);
    // Calls `stop` to end the run after a client error. Cancelling the
    // client then is no user's doing: while `stop` runs, stoppingForError()
    // holds, and the client's cancel event gives no "Canceled" line.
    void stopForError(const std::function<void()> &stop);
    bool stoppingForError() const { return m_stoppingForError; }
    // The lines after the last record, as the run ended.
    void ended(const SendSummary &summary);

    // The client's events as lines, for a caller without handlers of its
    // own; `stopRun` is called on the client's error.
    void listenTo(TmsSMTP &smtp, std::function<void()> stopRun);

    // The address of the record being sent.
    const QString &currentTo() const { return m_to; }
    const QString &server() const { return m_server; }

private:
    void status(const QString &line) const;
    void error(const QString &line) const;

    QString m_server;
    QString m_to;
    // The record's failure was reported by the client's error already.
    bool m_clientErrorSeen = false;
    bool m_stoppingForError = false;
};
