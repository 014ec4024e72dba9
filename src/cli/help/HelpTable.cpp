// The help of posmeran and posmeran-cli: one entry per verb. A new verb or
// flag is one more row here; the flag check, --help, the manual pages and
// the bash completion follow from it.
#include "Help.h"

#include <algorithm>

#ifndef POSMERAN_INSTALL_DATA
// Used only when the build does not define it; it must stay a string literal, because the EXAMPLES
// and FILES texts splice it in by adjacent-literal concatenation, so the folder followed by
// "/sample" reads as one path.
#define POSMERAN_INSTALL_DATA "/usr/share/posmeran"
#endif

namespace posmeran::help {

namespace {

// Every command's exit-code list ends with this row, so each --help text, each verb's exit codes
// in the manual page and each EXIT STATUS section show code 2 with the same wording.
const ExitCode WrongArguments = {
    2, "wrong arguments: an unknown flag, a flag without its value, a missing or extra argument"};
// Listed in every command's flags so that --help shows and completes it. Its null value matters:
// checkArguments catches a bare "--help" or "-h" before any lookup, but "--help=x" reaches the
// lookup, finds this row and fails with "--help takes no value".
const Flag HelpFlag = {"--help", nullptr, "print this help and exit"};

// Shared text of the --type flag of list, tables and merge. The value "T" has no "|", so the
// completion offers file names after --type rather than a word list.
const char *const DatabaseTypes =
    "T is a database type as the Mailing List page names it: \"Text;\", \"Access;\", "
    "\"dBASE IV;\", \"Excel 8.0;\", \"FoxPro 2.6;\", \"Paradox 5.x;\", ...";

// Builds the verbs in the order that the Verbs list of --help, the VERBS section of the manual
// page and the completion's case arms show them. Each row fills Command in member order: name,
// summary, usage forms, description, arguments, flags, exit codes, then minArguments and
// maxArguments. A description's "\n\n" separators become separate paragraphs, wrapped at spaces in
// --help and turned into .PP paragraphs in the manual page.
std::vector<Command> cliVerbs() {
    // The two counts decide the positional check: merge takes 2 and 2, exactly a template and a
    // list; send takes 1 and -1, at least one message with no upper bound; login and logout take 0
    // and 0, only flags. Values of flags never count, so "list db --type T --table N" has one
    // positional. A value made only of lowercase words joined by "|", such as "none|starttls|ssl",
    // becomes a word list in the completion, while "C|auto" or "NAME" leave file names to
    // complete.
    return {
        {"list",
         "print a mailing list (a text file or a database table) as JSON",
         {"list FILE [--div C|auto] [--quote C|none] [--oem] [--encoding utf-8|windows-1252] "
          "[--filter EXPR]",
          "list PATH --type T --table NAME [--filter SQL]"},
         "Reads a delimited text list (the first line holds the field names) or a table of a "
         "database and prints its records as a JSON array of objects, one per record, in the "
         "list's order.\n\n"
         "A text list that ends early (a quote still open at the end of the file, an empty "
         "line with more lines after it) or a line cut at 4096 characters prints the records "
         "read and one \"Warning: line N: ...\" line per cause on stderr, and exits 0.",
         {{"FILE", "the text list"}, {"PATH", "the database file or folder, with --type"}},
         {{"--div", "C|auto",
           "the divider: one ASCII character, \"tab\", or auto to guess the divider (comma, "
           "semicolon, tab, pipe) and the encoding from the first lines (default: comma)"},
          {"--quote", "C|none", "the quote character, or none (default: \")"},
          {"--oem", nullptr, "the file is in the OEM (DOS) code page"},
          {"--encoding", "utf-8|windows-1252",
           "the list's encoding (default: utf-8, or guessed by --div auto)"},
          {"--filter", "EXPR",
           "keep the records the filter expression matches (for a database: an SQL WHERE "
           "condition)"},
          {"--type", "T", DatabaseTypes},
          {"--table", "NAME", "the table, query or sheet of the database"},
          HelpFlag},
         {{0, "the records were printed (also for a list that ended early)"},
          {1, "the list cannot be read, or a value of a flag or the filter is wrong"},
          WrongArguments},
         1,
         1},
        {"tables",
         "print the tables and saved queries of a database as JSON",
         {"tables PATH --type T"},
         "Prints {\"tables\":[...],\"queries\":[...]} in the database's order.",
         {{"PATH", "the database file or folder, as chosen in the open dialog"}},
         {{"--type", "T", DatabaseTypes}, HelpFlag},
         {{0, "the names were printed"},
          {1, "the database cannot be opened, or T is not a database type"},
          WrongArguments},
         1,
         1},
        {"encode",
         "print the RFC 822 text of a message given as JSON",
         {"encode MESSAGE.json"},
         "Writes the message as the SMTP client sends it (before the data-phase dot "
         "transparency) on stdout.",
         {{"MESSAGE.json", "the message: sender, recipients, subject, body, attachments, ..."}},
         {HelpFlag},
         {{0, "the message was written"},
          {1, "the message file cannot be read or holds no valid message"},
          WrongArguments},
         1,
         1},
        {"decode",
         "print an RFC 822 message as JSON and save its attachments",
         {"decode FILE [--attachments DIR]"},
         "Reads a message as received and prints its headers, body and attachments as JSON.",
         {{"FILE", "the message"}},
         {{"--attachments", "DIR",
           "the folder the attachments are saved in (default: the working directory)"},
          HelpFlag},
         {{0, "the message was printed and its attachments saved"},
          {1, "the file cannot be read, or an attachment cannot be saved (named on stderr; the "
              "JSON is still printed)"},
          WrongArguments},
         1,
         1},
        {"send",
         "send messages given as JSON over one SMTP session",
         {"send --server HOST[:PORT] [--timeout SECONDS] [--security none|starttls|ssl] "
          "[--user NAME] [--ca-file PEM] [--oauth2] [--transcript FILE] MESSAGE.json..."},
         "Connects once, sends every message and prints the client's events on stdout. With "
         "--security or --user it says EHLO and prints \"EHLO extensions: ...\". The password "
         "comes from POSMERAN_SMTP_PASSWORD, an XOAUTH2 token from POSMERAN_SMTP_OAUTH2_TOKEN; "
         "neither is ever an argument or printed.",
         {{"MESSAGE.json", "a message to send, as for encode"}},
         {{"--server", "HOST[:PORT]", "the SMTP server (required)"},
          {"--timeout", "SECONDS", "how long to wait for each reply (default: 60)"},
          {"--security", "none|starttls|ssl",
           "plain, STARTTLS, or implicit TLS on port 465 (default: none)"},
          {"--user", "NAME", "log in as NAME"},
          {"--ca-file", "PEM", "trust this file's certificates besides the system's"},
          {"--oauth2", nullptr,
           "log in with XOAUTH2, the token coming from the sign-in of --user (see login)"},
          {"--transcript", "FILE", "write the session's lines into FILE"},
          HelpFlag},
         {{0, "every message was sent"},
          {1, "the server cannot be reached or refused a message, or a flag is missing or "
              "wrong"},
          WrongArguments},
         1,
         -1},
        {"login",
         "sign in to an SMTP address with OAuth 2 and keep the sign-in",
         {"login --user ADDRESS (--provider google|microsoft | --auth-url URL --token-url URL "
          "[--device-url URL]) --client-id ID [--client-secret S] [--scope S] [--device] "
          "[--timeout SECONDS]"},
         "Prints \"Open: URL\" (and \"Code: XXXX\" with --device), waits for the answer, keeps "
         "the refresh token in the desktop keyring (or, where none answers, in "
         "oauth2-tokens.json, mode 0600, in the settings folder) and prints \"Signed in as "
         "ADDRESS\". The browser flow listens on 127.0.0.1 only, for one answer.",
         {},
         {{"--user", "ADDRESS", "the SMTP address to sign in (required)"},
          {"--provider", "google|microsoft", "a known provider's endpoints"},
          {"--auth-url", "URL", "the authorization endpoint"},
          {"--token-url", "URL", "the token endpoint"},
          {"--device-url", "URL", "the device authorization endpoint"},
          {"--client-id", "ID", "the application's client id (required)"},
          {"--client-secret", "S", "the application's client secret"},
          {"--scope", "S", "the scope asked for (default: the provider's mail scope)"},
          {"--device", nullptr, "sign in with a code on another device"},
          {"--timeout", "SECONDS", "how long to wait for the answer (default: 120)"},
          HelpFlag},
         {{0, "signed in"},
          {1, "the grant was refused, the state did not match, no answer came in time, or a "
              "flag is missing or wrong"},
          WrongArguments},
         0,
         0},
        {"logout",
         "forget the OAuth 2 sign-in of an SMTP address",
         {"logout --user ADDRESS"},
         "Forgets the address's tokens, wherever login kept them.",
         {},
         {{"--user", "ADDRESS", "the SMTP address (required)"}, HelpFlag},
         {{0, "signed out, or the address was not signed in"},
          {1, "the tokens cannot be removed, or --user is missing"},
          WrongArguments},
         0,
         0},
        {"merge",
         "print one record's merged message, as the preview shows it",
         {"merge TEMPLATE.pmg LIST [--type T --table NAME] [--attachment PATH] [--record N] "
          "[--unsubscribe VALUE]"},
         "Opens the template and the list in the main window offscreen and prints the merged "
         "message of one record as JSON: to, cc, bcc, subject, body (its lines), attachment, "
         "and the format, HTML, attachments and headers of a composed message.",
         {{"TEMPLATE.pmg", "the message template"},
          {"LIST", "the mailing list: a text file, or a database with --type and --table"}},
         {{"--type", "T", DatabaseTypes},
          {"--table", "NAME", "the table, query or sheet of the database"},
          {"--attachment", "PATH", "the attachment box's text (merge tags allowed)"},
          {"--record", "N",
           "the preview slider's position: 1 the first record, 2 the second, ... (default: "
           "0, the top, which shows the first record too)"},
          {"--unsubscribe", "VALUE", "the List-Unsubscribe setting"},
          HelpFlag},
         {{0, "the message was printed"},
          {1, "the template or the list cannot be read, or the record does not exist"},
          WrongArguments},
         2,
         2},
        {"project",
         "print the controls a project restores, as JSON",
         {"project PROJECT.pmj"},
         "Opens the project in the main window offscreen, as Open Project does, and prints "
         "the list, table, filter, template, attachment, server and sender it restored. The "
         "user's settings are not written.",
         {{"PROJECT.pmj", "the project file"}},
         {HelpFlag},
         {{0, "the controls were printed"},
          {1, "the project, or a list, table or template it names, cannot be read"},
          WrongArguments},
         1,
         1},
        {"run",
         "send a project's messages through the send engine, without a window",
         {"run PROJECT.pmj [--from N] [--to M] [--test] [--strict] [--resume | --restart] "
          "[--journal PATH] [--per-minute N] [--per-hour N] [--per-day N] [--wait] "
          "[--at \"YYYY-MM-DD HH:MM[:SS]\"|HH:MM] [--ca-file PEM] [--failed-csv PATH]"},
         "Sends Mail on a project: the list, table and template it names, with the account, "
         "message settings and limits of the user's settings (the project's server, port, "
         "sender and return receipt win). The password comes from POSMERAN_SMTP_PASSWORD, "
         "else from the desktop keyring. Prints the status log on stdout and the error list on "
         "stderr as they come, then one \"Unknown: record N <address>\" line per record whose "
         "delivery is unknown. Ctrl-C stops the run as the Stop button does.\n\n"
         "Every real run keeps a journal beside the project (NAME.journal). When it already "
         "holds records sent or maybe sent, nothing is sent unless --resume or --restart is "
         "given. Before sending, the range is checked and each kind of problem printed as one "
         "\"Warning: ...\" line.",
         {{"PROJECT.pmj", "the project file"}},
         {{"--from", "N", "the first record to send, from 1 (default: the first)"},
          {"--to", "M", "the last record to send (default: the last)"},
          {"--test", nullptr, "a test run: no journal is written"},
          {"--strict", nullptr, "any problem the check finds stops the run before sending"},
          {"--resume", nullptr, "skip the records the journal holds as sent or maybe sent"},
          {"--restart", nullptr,
           "send all again; the old journal is kept as NAME.journal.1, .2, ..."},
          {"--journal", "PATH", "the journal's file (default: NAME.journal beside the project)"},
          {"--per-minute", "N", "at most N messages a minute (wins over the settings)"},
          {"--per-hour", "N", "at most N messages an hour"},
          {"--per-day", "N", "at most N messages a day"},
          {"--wait", nullptr,
           "when a limit is reached, wait until it frees and go on (default: stop)"},
          {"--at", "\"YYYY-MM-DD HH:MM[:SS]\"|HH:MM",
           "start sending then, in local time (HH:MM: the next such minute)"},
          {"--ca-file", "PEM", "trust this file's certificates besides the system's"},
          {"--failed-csv", "PATH",
           "write the failed and unknown records as a mailing list with \"Status\" and "
           "\"Reply\""},
          HelpFlag},
         {{0, "every record was sent and the error list is empty"},
          {1, "a record failed or is unknown, the error list is not empty, the project cannot "
              "be read, the journal holds sent records, or --strict found a problem"},
          WrongArguments},
         1,
         1},
    };
}

// The posmeran-cli program as a whole: its usage forms, description and flags are what
// "posmeran-cli --help" prints and what the manual page's top sections come from. Its forms print
// as "usage: posmeran-cli VERB [ARGUMENTS...]" with the later forms aligned below. With
// minArguments 0 and maxArguments -1, checkArguments on this command lets any number of positional
// words through.
Program makeCli() {
    Program p;
    // --version appears here but in no verb, and checkArguments honours it only when called with
    // allowVersion; otherwise it goes to the flag lookup, and a verb such as list, whose flags
    // lack it, reports "unknown flag '--version'".
    p.command = {"posmeran-cli",
                 "mail merge from the command line",
                 {"VERB [ARGUMENTS...]", "VERB --help", "--help", "--version"},
                 "posmeran-cli is a front over the libraries of Posmeran, the desktop mail-merge "
                 "sender: it reads mailing lists, merges templates, encodes and decodes messages, "
                 "signs in to SMTP accounts and sends a project's messages without a window. The "
                 "verbs merge and project drive the real main window offscreen.\n\n"
                 "Results go to stdout (JSON where structured), errors to stderr. Flags take their "
                 "value as the next argument or after \"=\" (--div=tab).",
                 {{"VERB", "one of the verbs below; \"posmeran-cli VERB --help\" explains it"}},
                 {HelpFlag, {"--version", nullptr, "print the version and exit"}},
                 {{0, "success"}, {1, "the verb failed; the reason is on stderr"}, WrongArguments},
                 0,
                 -1};
    // The verbs belong only to the CLI program: findVerb searches this vector, and bashCompletion
    // writes one case arm per entry.
    p.verbs = cliVerbs();
    // Sections reach only the manual page, each as its own .SH after EXIT STATUS in this order;
    // programHelp and verbHelp never print them.
    p.sections = {
        {"ENVIRONMENT",
         "POSMERAN_SMTP_PASSWORD: the SMTP password of send and run.\n\n"
         "POSMERAN_SMTP_OAUTH2_TOKEN: an XOAUTH2 access token for send and run; it wins over a "
         "stored sign-in.\n\n"
         "QT_QPA_PLATFORM: merge and project run the window offscreen unless this is set."},
        {"EXAMPLES",
         "posmeran-cli merge " POSMERAN_INSTALL_DATA "/sample/sample.pmg " POSMERAN_INSTALL_DATA
         "/sample/sample_list.txt --record 1\n\n"
         "posmeran-cli list customers.csv --div auto --filter \"CITY = 'Truro'\"\n\n"
         "posmeran-cli run campaign.pmj --test --to 3"},
        {"SEE ALSO", "posmeran(1)"},
    };
    return p;
}

// The window program has no verbs, so programHelp prints no Verbs list, manPage writes no VERBS
// section, and findVerb always returns nullptr for it; maxArguments 1 lets at most one project or
// template through the check.
Program makeWindow() {
    Program p;
    // The --screenshot row sets hidden to true: checkArguments still finds it and takes its FILE
    // value, but commandBody, roffFlags and bashCompletion skip hidden rows, so it is accepted
    // without ever being listed.
    p.command = {
        "posmeran",
        "send one personal message to every record of a mailing list",
        {"[PROJECT.pmj | TEMPLATE.pmg]", "--help", "--version"},
        "Posmeran is a desktop mail-merge sender: load a mailing list (a delimited text file "
        "or a database table), write one message template with merge tags such as <<NAME>>, "
        "preview the merged message of any record, and send one message per record through "
        "an SMTP server while watching a live status log, an error list and counters.\n\n"
        "A project (.pmj) keeps the list, filter, template, attachment and server together; "
        "a template (.pmg) keeps the subject, body and attachment.",
        {{"PROJECT.pmj", "a project to open at start"},
         {"TEMPLATE.pmg", "a message template to open at start"}},
        {HelpFlag,
         {"--version", nullptr, "print the version and exit"},
         {"--screenshot", "FILE", "save a picture of the window and exit", true}},
        {{0, "the window was closed"}, WrongArguments},
        0,
        1};
    // The FILES paths are built from POSMERAN_INSTALL_DATA, so the manual page names whatever data
    // folder the build defines.
    p.sections = {
        {"FILES",
         "~/.config/Trevannic/Posmeran.conf: the settings (the password is kept in the desktop "
         "keyring).\n\n"
         "NAME.journal beside a project: who was sent what, so a run that stopped can "
         "continue.\n\n"
         "error.wav, done.wav, rec_chg.wav: the sounds of a send run; posmeran_help.rtf: the "
         "help file of the \"Mail Help\" page. Each is taken from the working directory, else "
         "from " POSMERAN_INSTALL_DATA ".\n\n"
         "Mailer.log, Mailer.err: the status log and the error list, written into the working "
         "directory.\n\n" POSMERAN_INSTALL_DATA
         "/sample: a sample project (a list, a template with merge tags, one attachment per "
         "record) sending to a local server on 127.0.0.1:10025. Copy the folder to a place "
         "of your own and open sample.pmj."},
        {"SEE ALSO", "posmeran-cli(1)"},
    };
    return p;
}

} // namespace

// Built on the first call only, by a function-local static whose initialization C++ makes
// thread-safe; the reference, and any Command pointer taken into it, stays valid until the program
// ends.
const Program &windowProgram() {
    static const Program program = makeWindow();
    return program;
}

// The same pattern for posmeran-cli; DocGen asks for it for both the CLI manual page and the
// completion, and the table is built once however often it is asked for.
const Program &cliProgram() {
    static const Program program = makeCli();
    return program;
}

// A linear search with an exact, case-sensitive comparison: the string_view compares by content
// against each row's const char * name. An unknown or empty name gives nullptr, which the caller
// has to test before dereferencing.
const Command *findVerb(const Program &program, std::string_view name) {
    const auto found = std::find_if(program.verbs.begin(), program.verbs.end(),
                                    [name](const Command &c) { return name == c.name; });
    // For the programs from cliProgram and windowProgram, the pointer lands in a static vector
    // that is never changed after construction, so it stays valid for the whole run.
    return found == program.verbs.end() ? nullptr : &*found;
}

} // namespace posmeran::help
