// The tokenizer never loads anything from outside the document and bounds entity expansion.
#include "reader_support.h"
#include "support/inotify_events.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace readertest;
using R = VelXmlStreamReader;

namespace {

// A temporary folder whose files report every open and read through inotify. It holds a
// secret, an external subset, a parameter entity and a FIFO (opening that would block).
class WatchedFolder {
public:
    WatchedFolder()
    {
        // mkdtemp writes the final name over the X's, so the template has to be a writable array.
        // On failure m_dir stays empty and m_fd stays -1, and ready() is then false.
        char tmpl[] = "/tmp/veldom-reader-XXXXXX";
        const char *made = mkdtemp(tmpl);
        if (!made)
            return;
        m_dir = made;
        for (const char *name : {"secret.txt", "subset.dtd", "param.ent"}) {
            // The unnamed stream closes at the end of this statement, before the watch exists.
            // Only subset.dtd declares the entity leak, so a reader that loaded it would turn
            // &leak; into LEAKED.
            std::ofstream(m_dir + "/" + name)
                << (std::string(name) == "subset.dtd" ? "<!ENTITY leak 'LEAKED'>" : "LEAKED");
        }
        mkfifo((m_dir + "/pipe").c_str(), 0600);
        m_fd = inotify_init1(IN_NONBLOCK);
        // Added after the files and the FIFO are made, so that opening them for writing above does
        // not count as an event.
        if (m_fd >= 0)
            inotify_add_watch(m_fd, m_dir.c_str(), IN_OPEN | IN_ACCESS);
    }
    ~WatchedFolder()
    {
        if (m_fd >= 0)
            close(m_fd);
        // rmdir removes only an empty folder, so this list has to name everything the constructor
        // creates.
        for (const char *name : {"secret.txt", "subset.dtd", "param.ent", "pipe"})
            unlink((m_dir + "/" + name).c_str());
        if (!m_dir.empty())
            rmdir(m_dir.c_str());
    }
    bool ready() const { return m_fd >= 0 && !m_dir.empty(); }
    const std::string &dir() const { return m_dir; }

    // Events since the last call.
    int drain() { return testsupport::drainInotifyEvents(m_fd); }

private:
    std::string m_dir;
    int m_fd = -1;
};

TEST(ReaderSecurity, ExternalEntitiesAndSubsetsAreNeverOpened)
{
    WatchedFolder folder;
    ASSERT_TRUE(folder.ready());
    const std::string d = folder.dir();
    const std::string docs[] = {
        "<!DOCTYPE r [<!ENTITY x SYSTEM 'file://" + d + "/secret.txt'>]><r>&x;</r>",
        "<!DOCTYPE r [<!ENTITY x SYSTEM '" + d + "/secret.txt'>]><r>&x;</r>",
        "<!DOCTYPE r [<!ENTITY x PUBLIC 'pub' '" + d + "/pipe'>]><r>&x;</r>",
        "<!DOCTYPE r SYSTEM '" + d + "/subset.dtd'><r>&leak;</r>",
        "<!DOCTYPE r SYSTEM 'file://" + d + "/subset.dtd' [<!ENTITY y 'ok'>]><r>&y;</r>",
        "<!DOCTYPE r [<!ENTITY % p SYSTEM '" + d + "/param.ent'> %p;]><r>&leak;</r>",
        "<!DOCTYPE r [<!ENTITY % p SYSTEM '" + d + "/pipe'> %p;]><r/>",
    };
    for (const std::string &doc : docs) {
        SCOPED_TRACE(doc);
        for (bool ns : {false, true}) {
            const std::vector<std::string> got = tokens(doc, ns);
            ASSERT_FALSE(got.empty());
            // rfind with start 0 matches only at the front, so this demands that the last token is
            // EndDocument: the reference is passed over without an error.
            EXPECT_EQ(got.back().rfind("ED", 0), 0u) << got.back();
            for (const std::string &t : got)
                EXPECT_EQ(t.find("LEAKED"), std::string::npos) << t;
        }
    }
    // Index 3 follows StartDocument, DTD and StartElement. The document is one line, and only the
    // four characters of </r> come after the reference, hence size minus 4.
    EXPECT_EQ(tokens(docs[0])[3], "ER x @1:" + std::to_string(docs[0].size() - 4));
    EXPECT_EQ(folder.drain(), 0) << "a file of the folder was opened";
    // The watch does see an open: the check above can fail.
    std::ifstream(d + "/secret.txt").get();
    EXPECT_GT(folder.drain(), 0);
}

// Each level refers to the one below ten times, so lol9 stands for 10^9 copies of lol, or 3 * 10^9
// characters, from a document of less than 1 KB.
std::string billionLaughs()
{
    std::string doc = "<?xml version='1.0'?>\n<!DOCTYPE lolz [\n <!ENTITY lol 'lol'>\n";
    for (int i = 1; i <= 9; ++i) {
        doc += " <!ENTITY lol" + std::to_string(i) + " '";
        const std::string prev = i == 1 ? "lol" : "lol" + std::to_string(i - 1);
        for (int k = 0; k < 10; ++k)
            doc += "&" + prev + ";";
        doc += "'>\n";
    }
    return doc + "]>\n<lolz>&lol9;</lolz>\n";
}

// No nesting here: 20000 references to a text of 20000 characters give 400 million characters from
// about 80 KB, so a limit on depth alone would not stop it.
std::string quadraticBlowup()
{
    std::string doc = "<!DOCTYPE r [<!ENTITY a '" + std::string(20000, 'a') + "'>]><r>";
    for (int i = 0; i < 20000; ++i)
        doc += "&a;";
    return doc + "</r>";
}

TEST(ReaderSecurity, EntityAmplificationIsRefused)
{
    for (const std::string &doc : {billionLaughs(), quadraticBlowup()}) {
        R r(VelByteArray(doc.data(), std::int64_t(doc.size())));
        std::int64_t textUnits = 0;
        while (!r.atEnd())
            if (r.readNext() == R::Characters)
                textUnits += r.text().size();
        EXPECT_EQ(r.error(), R::NotWellFormedError);
        // The error code is shared with ordinary syntax errors, so the message has to show that
        // the limit was the cause.
        EXPECT_NE(u8(r.errorString()).find("amplification"), std::string::npos) << u8(r.errorString());
        // The expansion is cut off: nothing of it reaches the application.
        EXPECT_EQ(textUnits, 0);
    }
}

TEST(ReaderSecurity, ModestEntityUseIsFine)
{
    // Each &f; gives 43 characters (21 + 1 + 21), so 2000 of them make 86000 from a document of
    // about 20 KB. Nested use on this scale must stay under the limit.
    std::string doc = "<!DOCTYPE r [<!ENTITY e 'some replacement text'><!ENTITY f '&e; &e;'>]><r>";
    for (int i = 0; i < 2000; ++i)
        doc += "<i>&f;</i>";
    doc += "</r>";
    R r(VelByteArray(doc.data(), std::int64_t(doc.size())));
    std::size_t texts = 0;
    while (!r.atEnd())
        if (r.readNext() == R::Characters) {
            EXPECT_EQ(u8(r.text()), "some replacement text some replacement text");
            ++texts;
        }
    EXPECT_FALSE(r.hasError()) << u8(r.errorString());
    // The <i> tags keep the expansions apart; without them, neighbouring texts would join into
    // fewer tokens.
    EXPECT_EQ(texts, 2000u);
}

} // namespace
