// What the help table becomes: --help and --version texts, the flag check,
// troff manual pages and the bash completion.
#include "Help.h"

#include "posmeran/Version.h"

#include <algorithm>
#include <cctype>

namespace posmeran::help {

namespace {

// The right margin for wrap and usageLines: no line they build passes 79 columns unless a single
// word or usage group is longer than the room left.
constexpr std::size_t Width = 79;

// Paragraphs of text separated by "\n\n".
std::vector<std::string> paragraphs(std::string_view text) {
    // Splits at every "\n\n": "a\n\nb" gives "a" and "b", an empty text gives one empty paragraph,
    // and a trailing "\n\n" adds an empty last one, because the loop still runs when start equals
    // the size.
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find("\n\n", start);
        out.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 2;
    }
    return out;
}

// Fills words into lines of at most Width columns, the first line starting
// at column `first` (already written by the caller), the others indented
// by `indent`.
std::string wrap(std::string_view text, std::size_t indent, std::size_t first) {
    // Words are split on spaces alone, so a newline inside the text is copied as part of a word.
    // The result always ends in "\n", even for empty text.
    std::string out;
    std::size_t column = first;
    bool lineEmpty = true;
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && text[pos] == ' ')
            ++pos;
        std::size_t end = text.find(' ', pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view word = text.substr(pos, end - pos);
        pos = end;
        if (word.empty())
            continue;
        // A word that would pass the margin starts a new line unless the line is still empty: at
        // column 78, "ab" needs 78 + 1 + 2 = 81 > 79 and moves down, while a word longer than a
        // line stays put and overflows.
        if (!lineEmpty && column + 1 + word.size() > Width) {
            out += '\n';
            out.append(indent, ' ');
            column = indent;
            lineEmpty = true;
        }
        if (!lineEmpty) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        lineEmpty = false;
    }
    return out + '\n';
}

std::string flagTitle(const Flag &f) {
    return f.value ? std::string(f.name) + ' ' + f.value : std::string(f.name);
}

// Two-column rows: a name, then its text wrapped beside it (or below a
// name too long for the column).
std::string rows(const std::vector<std::pair<std::string, std::string>> &items) {
    // The name column is the widest name of at most 22 characters plus 4 (two spaces before, two
    // after); longer names do not widen it. Names "FILE" and "PATH" give column 8, so their text
    // starts at column 8.
    std::size_t column = 0;
    for (const auto &[name, text] : items)
        if (name.size() <= 22)
            column = std::max(column, name.size());
    column += 4;
    std::string out;
    for (const auto &[name, text] : items) {
        out += "  " + name;
        // Only a name over 22 characters can fail to fit, since any shorter one is at most column
        // - 4 long: "--encoding utf-8|windows-1252" (29) ends its line, and its text starts on the
        // next one, indented to the column.
        if (name.size() + 2 + 2 > column) {
            out += '\n';
            out.append(column, ' ');
        } else {
            out.append(column - name.size() - 2, ' ');
        }
        out += wrap(text, column, column);
    }
    return out;
}

// A usage form's words: spaces inside brackets or parentheses do not part
// them, so "[--security none|starttls|ssl]" stays on one line.
std::vector<std::string> usageWords(std::string_view form) {
    // Depth counts open brackets and parentheses; a space parts words only at depth 0 or below, so
    // an unbalanced closing bracket still lets later spaces split. Nested groups such as "[:SS]"
    // inside "[--at ...]" stay in the outer word.
    std::vector<std::string> words(1);
    int depth = 0;
    for (const char c : form) {
        if (c == '[' || c == '(')
            ++depth;
        else if (c == ']' || c == ')')
            --depth;
        if (c == ' ' && depth <= 0) {
            if (!words.back().empty())
                words.emplace_back();
        } else {
            words.back() += c;
        }
    }
    return words;
}

std::vector<std::string> wrapWords(const std::string &text) {
    std::vector<std::string> words(1);
    for (const char c : text) {
        if (c != ' ')
            words.back() += c;
        else if (!words.back().empty())
            words.emplace_back();
    }
    return words;
}

