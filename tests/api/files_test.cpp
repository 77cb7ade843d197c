// Loading and saving by file name: what reaches the disk, and what is left when it fails.
#include <veldom/veldom.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A fresh, empty directory per test.
class FilesTest : public ::testing::Test {
protected:
    // The directory name joins the suite and test names, as in
    // FilesTest.LoadPassesTheParseOptionsOn, so two tests running at once in separate processes
    // never share files.
    void SetUp() override
    {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::path(VELDOM_BINARY_DIR) / "api-test-files" /
              (std::string(info->test_suite_name()) + "." + info->name());
        // Clears what an earlier run left if it ended before TearDown. A directory that does not
        // exist is no error here.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Returns by value, so path(...).c_str() is good only until the end of the full expression
    // that uses it.
    std::string path(const char *name) const { return (dir / name).string(); }

    // Names in the directory, sorted: shows any partial or temporary file left behind.
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        // Directory iteration has no specified order. Sorting is what lets tests compare the
        // result with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir;
};

// A file that cannot be opened reads as an empty string and raises no failure here, so a missing
// file shows up only in the caller's comparison.
std::string readBytes(const std::string &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A failed ASSERT returns from this helper alone. The test that called it goes on, though it is
// already marked as failed.
void writeBytes(const std::string &file, const std::string &bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good());
}

VelString vs(const std::string &s)
{
    return VelString::fromUtf8(s);
}

// Uses EXPECT because ASSERT needs a function that returns void. After a failed parse the document
// is returned all the same.
VelDomDocument parsed(const char *text)
{
    VelDomDocument doc;
    EXPECT_TRUE(doc.setContent(text));
    return doc;
}

} // namespace

TEST_F(FilesTest, LoadsAFileInTheEncodingItDeclaresOrCarries)
{
    // The UTF-16 text holds NUL bytes, so its length is given: 2 bytes of byte order mark plus 14
    // characters of 2 bytes each make 30. Without it the string would end at the first NUL.
    struct Case {
        const char *label;
        std::string bytes;
    } cases[] = {
        {"utf-8", "<?xml version='1.0'?><r a='\xC3\xA9'>\xE2\x82\xAC</r>"},
        {"latin-1", "<?xml version='1.0' encoding='ISO-8859-1'?><r a='\xE9'>\xA4</r>"},
        {"utf-16le bom", std::string("\xFF\xFE<\0r\0 \0a\0=\0'\0\xE9\0'\0>\0\xAC\x20<\0/\0r\0>\0", 30)},
    };
    // Byte A4 in ISO-8859-1 is U+00A4, the currency sign, which is C2 A4 in UTF-8. The other two
    // rows hold the euro sign, so the texts differ while the attribute is the same in all three.
    const char *expectedText[] = {"\xE2\x82\xAC", "\xC2\xA4", "\xE2\x82\xAC"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].label);
        writeBytes(path("in.xml"), cases[i].bytes);
        VelDomDocument doc;
        const auto outcome = doc.setContentFromFile(vs(path("in.xml")));
        ASSERT_TRUE(outcome) << outcome.message;
        EXPECT_EQ(doc.documentElement().attribute("a"), "\xC3\xA9");
        EXPECT_EQ(doc.documentElement().text(), expectedText[i]);
    }
}

TEST_F(FilesTest, LoadPassesTheParseOptionsOn)
{
    // The line break and two spaces before p:c are the point of this input. By default that
    // spacing-only text is dropped and the first child is the element; with KeepSpacingOnlyText
    // the first child is the text.
    writeBytes(path("ns.xml"), "<p:r xmlns:p='urn:p'>\n  <p:c/>\n</p:r>");
    VelDomDocument plain, aware;
    ASSERT_TRUE(plain.setContentFromFile(vs(path("ns.xml"))));
    ASSERT_TRUE(aware.setContentFromFile(vs(path("ns.xml")), VelDomDocument::ParseOption::ProcessNamespaces |
                                                                 VelDomDocument::ParseOption::KeepSpacingOnlyText));
    EXPECT_TRUE(plain.documentElement().namespaceURI().isNull());
    EXPECT_EQ(aware.documentElement().namespaceURI(), "urn:p");
    EXPECT_TRUE(plain.documentElement().firstChild().isElement());
    EXPECT_TRUE(aware.documentElement().firstChild().isText());
}

