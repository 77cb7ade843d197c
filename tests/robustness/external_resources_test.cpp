// Documents that name external entities, external parameter entities and external DTD subsets,
// loaded through every form of setContent: nothing outside the document is ever opened. A
// watched folder reports every open and read of its files through inotify.
#include "robustness_support.h"
#include "support/inotify_events.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using ParseOption = VelDomDocument::ParseOption;
using ParseOptions = VelDomDocument::ParseOptions;

const char *const watchedFiles[] = {"secret.txt", "subset.dtd", "param.ent", "pipe"};

// Holds a secret, an external subset, a parameter entity and a FIFO (an open of that would
// block), and counts the opens and reads of any of them.
class WatchedFolder {
public:
    WatchedFolder()
    {
        if (m_dir.path().empty())
            return;
        std::ofstream(m_dir.file("secret.txt")) << "LEAKED";
        std::ofstream(m_dir.file("subset.dtd")) << "<!ENTITY leak 'LEAKED'><!ATTLIST r leaked CDATA 'LEAKED'>";
        std::ofstream(m_dir.file("param.ent")) << "<!ENTITY leak 'LEAKED'>";
        mkfifo(m_dir.file("pipe").c_str(), 0600);
        m_fd = inotify_init1(IN_NONBLOCK);
        if (m_fd >= 0)
            inotify_add_watch(m_fd, m_dir.path().c_str(), IN_OPEN | IN_ACCESS);
    }
    ~WatchedFolder()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool ready() const { return m_fd >= 0; }
    const std::string &path() const { return m_dir.path(); }

    // Events since the last call.
    int drain() { return testsupport::drainInotifyEvents(m_fd); }

private:
    robust::TempDir m_dir;
    int m_fd = -1;
};

struct Hostile {
    const char *name;
    std::string text;
    bool wellFormed = true; // an external entity in an attribute value is an error of its own
};

std::vector<Hostile> hostileDocuments(const std::string &d)
{
    return {
        {"external entity by file URL", "<!DOCTYPE r [<!ENTITY x SYSTEM 'file://" + d + "/secret.txt'>]><r>&x;</r>"},
        {"external entity by path", "<!DOCTYPE r [<!ENTITY x SYSTEM '" + d + "/secret.txt'>]><r>&x;</r>"},
        {"external entity with a public identifier",
         "<!DOCTYPE r [<!ENTITY x PUBLIC '-//Vel//Pipe//EN' '" + d + "/pipe'>]><r>&x;</r>"},
        {"external entity used in an attribute", "<!DOCTYPE r [<!ENTITY x SYSTEM '" + d + "/secret.txt'>]><r a='&x;'/>",
         false},
        {"external entity by a relative path",
         "<!DOCTYPE r [<!ENTITY x SYSTEM '../" + d.substr(d.rfind('/') + 1) + "/secret.txt'>]><r>&x;</r>"},
        {"external entity nested in an internal one",
         "<!DOCTYPE r [<!ENTITY x SYSTEM '" + d + "/secret.txt'><!ENTITY y 'before &x; after'>]><r>&y;</r>"},
        {"unparsed entity", "<!DOCTYPE r [<!NOTATION n SYSTEM 'viewer'><!ENTITY x SYSTEM '" + d +
                                "/secret.txt' NDATA n><!ATTLIST r e ENTITY #IMPLIED>]><r e='x'/>"},
        {"external subset", "<!DOCTYPE r SYSTEM '" + d + "/subset.dtd'><r>&leak;</r>"},
        {"external subset by file URL with an internal one",
         "<!DOCTYPE r SYSTEM 'file://" + d + "/subset.dtd' [<!ENTITY y 'ok'>]><r>&y;</r>"},
        {"external subset with a public identifier",
         "<!DOCTYPE r PUBLIC '-//Vel//Subset//EN' '" + d + "/subset.dtd'><r/>"},
        {"external subset that is a FIFO", "<!DOCTYPE r SYSTEM '" + d + "/pipe'><r/>"},
        {"external parameter entity", "<!DOCTYPE r [<!ENTITY % p SYSTEM '" + d + "/param.ent'> %p;]><r>&leak;</r>"},
        {"external parameter entity that is a FIFO", "<!DOCTYPE r [<!ENTITY % p SYSTEM '" + d + "/pipe'> %p;]><r/>"},
        {"standalone document with an external subset",
         "<?xml version='1.0' standalone='no'?><!DOCTYPE r SYSTEM '" + d + "/subset.dtd'><r/>"},
    };
}

