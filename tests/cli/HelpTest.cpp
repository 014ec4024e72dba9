// The help of posmeran-cli and posmeran: every verb has it, the one flag
// check refuses what a verb does not take (exit 2, naming the flag), and
// the manual pages made from the same table render cleanly.
#include "utils/TestEnv.h"

#include "Commands.h"
#include "Help.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

namespace help = posmeran::help;

// Runs the built posmeran-cli with the given arguments and returns what TestEnv::run reports: the
// exit code and the captured stdout and stderr.
TestEnv::ProcessResult cli(const QStringList &args) {
    return TestEnv::run(TestEnv::cliPath(), args);
}

// Takes the names from the verbs() table that the program dispatches on, so a verb added there is
// covered by every test below without editing them.
QStringList verbNames() {
    QStringList names;
    for (const auto &[name, verb] : verbs())
        names << name;
    return names;
}

// Checks the help table against verbs() in both directions. Each verb needs a Command with a
// non-empty summary, a first usage line that starts with the verb name and a space, and explained
// exit codes 0 and 2. Each Command in the help must name an existing verb.
TEST(CliHelp, EveryVerbHasHelpAndEveryHelpAVerb) {
    const help::Program &program = help::cliProgram();
    for (const QString &name : verbNames()) {
        SCOPED_TRACE(name.toStdString());
        const help::Command *h = help::findVerb(program, name.toStdString());
        ASSERT_NE(h, nullptr) << "a verb without help";
        EXPECT_FALSE(std::string(h->summary).empty());
        ASSERT_FALSE(h->usage.empty());
        // rfind with start position 0 can only match at index 0, so this is a prefix test. For the
        // verb list, "list FILE" passes but "listing FILE" fails because of the required space.
        EXPECT_EQ(std::string(h->usage.front()).rfind(name.toStdString() + ' ', 0), 0u)
            << h->usage.front();
        std::set<int> codes;
        for (const help::ExitCode &e : h->exitCodes)
            codes.insert(e.code);
        // A std::set keeps duplicate codes from counting twice; both 0 and 2 must be present.
        EXPECT_TRUE(codes.count(0) && codes.count(2)) << "exit codes 0 and 2 are explained";
    }
    for (const help::Command &h : program.verbs)
        EXPECT_TRUE(verbs().count(QString::fromLatin1(h.name))) << "help for no verb: " << h.name;
}