std::string usageLines(const Program &program, const Command &command) {
    std::string out;
    const std::string name = program.command.name;
    for (std::size_t i = 0; i < command.usage.size(); ++i) {
        // Later forms start with seven spaces, the length of "usage: ", so all forms line up;
        // indent is the column after the program name, 20 for "usage: posmeran-cli".
        std::string line = (i == 0 ? "usage: " : "       ") + name;
        const std::size_t indent = line.size() + 1;
        std::vector<std::string> words;
        for (const std::string &word : usageWords(command.usage[i])) {
            // A group too long for a line of its own is parted at its spaces.
            if (indent + word.size() > Width) {
                const std::vector<std::string> parts = wrapWords(word);
                words.insert(words.end(), parts.begin(), parts.end());
            } else {
                words.push_back(word);
            }
        }
        for (const std::string &word : words) {
            // A line starts as indent - 1 characters, so line.size() > indent stays false until a
            // word is on it: the first word of each line is always placed, however long it is.
            if (line.size() + 1 + word.size() > Width && line.size() > indent) {
                out += line + '\n';
                line = std::string(indent - 1, ' ');
            }
            line += ' ' + word;
        }
        out += line + '\n';
    }
    return out;
}

// Each paragraph is preceded by a blank line; the Arguments and Flags blocks appear only when
// non-empty, and hidden flags never reach the rows.
std::string commandBody(const Command &command) {
    std::string out;
    for (const std::string &p : paragraphs(command.description))
        out += '\n' + wrap(p, 0, 0);
    if (!command.arguments.empty()) {
        std::vector<std::pair<std::string, std::string>> items;
        for (const Argument &a : command.arguments)
            items.emplace_back(a.name, a.text);
        out += "\nArguments:\n" + rows(items);
    }
    std::vector<std::pair<std::string, std::string>> flags;
    for (const Flag &f : command.flags)
        if (!f.hidden)
            flags.emplace_back(flagTitle(f), f.text);
    if (!flags.empty())
        out += "\nFlags:\n" + rows(flags);
    return out;
}

std::string exitCodes(const Command &command) {
    std::vector<std::pair<std::string, std::string>> items;
    for (const ExitCode &e : command.exitCodes)
        items.emplace_back(std::to_string(e.code), e.text);
    return "\nExit codes:\n" + rows(items);
}

// troff: a backslash, a minus sign and a line's leading control character
// are escaped.
std::string roff(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\''))
        out.insert(0, "\\&");
    return out;
}

std::string roffParagraphs(std::string_view text) {
    std::string out;
    for (const std::string &p : paragraphs(text))
        out += ".PP\n" + roff(p) + '\n';
    return out;
}

// The usage forms, one filled paragraph each.
std::string roffUsage(const char *program, const Command &command) {
    std::string out;
    for (const char *form : command.usage)
        out +=
            (out.empty() ? ".PP\n\\fB" : ".br\n\\fB") + roff(program) + "\\fR " + roff(form) + '\n';
    return out;
}

std::string roffFlags(const Command &command) {
    std::string out;
    for (const Flag &f : command.flags) {
        if (f.hidden)
            continue;
        out += ".TP\n\\fB" + roff(f.name) + "\\fR";
        if (f.value)
            out += " \\fI" + roff(f.value) + "\\fR";
        out += '\n' + roff(f.text) + '\n';
    }
    return out;
}

std::string roffExitCodes(const Command &command) {
    std::string out;
    for (const ExitCode &e : command.exitCodes)
        out += ".TP\n.B " + std::to_string(e.code) + '\n' + roff(e.text) + '\n';
    return out;
}

// Each char goes through unsigned char first, since std::toupper on a negative char value is
// undefined; "posmeran-cli" becomes "POSMERAN-CLI" for the .TH line.
std::string upper(std::string_view s) {
    std::string out(s);
    for (char &c : out)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The words a value like "none|starttls|ssl" stands for; empty for a
// placeholder such as "C|auto" or "FILE".
std::string valueWords(const char *value) {
    const std::string v = value;
    if (v.find('|') == std::string::npos)
        return {};
    for (const char c : v)
        if (!(std::islower(static_cast<unsigned char>(c)) ||
              std::isdigit(static_cast<unsigned char>(c)) || c == '|' || c == '-'))
            return {};
    std::string words = v;
    std::replace(words.begin(), words.end(), '|', ' ');
    return words;
}

// A lone "-" counts as positional; anything longer that starts with "-", "-5" included, is treated
// as a flag.
bool isFlag(const std::string &arg) {
    return arg.size() > 1 && arg[0] == '-';
}

} // namespace

