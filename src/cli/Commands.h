#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <map>

// The subcommands of posmeran-cli. Each takes its arguments (after the
// subcommand's name), writes its result on stdout and its error on stderr,
// and returns the process exit status.
int runList(const QStringList &args);
int runEncode(const QStringList &args);
int runDecode(const QStringList &args);
int runSend(const QStringList &args);
int runTables(const QStringList &args);
// OAuth 2 sign-in and sign-out of an SMTP address.
int runLogin(const QStringList &args);
int runLogout(const QStringList &args);
// Window commands: they need a QApplication (offscreen).
int runMerge(const QStringList &args);
int runProject(const QStringList &args);
// A project's send run, through the send engine without a window.
int runRun(const QStringList &args);
// Installed before the application object for run: see CmdRun.cpp.
void runMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

// A verb of posmeran-cli: the function that runs it, and whether it drives
// the main window (then it needs a QApplication, offscreen).
struct Verb {
    int (*run)(const QStringList &args);
    bool window;
};
// Every verb by name (Verbs.cpp); each has its help in help/HelpTable.cpp.
const std::map<QString, Verb> &verbs();