// Calls checkArguments directly, without starting a process. Run cases compare the argument list
// the verb would receive, Error cases look for a fragment of the message, and the Help case checks
// only the outcome.
TEST(CliHelp, FlagCheckCases) {
    using Outcome = help::Check::Outcome;
    // Dereferencing assumes both verbs exist in the help; the previous test checks that every verb
    // has an entry.
    const help::Command &list = *help::findVerb(help::cliProgram(), "list");
    const help::Command &merge = *help::findVerb(help::cliProgram(), "merge");
    struct Case {
        const char *name;
        const help::Command &command;
        std::vector<std::string> args;
        Outcome outcome;
        std::vector<std::string> passed; // Run: what the verb gets
        std::string message;             // Error: a part of the message
    };
    // Worked rules from the table: "--div=;" reaches the verb as "--div" and ";". A flag that
    // takes a value consumes the next argument even when it looks like a flag, such as "--help" or
    // "-1". An unknown flag is reported even when --help follows it.
    const Case cases[] = {
        {"flags and a file pass as given",
         list,
         {"a.csv", "--div", ";", "--oem"},
         Outcome::Run,
         {"a.csv", "--div", ";", "--oem"},
         ""},
        {"--flag=value is split",
         list,
         {"--div=;", "a.csv", "--filter=A = '1'"},
         Outcome::Run,
         {"--div", ";", "a.csv", "--filter", "A = '1'"},
         ""},
        {"a value that looks like a flag is a value",
         list,
         {"a.csv", "--filter", "--help"},
         Outcome::Run,
         {"a.csv", "--filter", "--help"},
         ""},
        {"a negative value",
         merge,
         {"t.pmg", "l.txt", "--record", "-1"},
         Outcome::Run,
         {"t.pmg", "l.txt", "--record", "-1"},
         ""},
        {"unknown flag is named",
         list,
         {"a.csv", "--divider", ";"},
         Outcome::Error,
         {},
         "unknown flag '--divider'"},
        {"unknown flag with a value is named without it",
         list,
         {"--bogus=1", "a.csv"},
         Outcome::Error,
         {},
         "unknown flag '--bogus'"},
        {"a single dash is a flag too",
         list,
         {"a.csv", "-x"},
         Outcome::Error,
         {},
         "unknown flag '-x'"},
        {"a flag's value is missing",
         list,
         {"a.csv", "--div"},
         Outcome::Error,
         {},
         "--div needs a value"},
        {"a bare flag given a value",
         list,
         {"a.csv", "--oem=yes"},
         Outcome::Error,
         {},
         "--oem takes no value"},
        {"an argument too many",
         merge,
         {"t.pmg", "l.txt", "x"},
         Outcome::Error,
         {},
         "unexpected argument 'x'"},
        {"an argument missing", merge, {"t.pmg"}, Outcome::Error, {}, "missing argument"},
        {"an unknown flag before --help is named",
         list,
         {"--bogus", "--help"},
         Outcome::Error,
         {},
         "unknown flag '--bogus'"},
        {"--help after good arguments", merge, {"t.pmg", "-h"}, Outcome::Help, {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const help::Check check = help::checkArguments(c.command, c.args, false);
        // The message is printed on mismatch so a wrong Error outcome shows its text.
        EXPECT_EQ(check.outcome, c.outcome) << check.message;
        if (c.outcome == Outcome::Run) {
            EXPECT_EQ(check.args, c.passed);
        }
        if (c.outcome == Outcome::Error) {
            EXPECT_NE(check.message.find(c.message), std::string::npos) << check.message;
        }
    }
}

// Runs the real binary. Top-level --help must list every verb on an indented line. Each verb's
// --help must start with its usage, list every flag from its help entry and show the exit codes.
// An unknown flag must exit 2 with the message on stderr.
TEST(CliHelp, TheProgramExplainsItselfAndEveryVerb) {
    const TestEnv::ProcessResult top = cli({QStringLiteral("--help")});
    EXPECT_EQ(top.exitCode, 0);
    EXPECT_TRUE(top.out.startsWith("usage: posmeran-cli ")) << top.out.constData();
    for (const QString &name : verbNames()) {
        SCOPED_TRACE(name.toStdString());
        // The help entry is taken from the same table the program prints from, so the flags
        // checked below are exactly the declared ones.
        const help::Command &h = *help::findVerb(help::cliProgram(), name.toStdString());
        // One line each in the list of verbs.
        EXPECT_TRUE(top.out.contains(QByteArray("\n  " + name.toUtf8() + ' ')))
            << top.out.constData();

        const TestEnv::ProcessResult verb = cli({name, QStringLiteral("--help")});
        EXPECT_EQ(verb.exitCode, 0);
        EXPECT_TRUE(verb.out.startsWith(QByteArray("usage: posmeran-cli " + name.toUtf8() + ' ')))
            << verb.out.constData();
        for (const help::Flag &f : h.flags)
            EXPECT_TRUE(verb.out.contains(QByteArray(QByteArray("\n  ") + f.name))) << f.name;
        EXPECT_TRUE(verb.out.contains("Exit codes:\n  0 "));

        // Every verb refuses what it does not take, before doing anything.
        const TestEnv::ProcessResult wrong = cli({name, QStringLiteral("--no-such-flag")});
        EXPECT_EQ(wrong.exitCode, 2);
        EXPECT_TRUE(wrong.err.startsWith(
            QByteArray("posmeran-cli " + name.toUtf8() + ": unknown flag '--no-such-flag'\n")))
            << wrong.err.constData();
        // Stdout must stay empty, so nothing of the help or any result comes before the refusal.
        EXPECT_TRUE(wrong.out.isEmpty());
    }
}

// --version prints the program name, the product name in parentheses and the build's version. Each
// wrong call must exit 2, start stderr with its message and point to the help.
TEST(CliHelp, VersionAndWrongVerbs) {
    const TestEnv::ProcessResult version = cli({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    // POSMERAN_VERSION must expand to a string literal, because it is joined to the neighbouring
    // literals at compile time.
    EXPECT_EQ(version.out, "posmeran-cli (Posmeran) " POSMERAN_VERSION "\n");
    const struct {
        QStringList args;
        const char *message;
    } wrong[] = {
        {{}, "posmeran-cli: a verb is needed"},
        {{QStringLiteral("lsit")}, "posmeran-cli: unknown verb 'lsit'"},
        {{QStringLiteral("--verbose")}, "posmeran-cli: unknown flag '--verbose'"},
        {{QStringLiteral("run"), QStringLiteral("p.pmj"), QStringLiteral("--journal")},
         "posmeran-cli run: --journal needs a value (PATH)"},
    };
    for (const auto &w : wrong) {
        SCOPED_TRACE(w.message);
        const TestEnv::ProcessResult r = cli(w.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.startsWith(w.message)) << r.err.constData();
        // Only the closing fragment of the hint is matched, so the wording before it may differ
        // between messages.
        EXPECT_TRUE(r.err.contains("--help'.")) << "says where the help is";
    }
}

// The window program answers --help and --version without a screen, and
// refuses an unknown flag.
TEST(CliHelp, WindowProgramHelp) {
    // POSMERAN_WINDOW must expand to a string literal holding the path of the window program.
    const QString posmeran = QStringLiteral(POSMERAN_WINDOW);
    const TestEnv::ProcessResult h = TestEnv::run(posmeran, {QStringLiteral("--help")});
    EXPECT_EQ(h.exitCode, 0);
    EXPECT_TRUE(h.out.startsWith("usage: posmeran [PROJECT.pmj | TEMPLATE.pmg]\n"))
        << h.out.constData();
    EXPECT_FALSE(h.out.contains("--screenshot")) << "developer options stay unlisted";
    const TestEnv::ProcessResult v = TestEnv::run(posmeran, {QStringLiteral("--version")});
    EXPECT_EQ(v.out, "posmeran (Posmeran) " POSMERAN_VERSION "\n");
    const TestEnv::ProcessResult wrong =
        TestEnv::run(posmeran, {QStringLiteral("--open"), QStringLiteral("x.pmj")});
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_TRUE(wrong.err.contains("posmeran: unknown flag '--open'\n")) << wrong.err.constData();
}

// The manual pages and the completion made at build time: groff renders
// the pages without a warning, and each verb has its section.
TEST(CliHelp, ManualPagesRenderWithoutWarnings) {
    const QString doc = QStringLiteral(POSMERAN_DOC_DIR);
    // Both pages go through the same warning check, and SCOPED_TRACE tells them apart when one
    // fails.
    for (const char *page : {"posmeran.1.gz", "posmeran-cli.1.gz"}) {
        SCOPED_TRACE(page);
        const QString path = doc + u'/' + QLatin1StringView(page);
        ASSERT_TRUE(QFile::exists(path));
        // The redirections send groff's stderr to the captured stdout and throw the rendered page
        // away, so any warning shows up as output. -ww enables all warnings and -rLL=80n sets an
        // 80-column line. The page path is passed as $0, so it is never parsed as part of the
        // script.
        const TestEnv::ProcessResult r = TestEnv::run(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"),
             QStringLiteral("zcat \"$0\" | groff -man -Tutf8 -ww -rLL=80n 2>&1 >/dev/null"), path});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(r.out.isEmpty()) << r.out.constData();
    }
    // grotty's -c, -b, -o and -u options render without overstriking or underlining, so the text
    // can be searched as plain strings.
    const TestEnv::ProcessResult text = TestEnv::run(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("zcat \"$0\" | groff -man -Tascii -P-cbou"),
         doc + QStringLiteral("/posmeran-cli.1.gz")});
    for (const QString &name : verbNames())
        EXPECT_TRUE(text.out.contains(QByteArray("\n   " + name.toUtf8() + '\n')))
            << name.toStdString();
    EXPECT_TRUE(text.out.contains("--filter EXPR"));

    const QByteArray completion = TestEnv::readFile(doc + QStringLiteral("/posmeran-cli.bash"));
    // bash -n only parses the script it is fed and does not run it, so a syntax error fails the
    // test without side effects.
    const TestEnv::ProcessResult syntax =
        TestEnv::run(QStringLiteral("/bin/bash"), {QStringLiteral("-n")}, completion);
    EXPECT_EQ(syntax.exitCode, 0) << syntax.err.constData();
    for (const QString &name : verbNames())
        EXPECT_TRUE(completion.contains(QByteArray("    " + name.toUtf8() + ")\n")));
}

} // namespace