std::string programHelp(const Program &program) {
    const Command &c = program.command;
    std::string out = usageLines(program, c);
    out += commandBody(c);
    if (!program.verbs.empty()) {
        std::vector<std::pair<std::string, std::string>> items;
        for (const Command &v : program.verbs)
            items.emplace_back(v.name, v.summary);
        out += "\nVerbs:\n" + rows(items);
    }
    return out + exitCodes(c);
}

std::string verbHelp(const Program &program, const Command &verb) {
    std::string out = usageLines(program, verb);
    // The summary becomes a sentence, its first letter upper-cased and a period added, so "print a
    // mailing list ..." prints as "Print a mailing list ...". Its first char is read, so the
    // summary must not be empty.
    out += '\n' +
           wrap(std::string(1, char(std::toupper(static_cast<unsigned char>(verb.summary[0])))) +
                    (verb.summary + 1) + '.',
                0, 0);
    return out + commandBody(verb) + exitCodes(verb);
}

std::string usageText(const Program &program, const Command &command) {
    return usageLines(program, command);
}

std::string versionText(const Program &program) {
    return std::string(program.command.name) + " (" + version::ProductName + ") " + version::Text +
           '\n';
}

// Arguments are walked in order and the first decision ends the walk: an error met before --help
// wins, so "list --bogus --help" reports the unknown flag. Positionals and flags, each value right
// after its flag, keep their original order in args.
Check checkArguments(const Command &command, const std::vector<std::string> &args,
                     bool allowVersion) {
    Check check;
    int positional = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (!isFlag(arg)) {
            ++positional;
            // Too many positionals fail at the first extra one, which the message names: for list,
            // at most 1, "list a b" reports 'b'.
            if (command.maxArguments >= 0 && positional > command.maxArguments) {
                check.outcome = Check::Outcome::Error;
                check.message = "unexpected argument '" + arg + "'";
                return check;
            }
            check.args.push_back(arg);
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            check.outcome = Check::Outcome::Help;
            return check;
        }
        if (allowVersion && arg == "--version") {
            check.outcome = Check::Outcome::Version;
            return check;
        }
        // Only a "--" flag is split at its first "=": "--filter=A=B" gives the name "--filter" and
        // the value "A=B", while "-x=1" is looked up whole.
        const std::size_t eq = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
        const std::string name = arg.substr(0, eq);
        const auto flag = std::find_if(command.flags.begin(), command.flags.end(),
                                       [&name](const Flag &f) { return name == f.name; });
        check.outcome = Check::Outcome::Error;
        if (flag == command.flags.end()) {
            check.message = "unknown flag '" + name + "'";
            return check;
        }
        if (!flag->value && eq != std::string::npos) {
            check.message = name + " takes no value";
            return check;
        }
        check.args.push_back(name);
        if (flag->value) {
            if (eq != std::string::npos) {
                check.args.push_back(arg.substr(eq + 1));
            } else if (i + 1 < args.size()) {
                // The next argument is taken as the value whatever it looks like, so "--filter -x"
                // filters by "-x" and neither treats it as a flag nor counts it as positional.
                check.args.push_back(args[++i]);
            } else {
                check.message = name + " needs a value (" + flag->value + ")";
                return check;
            }
        }
        check.outcome = Check::Outcome::Run;
    }
    if (positional < command.minArguments) {
        check.outcome = Check::Outcome::Error;
        check.message = "missing argument";
        // The missing argument is named only when exactly one is required: list without FILE
        // reports "missing argument FILE", while merge with fewer than two reports only "missing
        // argument".
        if (!command.arguments.empty() && command.minArguments == 1)
            check.message += std::string(" ") + command.arguments.front().name;
    }
    return check;
}

