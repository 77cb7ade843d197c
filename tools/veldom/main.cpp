// veldom: check, pretty-print and inspect XML files from a shell.
#include "veldomtool.h"

#include <velcore/vellogging.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace tool {

// The message comes without a newline. Prefix, text and newline are joined first, so the whole
// line goes out in one call. Both the option checks here and the code that writes documents report
// through this function.
void error(const std::string &message)
{
    std::string line = "veldom: " + message + "\n";
    std::fputs(line.c_str(), stderr);
}

namespace {

// The command names, option names and the default indent are spelled out by hand here and tested
// separately in run, so a new command or option has to be added in both places.
const char kUsage[] =
    "Usage: veldom [OPTION]... COMMAND [ARGUMENT]...\n"
    "Check, pretty-print and inspect XML documents.\n"
    "\n"
    "Commands:\n"
    "  check FILE...        parse each FILE; print FILE:LINE:COLUMN: message for each\n"
    "                       one that is not well-formed\n"
    "  format [FILE]        write the document back indented (standard input without FILE)\n"
    "  stats FILE           node counts by kind, the most frequent element names, the\n"
    "                       maximum depth, the parse time and the heap the tree holds\n"
    "  find FILE NAME       print LINE:COLUMN and the text of every element named NAME\n"
    "  xpath FILE EXPR      evaluate the XPath 1.0 expression EXPR on the document: print\n"
    "                       LINE:COLUMN and each selected node, or the value of a\n"
    "                       number, string or boolean (exit 1 when no node is selected,\n"
    "                       2 when EXPR is not valid)\n"
    "\n"
    "Options:\n"
    "      --indent N       spaces per level for format (default 4; -1 writes no line\n"
    "                       breaks between elements)\n"
    "  -o, --output FILE    write what format produces to FILE, not standard output\n"
    "      --encoding NAME  write in encoding NAME and say so in the XML declaration\n"
    "                       (default: the encoding the document declares, else UTF-8)\n"
    "      --namespaces     parse with namespace processing; find then matches local names\n"
    "      --keep-space     keep text that is only white space\n"
    "      --ns PREFIX=URI  bind PREFIX to URI for xpath (implies --namespaces)\n"
    "  -h, --help           show this help and exit\n"
    "      --version        show the version and exit\n"
    "\n"
    "A FILE of '-' is standard input.\n"
    "Exit status: 0 success, 1 an input is not well-formed XML (or find matched\n"
    "nothing), 2 usage or I/O error.\n";

// Upper bound for --indent, used by the range check in parseIndent and by the error message that
// states the range.
constexpr int kMaxIndent = 100;

// Returns Failure so that a caller can report and leave in one statement: return usageError(...).
int usageError(const std::string &message)
{
    error(message);
    std::fputs("Try 'veldom --help' for more information.\n", stderr);
    return Failure;
}

// Accepts an optional minus sign followed by decimal digits and nothing else, so "+4" and " 4" are
// refused. On failure indent keeps the value it had.
bool parseIndent(const std::string &text, int &indent)
{
    // With at most four characters the value cannot exceed 9999, so the sum below cannot overflow
    // an int. The limit also refuses "00100", while "0100" still reads as 100.
    if (text.empty() || text.size() > 4) {
        return false;
    }
    std::size_t i = text[0] == '-' ? 1 : 0;
    // A lone "-" has no digits after the sign.
    if (i == text.size()) {
        return false;
    }
    int value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        // For "12" the value goes from 0 to 1, then to 1 * 10 + 2 = 12.
        value = value * 10 + (text[i] - '0');
    }
    if (text[0] == '-') {
        value = -value;
    }
    // -1 is the one negative value allowed, since it stands for no line breaks; "-2" is refused
    // here, and "-0" passes as 0.
    if (value < -1 || value > kMaxIndent) {
        return false;
    }
    indent = value;
    return true;
}

// Library warnings go to standard error under the program's name.
void warningHandler(VelMsgType, const char *, const VelString &message)
{
    // The message type is ignored, so every message the library sends through this handler is
    // labelled a warning.
    error("warning: " + message.toStdString());
}

