// posmeran-cli: a thin command-line front over Posmeran's libraries.
#include "Commands.h"

#include "base/ProcessMessages.h"

#include <QCoreApplication>

#include <cstdio>
#include <functional>
#include <map>

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    ProcessMessages::installEventLoopHook();

    const std::map<QString, std::function<int(const QStringList &)>> commands = {
        {QStringLiteral("list"), runList},
        {QStringLiteral("encode"), runEncode},
        {QStringLiteral("decode"), runDecode},
        {QStringLiteral("send"), runSend},
    };
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || !commands.contains(args.first())) {
        std::fputs("usage: posmeran-cli list|encode|decode|send ARGUMENTS...\n", stderr);
        return 2;
    }
    const QString name = args.takeFirst();
    return commands.at(name)(args);
}