std::string manPage(const Program &program) {
    const Command &c = program.command;
    std::string out = ".\\\" Made at build time from the help table of posmeran-cli.\n";
    out += ".TH " + roff(upper(c.name)) + " 1 \"\" \"" + version::ProductName + ' ' +
           version::Text + "\" \"User Commands\"\n";
    // Flags and file names read best unhyphenated and left-aligned.
    out += ".nh\n.ad l\n";
    // The NAME line takes the manual-page form "name \- summary", the form whatis and apropos
    // read.
    out += ".SH NAME\n" + roff(c.name) + " \\- " + roff(c.summary) + '\n';
    out += ".SH SYNOPSIS\n" + roffUsage(c.name, c);
    out += ".SH DESCRIPTION\n" + roffParagraphs(c.description);
    if (!c.arguments.empty()) {
        out += ".SH ARGUMENTS\n";
        for (const Argument &a : c.arguments)
            out += ".TP\n.I " + roff(a.name) + '\n' + roff(a.text) + '\n';
    }
    out += ".SH OPTIONS\n" + roffFlags(c);
    if (!program.verbs.empty()) {
        out += ".SH VERBS\n";
        for (const Command &v : program.verbs) {
            out += ".SS " + roff(v.name) + '\n' + roffUsage(c.name, v);
            out += roffParagraphs(v.description);
            for (const Argument &a : v.arguments)
                out += ".TP\n.I " + roff(a.name) + '\n' + roff(a.text) + '\n';
            out += roffFlags(v);
            out += ".PP\nExit codes:\n" + roffExitCodes(v);
        }
    }
    out += ".SH \"EXIT STATUS\"\n" + roffExitCodes(c);
    for (const Section &s : program.sections)
        out += ".SH \"" + roff(s.title) + "\"\n" + roffParagraphs(s.text);
    return out;
}

// The script's flow: at the first word it offers the verbs and the program's flags; after that it
// chooses the verb's flags by COMP_WORDS[1], and offers the value words when the previous word is
// a flag with listed values, file names when the previous word is a valued flag or the current
// word does not start with "-", and the verb's flags otherwise. An unknown verb gets nothing.
std::string bashCompletion(const Program &program) {
    const std::string function = "_posmeran_cli";
    std::string verbs;
    for (const Command &v : program.verbs)
        verbs += std::string(verbs.empty() ? "" : " ") + v.name;
    std::string out = "# bash completion for " + std::string(program.command.name) +
                      ", made at build time from its help table.\n";
    out += function + "() {\n";
    out += "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n";
    out += "    COMPREPLY=()\n";
    out += "    if [ \"$COMP_CWORD\" -eq 1 ]; then\n";
    out += "        COMPREPLY=($(compgen -W \"" + verbs + " --help --version\" -- \"$cur\"))\n";
    out += "        return\n    fi\n";
    out += "    local flags= valued= words=\n";
    out += "    case ${COMP_WORDS[1]} in\n";
    for (const Command &v : program.verbs) {
        std::string flags, valued;
        for (const Flag &f : v.flags) {
            if (f.hidden)
                continue;
            flags += std::string(flags.empty() ? "" : " ") + f.name;
            if (f.value)
                valued += std::string(valued.empty() ? "" : " ") + f.name;
        }
        out += "    " + std::string(v.name) + ")\n";
        out += "        flags=\"" + flags + "\"\n";
        // valued has a space on each side so that the pattern *" $prev "* matches whole flag names
        // only: with valued " --div --quote ", a prev of "--di" does not match.
        out += "        valued=\" " + valued + " \"\n";
        for (const Flag &f : v.flags) {
            if (f.value && !valueWords(f.value).empty())
                out += "        [ \"$prev\" = " + std::string(f.name) + " ] && words=\"" +
                       valueWords(f.value) + "\"\n";
        }
        out += "        ;;\n";
    }
    out += "    *) return ;;\n    esac\n";
    out += "    if [ -n \"$words\" ]; then\n";
    out += "        COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n";
    out += "    elif [[ $valued == *\" $prev \"* || $cur != -* ]]; then\n";
    out += "        COMPREPLY=($(compgen -f -- \"$cur\"))\n";
    out += "    else\n";
    out += "        COMPREPLY=($(compgen -W \"$flags\" -- \"$cur\"))\n";
    out += "    fi\n";
    out += "}\n";
    // -o filenames makes bash treat the results as file names, so directories get a trailing
    // slash.
    out += "complete -o filenames -F " + function + ' ' + program.command.name + '\n';
    return out;
}

} // namespace posmeran::help