// A file that cannot be opened: the system's reason, and the document as it was.
TEST_F(FilesTest, LoadFailureToOpenLeavesTheDocumentAlone)
{
    // On Linux a directory can be opened for reading and only the read gives EISDIR, so this row
    // reaches past a plain failure to open.
    fs::create_directories(dir / "subdir");
    struct Case {
        const char *label;
        std::string name;
        const char *reason;
    } cases[] = {
        {"missing file", path("missing.xml"), std::strerror(ENOENT)},
        {"missing directory", path("nowhere/in.xml"), std::strerror(ENOENT)},
        {"a directory", path("subdir"), std::strerror(EISDIR)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        VelDomDocument doc = parsed("<kept><x/></kept>");
        // The serialized text stands for the whole tree: comparing it after the failed load shows
        // a change anywhere, not just in the root.
        const VelString before = doc.toString();
        const auto outcome = doc.setContentFromFile(vs(c.name));
        EXPECT_FALSE(outcome);
        EXPECT_NE(outcome.message.toStdString().find(c.reason), std::string::npos) << outcome.message;
        EXPECT_NE(outcome.message.toStdString().find(c.name), std::string::npos) << outcome.message;
        EXPECT_EQ(doc.toString(), before);
        EXPECT_EQ(doc.documentElement().tagName(), "kept");
    }
    // The same handle goes through two failed loads and then a good one, so a failure must neither
    // create a document nor make the handle unusable.
    VelDomDocument empty;
    EXPECT_FALSE(empty.setContentFromFile(VelString()));
    EXPECT_FALSE(empty.setContentFromFile(vs(path("missing.xml"))));
    EXPECT_TRUE(empty.isNull()); // a null handle stays null

    writeBytes(path("ok.xml"), "<r/>");
    EXPECT_TRUE(empty.setContentFromFile(vs(path("ok.xml"))));
    EXPECT_EQ(empty.documentElement().tagName(), "r");
}

TEST_F(FilesTest, LoadOfANotWellFormedFileReportsWhereItFailed)
{
    // The end tag that does not match stands on the second line, and lines count from 1, hence 2.
    // The column is only required to be positive, which leaves the parser free in where it points
    // within the line.
    writeBytes(path("bad.xml"), "<r>\n  <a></b>\n</r>");
    VelDomDocument doc;
    const auto outcome = doc.setContentFromFile(vs(path("bad.xml")));
    EXPECT_FALSE(outcome);
    EXPECT_FALSE(outcome.message.isEmpty());
    EXPECT_EQ(outcome.line, 2);
    EXPECT_GT(outcome.column, 0);

    // A file without a root element is not well-formed, so zero bytes count as a failure and not
    // as an empty document.
    writeBytes(path("empty.xml"), "");
    EXPECT_FALSE(doc.setContentFromFile(vs(path("empty.xml"))));
}

TEST_F(FilesTest, SaveRoundTripsAndReplacesTheOldFile)
{
    const VelDomDocument doc = parsed("<catalog><book id='1'>A &amp; B</book><book id='2'/></catalog>");
    // The old text is long on purpose. If the save wrote over it without cutting the file, the
    // tail would remain and the byte comparison below would fail.
    writeBytes(path("out.xml"), "old contents that are much longer than the new document will be, surely");
    ::chmod(path("out.xml").c_str(), 0640);

    // A marker value: had the message started out empty, a save that cleared it on success could
    // not be told from one that left it alone.
    VelString message("untouched");
    ASSERT_TRUE(doc.saveToFile(vs(path("out.xml")), 2, &message)) << message;
    EXPECT_EQ(message, "untouched"); // success leaves the message alone
    // The file must hold exactly what toByteArray gives for the same indent, so the two ways of
    // serializing cannot drift apart.
    EXPECT_EQ(readBytes(path("out.xml")), doc.toByteArray(2).toStdString());
    EXPECT_EQ(entries(), std::vector<std::string>{"out.xml"});
    struct stat st;
    ASSERT_EQ(::stat(path("out.xml").c_str(), &st), 0);
    // 0640 differs both from the 0600 mkstemp gives and from the 0644 of a plain create under the
    // usual umask of 022, so a match means the old mode was carried over.
    EXPECT_EQ(st.st_mode & 0777, 0640u); // the replaced file keeps its permissions

    VelDomDocument back;
    ASSERT_TRUE(back.setContentFromFile(vs(path("out.xml"))));
    EXPECT_EQ(back.toString(4), doc.toString(4));

    // The default indent is 4; a new file is made where none was.
    ASSERT_TRUE(doc.saveToFile(vs(path("new.xml"))));
    EXPECT_EQ(readBytes(path("new.xml")), doc.toByteArray(4).toStdString());
    EXPECT_EQ(entries(), (std::vector<std::string>{"new.xml", "out.xml"}));
}

TEST_F(FilesTest, SaveWritesTheEncodingTheDeclarationNames)
{
    // The text is always handed to the parser as UTF-8, whatever the declaration says. In the last
    // row the bytes C3 A9 are read as one character and saved as the single byte E9. Had the
    // parser followed the declaration, they would be two characters and come out as C3 A9 again.
    struct Case {
        const char *declaration;
        std::string expected;
    } cases[] = {
        {"", "<r a=\"\xC3\xA9\">\xC3\xA9</r>\n"},
        {"<?xml version='1.0'?>", "<?xml version='1.0'?>\n<r a=\"\xC3\xA9\">\xC3\xA9</r>\n"},
        {"<?xml version='1.0' encoding='ISO-8859-1'?>",
         "<?xml version='1.0' encoding='ISO-8859-1'?>\n<r a=\"\xE9\">\xE9</r>\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.declaration);
        const VelDomDocument doc = parsed((std::string(c.declaration) + "<r a='\xC3\xA9'>\xC3\xA9</r>").c_str());
        ASSERT_TRUE(doc.saveToFile(vs(path("enc.xml")), 0));
        EXPECT_EQ(readBytes(path("enc.xml")), c.expected);
    }

    // UTF-16 reads back to the same tree.
    const VelDomDocument wide = parsed("<?xml version='1.0' encoding='UTF-16'?><r a='\xC3\xA9'>\xE2\x82\xAC</r>");
    ASSERT_TRUE(wide.saveToFile(vs(path("wide.xml"))));
    const std::string bytes = readBytes(path("wide.xml"));
    // The euro sign's UTF-8 bytes must be absent. Otherwise a file wrongly written as UTF-8 could
    // still read back to the right text.
    EXPECT_EQ(bytes.find("\xE2\x82\xAC"), std::string::npos);
    VelDomDocument back;
    ASSERT_TRUE(back.setContentFromFile(vs(path("wide.xml"))));
    EXPECT_EQ(back.documentElement().text(), "\xE2\x82\xAC");
    EXPECT_EQ(back.documentElement().attribute("a"), "\xC3\xA9");
}

// Every failure: false, a message, nothing new in the directory and the old file unchanged.
TEST_F(FilesTest, SaveFailuresLeaveNoFileAndTheOldOneIntact)
{
    writeBytes(path("keep.xml"), "<old/>");
    const VelDomDocument good = parsed("<new/>");
    // An unknown encoding name does not stop parsing from a string. It matters only when the
    // document has to be turned into bytes, so this failure belongs to the save.
    const VelDomDocument unknownEncoding = parsed("<?xml version='1.0' encoding='x-no-such-encoding'?><new/>");
    fs::create_directories(dir / "subdir");
    // Opening a pipe for writing blocks until a reader comes, and there is none here. The save has
    // to notice the file type first or the test would hang.
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    struct Case {
        const char *label;
        // Null stands for a null document; the loop then saves through a default-made handle.
        const VelDomDocument *doc;
        std::string target;
        std::string reason;
    } cases[] = {
        {"missing directory", &good, path("nowhere/out.xml"), std::strerror(ENOENT)},
        {"a directory as target", &good, path("subdir"), "not a regular file"},
        {"a pipe as target", &good, path("pipe"), "not a regular file"}, // never swapped for a file
        {"unknown declared encoding", &unknownEncoding, path("keep.xml"), "x-no-such-encoding"},
        {"null document", nullptr, path("keep.xml"), "null"},
        {"empty name", &good, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const VelDomDocument doc = c.doc ? *c.doc : VelDomDocument();
        VelString message;
        EXPECT_FALSE(doc.saveToFile(vs(c.target), 4, &message));
        EXPECT_FALSE(message.isEmpty());
        EXPECT_NE(message.toStdString().find(c.reason), std::string::npos) << message;
        EXPECT_FALSE(doc.saveToFile(vs(c.target))); // no message pointer: still just false
        // The whole listing is compared after both saves of each row, so a leftover is blamed on
        // the row that made it.
        EXPECT_EQ(entries(), (std::vector<std::string>{"keep.xml", "pipe", "subdir"}));
        // A temporary file could also end up inside the directory that was given as the target.
        EXPECT_TRUE(fs::is_empty(dir / "subdir"));
        EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
        EXPECT_EQ(readBytes(path("keep.xml")), "<old/>");
    }
}

// A write that fails part way (the file size limit, which holds even for root): the old file
// stays whole and the partial temporary file is removed.
TEST_F(FilesTest, SaveThatRunsOutOfSpaceLeavesTheOldFileWhole)
{
    const std::string old = "<old>" + std::string(1000, 'o') + "</old>";
    writeBytes(path("big.xml"), old);
    VelDomDocument doc = parsed("<big/>");
    // Even unindented, an item takes at least 13 bytes, as in <item n="0"/>, so 2000 of them pass
    // 26000 bytes, well over the limit of 16384.
    for (int i = 0; i < 2000; ++i)
        doc.documentElement().appendChild(doc.createElement("item")).toElement().setAttribute("n", i);
    // If the document fitted under the limit, the save would succeed and the test would prove
    // nothing.
    ASSERT_GT(doc.toByteArray(4).size(), 16 * 1024);

    // The limit applies to a whole process, and a lowered hard limit cannot be raised again
    // without privilege. A child takes it, so the parent can still save at the end.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN); // so the write fails with EFBIG instead of ending the process
        const rlimit limit{16 * 1024, 16 * 1024};
        // The child leaves through _exit on every path, so it neither runs the parent's exit
        // handlers nor flushes copied output buffers, and it never returns into the test runner.
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(10);
        VelString message;
        if (doc.saveToFile(vs(path("big.xml")), 4, &message))
            ::_exit(11);
        ::_exit(message.toStdString().find(std::strerror(EFBIG)) != std::string::npos ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit status has meaning only after a normal exit, so a child ended by a signal is
    // reported here first.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no limit, 11: reported success, 12: message without the reason";
    EXPECT_EQ(readBytes(path("big.xml")), old);
    EXPECT_EQ(entries(), std::vector<std::string>{"big.xml"});

    // Without the limit the same save goes through.
    ASSERT_TRUE(doc.saveToFile(vs(path("big.xml"))));
    EXPECT_EQ(readBytes(path("big.xml")), doc.toByteArray(4).toStdString());
}

// A name as long as the file system allows still saves: the temporary file takes a shorter one.
TEST_F(FilesTest, SaveUnderTheLongestNameTheFileSystemAllows)
{
    // 250 + 4 = 254 bytes, against the usual limit of 255 for one name. A temporary name made by
    // adding two or more characters to it would be refused.
    const std::string longName = std::string(250, 'n') + ".xml";
    ASSERT_TRUE(parsed("<r/>").saveToFile(vs(path(longName.c_str())), 0));
    EXPECT_EQ(readBytes(path(longName.c_str())), "<r/>\n");
    EXPECT_EQ(entries(), std::vector<std::string>{longName});
}

TEST_F(FilesTest, SaveThroughASymbolicLinkReplacesTheFileItNames)
{
    writeBytes(path("real.xml"), "<old/>");
    // The link's target is relative and is resolved from the directory holding the link, not from
    // the working directory, so the save has to do the same.
    fs::create_symlink("real.xml", dir / "link.xml");
    ASSERT_TRUE(parsed("<new/>").saveToFile(vs(path("link.xml")), 0));
    // Renaming a temporary file onto the link's own path would turn the link into a regular file
    // and leave real.xml with its old contents.
    EXPECT_TRUE(fs::is_symlink(dir / "link.xml"));
    EXPECT_EQ(readBytes(path("real.xml")), "<new/>\n");
    EXPECT_EQ(entries(), (std::vector<std::string>{"link.xml", "real.xml"}));
}
