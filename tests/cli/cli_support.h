// Running the built programs from the tests: arguments, standard input, captured output.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace clitest {

struct RunResult {
    int status = -1; // exit status; -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Paths of the built programs and of the bundled sample.
std::string toolPath();
std::string examplePath(const std::string &name);
std::string samplePath();

// Runs program with args; stdinData, when given, is its standard input (else /dev/null).
RunResult run(const std::string &program, const std::vector<std::string> &args, const std::string *stdinData = nullptr);
inline RunResult veldom(const std::vector<std::string> &args)
{
    return run(toolPath(), args);
}
inline RunResult veldomWithInput(const std::vector<std::string> &args, const std::string &input)
{
    return run(toolPath(), args, &input);
}

std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &data);

// A fixture with a private temporary directory, removed afterwards. Skips its tests when this
// build has no veldom program (or, for ExampleTest, no example programs).
class CliTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string path(const std::string &name) const { return m_dir + "/" + name; }
    // Writes data to a file in the temporary directory and returns its path.
    std::string file(const std::string &name, const std::string &data) const;

private:
    std::string m_dir;
};

class ExampleTest : public CliTest {
protected:
    void SetUp() override;
};

} // namespace clitest
