#pragma once

#include <QStringList>
#include <QtGlobal>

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