// Works in two stages: the loop collects options, command and operands in whatever order they
// come, then the combination is checked as a whole. A command runs only after every check has
// passed, so a usage error is found before any input is opened.
int run(int argc, char **argv)
{
    Options options;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // A single "-" is too short to be an option and is kept as an operand, meaning standard
        // input. The first plain word becomes the command and later ones its operands. After "--"
        // even words such as "-x" land here.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            (options.command.empty() ? options.command : options.operands.emplace_back()) = arg;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Options with a value take it from "--name=value" or from the next argument.
        std::string name = arg;
        std::string value;
        bool hasValue = false;
        // Only long options can carry "=value". "-o=out.xml" keeps its full text as the name and
        // ends up as an unknown option.
        if (std::size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            hasValue = true;
        }
        // Moving i forward makes the loop skip the argument used as a value. That argument is
        // taken whatever it looks like, which lets "--indent -1" work.
        auto takeValue = [&]() {
            if (!hasValue) {
                if (i + 1 >= argc) {
                    return false;
                }
                value = argv[++i];
                hasValue = true;
            }
            return true;
        };
        // An option without a value has to be listed here as well as in the chain below, or
        // "--name=value" would be accepted and the value silently dropped.
        bool flag = name == "-h" || name == "--help" || name == "--version" || name == "--namespaces" ||
                    name == "--keep-space";
        if (flag && hasValue) {
            return usageError("option '" + name + "' takes no value");
        }
        // Help and version act at once: arguments before them have already been checked, those
        // after them are never looked at.
        if (name == "-h" || name == "--help") {
            std::fputs(kUsage, stdout);
            return Success;
        } else if (name == "--version") {
            std::printf("veldom %s\n", velDomVersion());
            return Success;
        } else if (name == "--namespaces") {
            options.namespaces = true;
        } else if (name == "--keep-space") {
            options.keepSpace = true;
        } else if (name == "--ns") {
            if (!takeValue()) {
                return usageError("option '--ns' needs a value");
            }
            // The split is at the first "=", so the URI may itself contain one: "p=urn:a=b" binds
            // p to "urn:a=b". An empty prefix is refused.
            std::size_t eq = value.find('=');
            if (eq == std::string::npos || eq == 0) {
                return usageError("invalid binding '" + value + "': expected PREFIX=URI");
            }
            options.namespaceBindings.emplace_back(value.substr(0, eq), value.substr(eq + 1));
            options.namespaces = true;
        } else if (name == "--indent") {
            if (!takeValue()) {
                return usageError("option '--indent' needs a value");
            }
            if (!parseIndent(value, options.indent)) {
                return usageError("invalid indent '" + value + "': expected -1 or a number from 0 to " +
                                  std::to_string(kMaxIndent));
            }
            options.indentGiven = true;
        } else if (name == "-o" || name == "--output") {
            if (!takeValue()) {
                return usageError("option '" + name + "' needs a value");
            }
            options.output = value;
            options.outputGiven = true;
        } else if (name == "--encoding") {
            if (!takeValue()) {
                return usageError("option '--encoding' needs a value");
            }
            // writeDocument looks this name up again and dereferences the result without testing
            // it, so an unknown name must be stopped here.
            if (!VelStringConverter::encodingForName(value.c_str())) {
                return usageError("unknown encoding '" + value + "'");
            }
            options.encoding = value;
            options.encodingGiven = true;
        } else {
            return usageError("unknown option '" + arg + "'");
        }
    }

    if (options.command.empty()) {
        return usageError("no command given");
    }
    const std::string &command = options.command;
    if (command != "check" && command != "format" && command != "stats" && command != "find" &&
        command != "xpath") {
        return usageError("unknown command '" + command + "'");
    }
    // Only the first misplaced option is named, in the order tested here, and -o is reported under
    // its long name.
    if (command != "format") {
        const char *misplaced = options.indentGiven ? "--indent"
                                : options.outputGiven ? "--output"
                                : options.encodingGiven ? "--encoding"
                                : nullptr;
        if (misplaced) {
            return usageError(std::string("option '") + misplaced + "' applies only to format");
        }
    }
    const std::size_t operands = options.operands.size();
    if (command == "check" && operands == 0) {
        return usageError("check needs at least one FILE");
    }
    if (command == "format" && operands > 1) {
        return usageError("format takes at most one FILE");
    }
    if (command == "stats" && operands != 1) {
        return usageError("stats needs exactly one FILE");
    }
    if (command == "find" && operands != 2) {
        return usageError("find needs a FILE and a NAME");
    }
    if (command == "xpath" && operands != 2) {
        return usageError("xpath needs a FILE and an EXPRESSION");
    }
    if (command != "xpath" && !options.namespaceBindings.empty()) {
        return usageError("option '--ns' applies only to xpath");
    }

    // Installed before any command runs, so that warnings raised while it works go to standard
    // error and do not mix with the output.
    velInstallMessageHandler(warningHandler);
    if (command == "check") {
        return runCheck(options);
    }
    if (command == "format") {
        return runFormat(options);
    }
    if (command == "stats") {
        return runStats(options);
    }
    if (command == "xpath") {
        return runXPath(options);
    }
    // The name check above leaves find as the only command that can get here.
    return runFind(options);
}

} // namespace
} // namespace tool

int main(int argc, char **argv)
{
    int status = tool::run(argc, argv);
    // Output may still sit in the stdio buffer, and a full disk can show up only when it is
    // flushed. An earlier failure status is kept, so the flush error replaces nothing but Success.
    if (std::fflush(stdout) != 0 && status == tool::Success) {
        tool::error(std::string("cannot write standard output: ") + std::strerror(errno));
        status = tool::Failure;
    }
    return status;
}
