// Inputs at the extremes: a million levels of nesting, and the progress line of large inputs.
#include "cli_support.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace clitest;

namespace {

class ToolLarge : public CliTest {};

bool sameBytes(const std::string &a, const std::string &b)
{
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    std::vector<char> bx(1 << 16), by(1 << 16);
    while (x && y) {
        x.read(bx.data(), std::streamsize(bx.size()));
        y.read(by.data(), std::streamsize(by.size()));
        if (x.gcount() != y.gcount() || !std::equal(bx.begin(), bx.begin() + x.gcount(), by.begin()))
            return false;
    }
    return x.eof() && y.eof();
}

// Every command walks the tree with its own stack: nothing may recurse per level.
TEST_F(ToolLarge, MillionLevelsDeep)
{
    constexpr int kDepth = 1000000;
    std::string text;
    text.reserve(std::size_t(kDepth) * 7 + 1);
    for (int i = 0; i < kDepth; ++i) {
        text += "<a>";
    }
    text += "x";
    for (int i = 0; i < kDepth; ++i) {
        text += "</a>";
    }
    const std::string input = file("deep.xml", text);

    RunResult check = veldom({"check", input});
    EXPECT_EQ(check.status, 0) << check.err;

    RunResult stats = veldom({"stats", input});
    EXPECT_EQ(stats.status, 0) << stats.err;
    EXPECT_NE(stats.out.find("\nmaximum depth: 1000000\n"), std::string::npos) << stats.out.substr(0, 400);
    EXPECT_NE(stats.out.find("\n     1000000  a\n"), std::string::npos);

    // Every element's text is the one "x" at the bottom; each start tag ends 3 columns later.
    RunResult find = veldom({"find", input, "a"});
    ASSERT_EQ(find.status, 0) << find.err;
    EXPECT_EQ(std::count(find.out.begin(), find.out.end(), '\n'), kDepth);
    EXPECT_EQ(find.out.rfind("1:3 x\n1:6 x\n", 0), 0u);
    const std::string last = "1:" + std::to_string(3 * kDepth) + " x\n";
    EXPECT_EQ(find.out.substr(find.out.size() - last.size()), last);

    RunResult format = veldom({"format", input, "--indent", "-1"});
    ASSERT_EQ(format.status, 0) << format.err;
    EXPECT_TRUE(format.out == text + "\n") << "output of " << format.out.size() << " bytes differs";

    // Indented, the output stays linear in the input: past 100 levels no line grows (the
    // default indent would be 4 TB uncapped). Each level is a start and an end tag line of at
    // most 100 indent units, the tag and a line end; written to files to keep it off the heap.
    const std::string once = path("once.xml"), twice = path("twice.xml");
    RunResult indented = veldom({"format", input, "--indent", "1", "-o", once});
    ASSERT_EQ(indented.status, 0) << indented.err;
    const std::uintmax_t size = std::filesystem::file_size(once);
    EXPECT_LE(size, std::uintmax_t(kDepth) * 2 * (100 + 4 + 1));
    EXPECT_GE(size, std::uintmax_t(kDepth) * 2 * 100); // all but the first 100 levels at the cap
    // Formatting the output again gives the same bytes.
    RunResult again = veldom({"format", once, "--indent", "1", "-o", twice});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(sameBytes(once, twice));
    std::filesystem::remove(once);
    std::filesystem::remove(twice);
}

// A document of more than 64 MB whose tree stays small: elements far apart in white space.
std::string writeLargeInput(const std::string &path)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::string filler = "<b/>" + std::string(1019, ' ') + "\n";
    const int count = 66 * 1024 * 1024 / int(filler.size());
    out << "<r>";
    for (int i = 0; i < count; ++i) {
        out << filler;
    }
    out << "</r>\n";
    return path;
}

// Runs veldom with standard error (and output) on a pseudo-terminal and returns what it wrote.
std::string runOnTerminal(const std::vector<std::string> &args, int &status)
{
    std::vector<char *> argv;
    std::string program = toolPath();
    argv.push_back(program.data());
    for (const std::string &a : args) {
        argv.push_back(const_cast<char *>(a.c_str()));
    }
    argv.push_back(nullptr);

    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) {
        ADD_FAILURE() << "forkpty: " << std::strerror(errno);
        return {};
    }
    if (pid == 0) {
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    std::string output;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0) {
            output.append(buffer, std::size_t(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break; // EIO once the child has closed the terminal
        }
    }
    ::close(master);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return output;
}

TEST_F(ToolLarge, ProgressOnlyOnATerminalAndErasedAfterwards)
{
    const std::string input = writeLargeInput(path("large.xml"));

    // Standard error is a file here: no progress line.
    RunResult quiet = veldom({"check", input});
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");

    int status = -1;
    std::string shown = runOnTerminal({"check", input}, status);
    EXPECT_EQ(status, 0) << shown;
    EXPECT_NE(shown.find(input + ": "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" MiB of 66.0 MiB ("), std::string::npos) << shown;
    EXPECT_NE(shown.find(" MiB/s)"), std::string::npos) << shown;
    // The last thing written erases the line.
    const std::string erase = "\r\033[K";
    ASSERT_GE(shown.size(), erase.size());
    EXPECT_EQ(shown.substr(shown.size() - erase.size()), erase);

    // A small input on a terminal shows nothing.
    const std::string small = file("small.xml", "<a/>");
    std::string none = runOnTerminal({"check", small}, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(none, "");
}

} // namespace