const ParseOptions optionSets[] = {
    ParseOptions(ParseOption::NoParseOptions),
    ParseOptions(ParseOption::ProcessNamespaces),
    ParseOption::ProcessNamespaces | ParseOption::KeepSpacingOnlyText,
};

enum class Input { Bytes, Text, Device };

VelDomDocument::ParseOutcome load(VelDomDocument &doc, const std::string &text, ParseOptions options, Input input,
                                  const robust::TempDir &elsewhere)
{
    switch (input) {
    case Input::Bytes:
        return robust::parse(doc, text, options);
    case Input::Text:
        return doc.setContent(VelString::fromUtf8(text), options);
    case Input::Device: {
        // The document itself lies in another folder, so that opening it is no event here.
        const std::string path = elsewhere.file("doc.xml");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        VelFile file(VelString::fromUtf8(path));
        if (!file.open(VelIODevice::ReadOnly))
            return {VelString("could not open the document"), 0, 0};
        return doc.setContent(&file, options);
    }
    }
    return {};
}

} // namespace

TEST(ExternalResources, NeverOpenedByAnyFormOfSetContent)
{
    WatchedFolder folder;
    ASSERT_TRUE(folder.ready());
    const robust::TempDir elsewhere;
    ASSERT_FALSE(elsewhere.path().empty());
    for (const Hostile &hostile : hostileDocuments(folder.path())) {
        for (const Input input : {Input::Bytes, Input::Text, Input::Device}) {
            for (const ParseOptions options : optionSets) {
                SCOPED_TRACE(std::string(hostile.name) + ", input " + std::to_string(int(input)) + ", options " +
                             std::to_string(options.toInt()));
                VelDomDocument doc;
                const auto outcome = load(doc, hostile.text, options, input, elsewhere);
                EXPECT_FALSE(outcome.message.contains(VelString("could not open"))) << outcome.message;
                if (!outcome) {
                    EXPECT_GE(outcome.line, 1);
                }
                const VelString saved = doc.toString();
                EXPECT_FALSE(saved.contains(VelString("LEAKED"))) << saved;
                // Unexpanded references and unread subsets still leave the document to use.
                EXPECT_EQ(doc.documentElement().isNull(), !hostile.wellFormed) << outcome.message;
                if (!hostile.wellFormed) {
                    EXPECT_FALSE(outcome);
                }
                EXPECT_EQ(folder.drain(), 0) << "a file of the watched folder was opened";
            }
        }
    }
    // The watch does see an open and a read: the checks above can fail.
    std::ifstream(folder.path() + "/secret.txt").get();
    EXPECT_GT(folder.drain(), 0);
}

// The declarations themselves are kept: names and identifiers, not contents.
TEST(ExternalResources, DeclarationsAreKeptWithoutTheirContents)
{
    WatchedFolder folder;
    ASSERT_TRUE(folder.ready());
    const std::string d = folder.path();
    VelDomDocument doc;
    const auto outcome = robust::parse(doc, "<!DOCTYPE r SYSTEM '" + d + "/subset.dtd' [<!ENTITY x SYSTEM '" + d +
                                                "/secret.txt'>]><r/>");
    ASSERT_TRUE(outcome) << outcome.message;
    const VelDomDocumentType type = doc.doctype();
    EXPECT_EQ(type.systemId(), VelString::fromUtf8(d + "/subset.dtd"));
    const VelDomNode entity = type.entities().namedItem("x");
    ASSERT_FALSE(entity.isNull());
    EXPECT_EQ(entity.toEntity().systemId(), VelString::fromUtf8(d + "/secret.txt"));
    EXPECT_FALSE(entity.hasChildNodes());
    // Nothing of the subset arrived: its default attribute is not there.
    EXPECT_FALSE(doc.documentElement().hasAttribute("leaked"));
    EXPECT_EQ(folder.drain(), 0);
}
