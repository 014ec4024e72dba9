#pragma once

#include <QString>
#include <QStringList>

// The lines of the status log and the error list and the status-bar texts
// of a run. `server` is the server box's text, `to` the merged To address.
namespace SendTexts {

inline const QString SettingProgramItems = QStringLiteral("Setting Program Items");
inline const QString SettingServerItems = QStringLiteral("Setting Server Items");
inline const QString EnablingProgramItems = QStringLiteral("Enabling Program Items");
inline const QString AbortedByUser = QStringLiteral("SEND MAIL ABORTED BY USER...");
inline const QString PreparingMail = QStringLiteral("Preparing Mail...");
inline const QString SendingMail = QStringLiteral("Sending Mail...");
inline const QString CanceledPort = QStringLiteral("Canceled SMTP Port Connection");
inline const QString TerminatedProcess = QStringLiteral("Application Terminated Mail Process");
inline const QString NoServer = QStringLiteral("You must enter a Outging SMTP Mail Server Name");
inline const QString NoRecords =
    QStringLiteral("There are no records to send. Open a mailing list with at least one record "
                   "on the Mailing List page first.");
inline const QString LogFileName = QStringLiteral("Mailer.log");
inline const QString ErrorFileName = QStringLiteral("Mailer.err");
inline const QString LogsWritten =
    QStringLiteral("Generated Log File: Mailer.log\nGenerated Error File: Mailer.err");

// The maker's site, and the lines appended to every body while "Advertise
// Posmeran" is checked.
inline const QString MakerSiteUrl = QStringLiteral("https://trevannic.example/software/");
QStringList advertisement();

QString activating(const QString &server);
QString closing(const QString &server);
QString record(int n, const QString &to);
QString attachmentNotFound(const QString &path);

// One error-list line for a record whose message did not go out.
QString recordFailed(int n, const QString &to, const QString &reason);

// A campaign that went out before: the question Send Mail asks, its two
// answers besides Cancel, and the lines of records it skips.
QString resumeQuestion(int sent, int unknown);
QString continueChoice(int sent);
inline const QString SendAllAgain = QStringLiteral("Send all again");
QString skippedSent(int n, const QString &to);
QString skippedUnknown(int n, const QString &to);
// A record whose message may or may not have been delivered.
QString unknownRecord(int n, const QString &to);

// The lines and status-bar texts of the client's events.
struct EventTexts {
    QString line;   // empty: no status log line
    QString status; // empty: the status panel is left as it is
};
EventTexts opening(const QString &server);
EventTexts preparing(const QString &server);
EventTexts sending(const QString &server, const QString &to);
EventTexts sent(const QString &server);
EventTexts closingPort(const QString &server);
EventTexts closedPort(const QString &server);
EventTexts canceled(const QString &server);

} // namespace SendTexts
