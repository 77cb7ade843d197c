// format -o: the output replaces its file only once all of it is written; what fails leaves the
// old file as it was.
#include "cli_support.h"

#include <algorithm>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace clitest;

namespace {

class ToolOutputFile : public CliTest {
protected:
    // A document whose formatted text is some hundred kilobytes.
    static std::string bigDocument()
    {
        std::string text = "<r>";
        for (int i = 0; i < 4000; ++i)
            text += "<item n=\"" + std::to_string(i) + "\">some text</item>";
        return text + "</r>";
    }

    // Runs veldom under a file-size limit of about `kilobytes`, as a full disk would stop it.
    static RunResult veldomLimited(int kilobytes, const std::vector<std::string> &args)
    {
        std::string command = "ulimit -f " + std::to_string(kilobytes) + " && exec '" + toolPath() + "'";
        for (const std::string &a : args)
            command += " '" + a + "'";
        return run("/bin/sh", {"-c", command});
    }

    // The names in the temporary directory.
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        const std::string dir = path("");
        if (DIR *d = opendir(dir.c_str())) {
            while (dirent *e = readdir(d)) {
                const std::string name = e->d_name;
                if (name != "." && name != "..")
                    names.push_back(name);
            }
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

} // namespace

TEST_F(ToolOutputFile, FailedWriteLeavesTheOldFile)
{
    const std::string input = file("in.xml", bigDocument());
    const std::string old = "<old/>\n";
    const std::string target = file("out.xml", old);
    for (const std::string &output : {target, input}) {
        SCOPED_TRACE(output);
        RunResult r = veldomLimited(16, {"format", input, "-o", output});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
        EXPECT_EQ(readFile(target), old);
        EXPECT_EQ(readFile(input), bigDocument());
        // No temporary file stays behind.
        EXPECT_EQ(entries(), (std::vector<std::string>{"in.xml", "out.xml"}));
    }
    // Without the limit the same command replaces the file, the input included.
    RunResult r = veldom({"format", input, "-o", input});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(input).substr(0, 24), "<r>\n    <item n=\"0\">some");
    EXPECT_EQ(entries(), (std::vector<std::string>{"in.xml", "out.xml"}));
}

TEST_F(ToolOutputFile, KeepsTheModeAndWritesThroughALink)
{
    const std::string input = file("in.xml", "<a><b/></a>");
    const std::string target = file("out.xml", "<old/>");
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(symlink("out.xml", path("link.xml").c_str()), 0);

    RunResult r = veldom({"format", input, "-o", path("link.xml")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(target), "<a>\n    <b/>\n</a>\n");
    struct stat st;
    ASSERT_EQ(lstat(path("link.xml").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A new file gets what the process's mask allows of 0666.
    const mode_t mask = umask(0);
    umask(mask);
    r = veldom({"format", input, "-o", path("new.xml")});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(stat(path("new.xml").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
    EXPECT_EQ(entries(), (std::vector<std::string>{"in.xml", "link.xml", "new.xml", "out.xml"}));
}
