// The verbs of posmeran-cli and the functions that run them; each has its
// entry in the help table (help/HelpTable.cpp).
#include "Commands.h"

const std::map<QString, Verb> &verbs() {
    static const std::map<QString, Verb> table = {
        {QStringLiteral("list"), {runList, false}},
        {QStringLiteral("tables"), {runTables, false}},
        {QStringLiteral("encode"), {runEncode, false}},
        {QStringLiteral("decode"), {runDecode, false}},
        {QStringLiteral("send"), {runSend, false}},
        {QStringLiteral("login"), {runLogin, false}},
        {QStringLiteral("logout"), {runLogout, false}},
        {QStringLiteral("merge"), {runMerge, true}},
        {QStringLiteral("project"), {runProject, true}},
        {QStringLiteral("run"), {runRun, false}},
    };
    return table;
}
