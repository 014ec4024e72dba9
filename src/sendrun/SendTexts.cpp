/*
 * Builds the fixed-wording texts of a run: status log lines, error-list lines, status-bar texts
 * and the resume question with its choices. Each function only joins its arguments into set
 * phrases. EventTexts pairs a log line with a status-bar text, so the caller can show both for one
 * client event.
 */
#include "sendrun/SendTexts.h"

namespace SendTexts {

// Four lines: a line of two blanks that parts them from the body, two lines of wording, and the
// maker's site address from the header's constant.
QStringList advertisement() {
    return {
        QStringLiteral("  "),
        QStringLiteral("This message was sent using Posmeran.  Internet eMail Merge Made Easy!"),
        QStringLiteral("Making it easier to stay in Corrimet with your Customers, Client and "
                       "Friends."),
        MakerSiteUrl};
}

QString activating(const QString &server) {
    return QStringLiteral("Activating SMTP ") + server;
}

QString closing(const QString &server) {
    return QStringLiteral("Closing SMTP ") + server;
}

QString record(int n, const QString &to) {
    return QStringLiteral("Rec: %1..Mailing to ").arg(n) + to;
}

QString attachmentNotFound(const QString &path) {
    return QStringLiteral("Attach File Error: ") + path + QStringLiteral(" Not Found!");
}

// Both placeholders keep the line readable: record 3 with no To and no reply reads "Rec: 3 to (no
// address): No reply from the server".
QString recordFailed(int n, const QString &to, const QString &reason) {
    const QString who = to.isEmpty() ? QStringLiteral("(no address)") : to;
    // A server that hangs up instead of replying leaves no reply text.
    const QString why = reason.isEmpty() ? QStringLiteral("No reply from the server") : reason;
    return QStringLiteral("Rec: %1 to ").arg(n) + who + QStringLiteral(": ") + why;
}

EventTexts opening(const QString &server) {
    return {QStringLiteral("Opening SMTP Mail Port to ") + server,
            QStringLiteral("Status: Opening ") + server};
}

// Only the status text names the server here. The log line is the fixed PreparingMail text, as in
// sending and canceled.
EventTexts preparing(const QString &server) {
    return {PreparingMail, QStringLiteral("Status: Preparing ") + server};
}

EventTexts sending(const QString &server, const QString &to) {
    return {SendingMail,
            QStringLiteral("Status: Sending to ") + server + QStringLiteral(", ") + to};
}

EventTexts sent(const QString &server) {
    return {QStringLiteral("Sent Mail to ") + server, QStringLiteral("Status: Sent to ") + server};
}

EventTexts closingPort(const QString &server) {
    return {QStringLiteral("Closing SMTP Mail Port to ") + server,
            QStringLiteral("Status: Closing ") + server};
}

EventTexts closedPort(const QString &server) {
    return {QStringLiteral("Closed SMTP Mail Port to ") + server,
            QStringLiteral("Status: Closed ") + server};
}

EventTexts canceled(const QString &server) {
    return {CanceledPort, QStringLiteral("Status: Canceled Port ") + server};
}

// The clause about possibly delivered records is added only when unknown is above zero. With 40
// sent and 0 unknown, "were sent" is followed straight by the period and the two choices.
QString resumeQuestion(int sent, int unknown) {
    QString text =
        QStringLiteral("This campaign went out before: %1 of its records were sent").arg(sent);
    if (unknown > 0)
        text += QStringLiteral(", and %1 may have been (the connection broke before the server "
                               "answered)")
                    .arg(unknown);
    return text + QStringLiteral(".\n\nContinue skips them and sends the rest. Send all again "
                                 "sends every record of the range again; the old journal is "
                                 "kept.");
}

QString continueChoice(int sent) {
    return QStringLiteral("Continue: skip the %1 records already sent").arg(sent);
}

QString skippedSent(int n, const QString &to) {
    return QStringLiteral("Rec: %1..Already sent to %2").arg(n).arg(to);
}

// For records whose earlier attempt ended without a verdict: the record is reported and not sent
// again.
QString skippedUnknown(int n, const QString &to) {
    return QStringLiteral("Rec: %1..Not sent again: delivery to %2 is unknown").arg(n).arg(to);
}

QString unknownRecord(int n, const QString &to) {
    return QStringLiteral("Unknown: record %1 <%2>").arg(n).arg(to);
}

} // namespace SendTexts
