#pragma once

// The help of both programs, one table: the command line's verbs with their
// usage, arguments, flags and exit codes, and the window program's own.
// The same table prints --help, checks the flags a verb is given, and makes
// the manual pages and the bash completion at build time, so none of them
// can drift from another. Plain C++: the build-time generator links it
// without Qt.

#include <string>
#include <string_view>
#include <vector>

namespace posmeran::help {

struct Argument {
    const char *name;
    const char *text;
};

struct Flag {
    const char *name;  // "--div"
    const char *value; // "C|auto"; nullptr: the flag takes no value
    const char *text;
    bool hidden = false; // accepted, never listed (developer options)
};

struct ExitCode {
    int code;
    const char *text;
};

// One verb of posmeran-cli, or a whole program (then name is the program's).
struct Command {
    const char *name;
    const char *summary;             // one line, in the list of verbs
    std::vector<const char *> usage; // its forms, each after "usage: PROGRAM "
    const char *description;         // paragraphs separated by "\n\n"
    std::vector<Argument> arguments;
    std::vector<Flag> flags;
    std::vector<ExitCode> exitCodes;
    int minArguments = 0;
    int maxArguments = -1; // -1: any number
};

struct Section {
    const char *title; // a manual-page section: "FILES", "ENVIRONMENT", ...
    const char *text;  // paragraphs separated by "\n\n"
};

struct Program {
    Command command;
    std::vector<Command> verbs; // empty for the window program
    std::vector<Section> sections;
};

const Program &windowProgram();
const Program &cliProgram();
const Command *findVerb(const Program &program, std::string_view name);

// Texts printed by --help and --version.
std::string programHelp(const Program &program);
std::string verbHelp(const Program &program, const Command &verb);
std::string versionText(const Program &program);
// The "usage: ..." lines of a verb or a program, wrapped.
std::string usageText(const Program &program, const Command &command);

// What the flag check decided for a command's arguments.
struct Check {
    enum class Outcome { Run, Help, Version, Error } outcome = Outcome::Run;
    std::string message;           // for Error: what is wrong, naming the flag
    std::vector<std::string> args; // for Run: "--name=value" split in two
};

// Checks the arguments (after the verb's name) against the command's flags:
// an unknown flag or a flag without its value is an error naming it; so is
// a count of other arguments the command does not take. --help (and, for a
// program, --version) anywhere a flag may stand wins.
Check checkArguments(const Command &command, const std::vector<std::string> &args,
                     bool allowVersion);

// Build-time outputs: a troff manual page (section 1) and a bash
// completion script.
std::string manPage(const Program &program);
std::string bashCompletion(const Program &program);

} // namespace posmeran::help
