// The command line itself: help, version, usage errors and inputs that cannot be read.
#include "cli_support.h"

#include <veldom/veldom.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace clitest;

namespace {

// Runs the tool through veldom() and compares exit status, standard output and standard error,
// mostly as exact text. One fixture covers what the arguments alone decide, the other covers
// inputs that cannot be opened or read. Both kinds of failure exit with 2, but a usage error adds
// a hint line after its message while an input error is a single line. The tests do not create the
// a.xml they name in usage errors, so those cases also require the arguments to be checked before
// the file is opened.
class ToolUsage : public CliTest {};

TEST_F(ToolUsage, HelpGoesToStandardOutputAndSucceeds)
{
    for (const char *option : {"-h", "--help"}) {
        SCOPED_TRACE(option);
        RunResult r = veldom({option});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // Searching backwards from position 0 can match only at position 0, so this tests that the
        // output starts with the usage line.
        EXPECT_EQ(r.out.rfind("Usage: veldom [OPTION]... COMMAND [ARGUMENT]...\n", 0), 0u) << r.out;
        for (const char *word : {"check FILE...", "format [FILE]", "stats FILE", "find FILE NAME", "--indent N",
                                 "--output FILE", "--encoding NAME", "--namespaces", "--keep-space", "--version"}) {
            EXPECT_NE(r.out.find(word), std::string::npos) << word;
        }
    }
}

TEST_F(ToolUsage, HelpWinsOverACommand)
{
    // Without --help this command line is an error, since check needs a FILE; status 0 shows that
    // help is settled before the operands are counted.
    RunResult r = veldom({"check", "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Usage: veldom", 0), 0u);
}

TEST_F(ToolUsage, VersionIsTheLibraryVersion)
{
    RunResult r = veldom({"--version"});
    EXPECT_EQ(r.status, 0);
    // The expected number comes from the library linked into the test, so a version change needs
    // no edit here.
    EXPECT_EQ(r.out, std::string("veldom ") + velDomVersion() + "\n");
    EXPECT_EQ(r.err, "");
}

// args leaves out the program name, and message holds only the part between the "veldom: " prefix
// and the hint line, which the loop adds.
struct UsageCase {
    std::vector<std::string> args;
    const char *message;
};

TEST_F(ToolUsage, UsageErrorsExitWithTwoAndAHint)
{
    // The indent values -2 and 101 lie just outside the accepted range of -1 to 100. An empty
    // argument still counts as a value, so it is reported as invalid rather than as missing.
    const UsageCase cases[] = {
        {{}, "no command given"},
        {{"--bogus", "check", "a.xml"}, "unknown option '--bogus'"},
        {{"check", "a.xml", "-x"}, "unknown option '-x'"},
        {{"frobnicate", "a.xml"}, "unknown command 'frobnicate'"},
        {{"check"}, "check needs at least one FILE"},
        {{"format", "a.xml", "b.xml"}, "format takes at most one FILE"},
        {{"stats"}, "stats needs exactly one FILE"},
        {{"stats", "a.xml", "b.xml"}, "stats needs exactly one FILE"},
        {{"find", "a.xml"}, "find needs a FILE and a NAME"},
        {{"find", "a.xml", "b", "c"}, "find needs a FILE and a NAME"},
        {{"format", "--indent"}, "option '--indent' needs a value"},
        {{"format", "--output"}, "option '--output' needs a value"},
        {{"format", "-o"}, "option '-o' needs a value"},
        {{"format", "--encoding"}, "option '--encoding' needs a value"},
        {{"format", "--indent", "two"}, "invalid indent 'two': expected -1 or a number from 0 to 100"},
        {{"format", "--indent=-2"}, "invalid indent '-2': expected -1 or a number from 0 to 100"},
        {{"format", "--indent", "101"}, "invalid indent '101': expected -1 or a number from 0 to 100"},
        {{"format", "--indent", ""}, "invalid indent '': expected -1 or a number from 0 to 100"},
        {{"format", "--encoding", "no-such-encoding"}, "unknown encoding 'no-such-encoding'"},
        {{"check", "--indent", "2", "a.xml"}, "option '--indent' applies only to format"},
        {{"find", "a.xml", "b", "--output", "x"}, "option '--output' applies only to format"},
        {{"stats", "a.xml", "--encoding=UTF-8"}, "option '--encoding' applies only to format"},
        {{"--namespaces=yes", "check", "a.xml"}, "option '--namespaces' takes no value"},
    };
    for (const UsageCase &c : cases) {
        std::string joined;
        for (const std::string &a : c.args) {
            // Brackets keep an empty argument visible in the trace: the empty indent case shows as
            // " [format] [--indent] []".
            joined += " [" + a + "]";
        }
        SCOPED_TRACE(joined);
        RunResult r = veldom(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string("veldom: ") + c.message + "\nTry 'veldom --help' for more information.\n");
    }
}

TEST_F(ToolUsage, DoubleDashEndsTheOptions)
{
    // After "--" a name that starts with a dash is a file, so the error is about opening it.
    RunResult r = veldom({"check", "--", "--no-such-file"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "veldom: cannot open '--no-such-file': No such file or directory\n");
}

class ToolInputErrors : public CliTest {};

TEST_F(ToolInputErrors, MissingFileIsAnIoErrorForEveryCommand)
{
    const std::string missing = path("missing.xml");
    const std::string expected = "veldom: cannot open '" + missing + "': No such file or directory\n";
    const std::vector<std::vector<std::string>> commands = {
        {"check", missing}, {"format", missing}, {"stats", missing}, {"find", missing, "a"}};
    for (const auto &args : commands) {
        SCOPED_TRACE(args[0]);
        RunResult r = veldom(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, expected);
    }
}

TEST_F(ToolInputErrors, DirectoryIsAnIoError)
{
    // An empty name yields the temporary directory itself. On Linux a directory can be opened for
    // reading and only the read fails, hence "cannot read" here and not "cannot open".
    const std::string dir = path("");
    RunResult r = veldom({"check", dir});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "veldom: cannot read '" + dir + "': Is a directory\n");
}

TEST_F(ToolInputErrors, UnreadableFileReportsTheReason)
{
    // Permission bits do not stop root, so the open would succeed and the expected message would
    // never appear.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads files whatever their mode";
    }
    std::string locked = file("locked.xml", "<a/>");
    // Mode 0 takes read access from the owner too, so it can be set only after the content has
    // been written.
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    RunResult r = veldom({"check", locked});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "veldom: cannot open '" + locked + "': Permission denied\n");
}

} // namespace
