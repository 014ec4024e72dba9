// A send run in a process of its own, for the kill-safety test: sends a
// list through the engine with the real clock until done or killed.
// Usage: sendengine_driver LIST.csv JOURNAL SERVER (fresh|continue)
// Exit status: 0 when the run ended Done, 3 for another end, 2 for usage.
#include "sendrun/SendEngine.h"

#include "maillist/TextTable.h"
#include "net/Smtp.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5)
        return 2;
    TTextTable list;
    list.SetDivChar(',');
    list.SetSepChar('"');
    list.SetFileName(args[1]);
    list.Open();
    DataSetRecords records(list, {QStringLiteral("Letter <<NAME>>"), {QStringLiteral("Hi")}, {}});
    TmsSMTP smtp;
    smtp.setWinsockLoaded(true);
    smtp.setServer(args[3]);
    smtp.setTimeOut(20);
    SendEngine engine(smtp, records);
    SendJob job;
    job.last = records.count();
    job.journalPath = args[2];
    job.resume =
        args[4] == QLatin1StringView("continue") ? ResumeChoice::Continue : ResumeChoice::Ask;
    job.message.replyAddress = QStringLiteral("me@sender.example");
    const SendSummary s = engine.run(job);
    std::printf("%d %d %d %s\n", s.delivered, s.failed, s.unknown, qPrintable(s.message));
    return s.end == SendSummary::End::Done ? 0 : 3;
}
