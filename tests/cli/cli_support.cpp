/*
 * Runs a program for the command-line tests and hands back its exit status and all it wrote. Input
 * and both output streams go through files in a fresh temporary directory, so large output cannot
 * block the child as a full pipe would. Trouble in starting a program is added as a test failure,
 * and the caller still gets a result. The fixtures give each test its own directory and skip tests
 * for programs that were not built.
 */
#include "cli_support.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

#ifndef VELDOM_HAVE_TOOL
// Assumed present unless the build defines it as 0. The value is tested in a plain if, so it must
// always be defined.
#define VELDOM_HAVE_TOOL 1
#endif
#ifndef VELDOM_HAVE_EXAMPLES
#define VELDOM_HAVE_EXAMPLES 1
#endif

namespace clitest {

std::string toolPath()
{
    return std::string(VELDOM_BINARY_DIR) + "/tools/veldom/veldom";
}

std::string examplePath(const std::string &name)
{
    return std::string(VELDOM_BINARY_DIR) + "/examples/" + name;
}

std::string samplePath()
{
    return std::string(VELDOM_SOURCE_DIR) + "/examples/sample.xml";
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string &path, const std::string &data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
    // Buffered data may fail to reach the disk only at this point, so the stream is checked after
    // closing.
    out.close();
    if (!out) {
        ADD_FAILURE() << "cannot write " << path;
    }
}

RunResult run(const std::string &program, const std::vector<std::string> &args, const std::string *stdinData)
{
    RunResult result;
    // mkdtemp replaces the X characters in place, so this must be a writable array.
    char dirTemplate[] = "/tmp/veldom-run-XXXXXX";
    if (!::mkdtemp(dirTemplate)) {
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        return result;
    }
    const std::string dir = dirTemplate;
    const std::string inPath = dir + "/in", outPath = dir + "/out", errPath = dir + "/err";
    if (stdinData) {
        writeFile(inPath, *stdinData);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, stdinData ? inPath.c_str() : "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char *> argv;
    // These pointers lead into program and args, which must stay unchanged until the spawn
    // returns.
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args) {
        argv.push_back(const_cast<char *>(a.c_str()));
    }
    argv.push_back(nullptr);

    pid_t pid;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself and does not report through errno.
    if (rc != 0) {
        ADD_FAILURE() << "cannot run " << program << ": " << std::strerror(rc);
    } else {
        int wstatus = 0;
        // A signal can interrupt the wait; stopping then would leave the child unreaped and its
        // output incomplete.
        while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(wstatus)) {
            result.status = WEXITSTATUS(wstatus);
        } else {
            ADD_FAILURE() << program << " ended by signal " << WTERMSIG(wstatus);
        }
        result.out = readFile(outPath);
        result.err = readFile(errPath);
    }
    std::filesystem::remove_all(dir);
    return result;
}

void CliTest::SetUp()
{
    if (!VELDOM_HAVE_TOOL) {
        // Skipping returns from SetUp with m_dir still empty, which TearDown checks before
        // removing anything.
        GTEST_SKIP() << "this build has no veldom program";
    }
    char dirTemplate[] = "/tmp/veldom-cli-XXXXXX";
    ASSERT_NE(::mkdtemp(dirTemplate), nullptr) << std::strerror(errno);
    m_dir = dirTemplate;
}

void ExampleTest::SetUp()
{
    if (!VELDOM_HAVE_EXAMPLES) {
        GTEST_SKIP() << "this build has no example programs";
    }
    CliTest::SetUp();
}

void CliTest::TearDown()
{
    if (!m_dir.empty()) {
        std::filesystem::remove_all(m_dir);
    }
}

std::string CliTest::file(const std::string &name, const std::string &data) const
{
    std::string p = path(name);
    writeFile(p, data);
    return p;
}

} // namespace clitest
