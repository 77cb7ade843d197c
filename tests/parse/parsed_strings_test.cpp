// Strings a parse makes (text, comments, processing-instruction data, attribute values) live in
// the document's slabs. A string taken from a node is another holder of that storage: it must
// stay intact after the document dies and its slabs are reused by later parses, and neither
// changing the string nor changing the node may write into storage the other still sees. Each
// case runs through every way a parse builds a tree.
#include "drivers_support.h"

#include <veldom/veldom.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using parsetest::ScannerChoice;

// Multi-byte text (its string takes fewer units than bytes), a value repeated on two elements
// (one shared string), values short and long, and a text past the size of a slab record.
std::string sampleDocument(char fill)
{
    const std::string big(5000, fill);
    return "<?xml version='1.0'?><root kind='flag' long='" + std::string(60, fill) +
           "' wide='gr\xc3\xbc\xc3\x9f\x65 \xe6\x97\xa5\xe6\x9c\xac'>"
           "<t>plain " +
           std::string(20, fill) +
           "</t><u>gr\xc3\xbc\xc3\x9f\x65, \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xf0\x9f\x98\x80 " +
           std::string(30, fill) + "</u><big>" + big + "</big><!--a comment \xc3\xbc " + std::string(10, fill) +
           "--><?pi some data " + std::string(10, fill) + "?><![CDATA[raw <cdata> " + std::string(10, fill) +
           "]]><e kind='flag' n='" + std::string(1, fill) + "'/></root>";
}

struct Driver {
    const char *name;
    std::function<bool(VelDomDocument &, const std::string &)> parse;
};

const std::vector<Driver> &drivers()
{
    static const std::vector<Driver> all = {
        {"scanner, from bytes",
         [](VelDomDocument &doc, const std::string &xml) {
             ScannerChoice on(true);
             return bool(doc.setContent(VelByteArray(xml.data(), std::int64_t(xml.size()))));
         }},
        {"Expat callbacks, from bytes",
         [](VelDomDocument &doc, const std::string &xml) {
             ScannerChoice off(false);
             return bool(doc.setContent(VelByteArray(xml.data(), std::int64_t(xml.size()))));
         }},
        {"Expat callbacks, from a string",
         [](VelDomDocument &doc, const std::string &xml) {
             return bool(doc.setContent(VelString::fromUtf8(xml), VelDomDocument::ParseOptions()));
         }},
        {"pull tokenizer",
         [](VelDomDocument &doc, const std::string &xml) {
             VelXmlStreamReader reader(VelByteArray(xml.data(), std::int64_t(xml.size())));
             return bool(doc.setContent(&reader, VelDomDocument::ParseOptions()));
         }},
    };
    return all;
}

// Every string a parse made for the nodes, in document order, with the node it came from.
struct Taken {
    VelDomNode node;
    VelString value;
};

std::vector<Taken> takeStrings(const VelDomDocument &doc)
{
    std::vector<Taken> taken;
    std::vector<VelDomNode> pending{doc.documentElement()};
    while (!pending.empty()) {
        const VelDomNode n = pending.back();
        pending.pop_back();
        const VelDomNamedNodeMap attrs = n.attributes();
        for (int i = 0; i < attrs.length(); ++i)
            taken.push_back({attrs.item(i), attrs.item(i).nodeValue()});
        if (!n.isElement())
            taken.push_back({n, n.nodeValue()});
        for (VelDomNode c = n.lastChild(); !c.isNull(); c = c.previousSibling())
            pending.push_back(c);
    }
    return taken;
}

std::vector<std::string> utf8Of(const std::vector<Taken> &taken)
{
    std::vector<std::string> out;
    for (const Taken &t : taken)
        out.push_back(t.value.toStdString());
    return out;
}

// Parses that take the slabs a dead document gave back, and write other text over them.
void churn(const Driver &driver)
{
    for (int i = 0; i < 8; ++i) {
        VelDomDocument other;
        ASSERT_TRUE(driver.parse(other, sampleDocument(char('a' + i))));
    }
}

TEST(ParsedStrings, TheSampleIsTakenByTheScanner)
{
    // Else the first driver would be Expat's path a second time.
    EXPECT_TRUE(parsetest::scannerTakes(sampleDocument('x'), false));
}

TEST(ParsedStrings, StringsKeptPastTheirDocumentStayIntact)
{
    for (const Driver &driver : drivers()) {
        SCOPED_TRACE(driver.name);
        std::vector<VelString> kept;
        std::vector<std::string> expected;
        VelDomAttr keptAttribute;
        {
            VelDomDocument doc;
            ASSERT_TRUE(driver.parse(doc, sampleDocument('x')));
            const std::vector<Taken> taken = takeStrings(doc);
            ASSERT_EQ(taken.size(), 11u);
            for (const Taken &t : taken)
                kept.push_back(t.value);
            expected = utf8Of(taken);
            keptAttribute = doc.documentElement().attributeNode("wide");
        }
        churn(driver);
        for (std::size_t i = 0; i < kept.size(); ++i)
            EXPECT_EQ(kept[i].toStdString(), expected[i]) << "string " << i;
        EXPECT_TRUE(keptAttribute.ownerElement().isNull());
        EXPECT_EQ(keptAttribute.value().toStdString(), "gr\xc3\xbc\xc3\x9f\x65 \xe6\x97\xa5\xe6\x9c\xac");
    }
}

// Kept strings released over many parses, in an order unlike the one they were made in: each
// parse's strings stay intact while later parses reuse what earlier ones gave back.
TEST(ParsedStrings, StringsOfManyParsesReleasedOutOfOrder)
{
    for (const Driver &driver : drivers()) {
        SCOPED_TRACE(driver.name);
        struct Round {
            std::vector<VelString> strings;
            std::vector<std::string> expected;
        };
        std::vector<Round> rounds;
        for (int r = 0; r < 40; ++r) {
            VelDomDocument doc;
            ASSERT_TRUE(driver.parse(doc, sampleDocument(char('A' + r % 26))));
            const std::vector<Taken> taken = takeStrings(doc);
            Round round;
            for (std::size_t i = 0; i < taken.size(); i += std::size_t(1 + r % 3))
                round.strings.push_back(taken[i].value);
            for (const VelString &s : round.strings)
                round.expected.push_back(s.toStdString());
            rounds.push_back(std::move(round));
            if (r % 4 == 3) // drop an older round, not the newest
                rounds.erase(rounds.begin() + std::ptrdiff_t(rounds.size() / 2));
            for (const Round &kept : rounds)
                for (std::size_t i = 0; i < kept.strings.size(); ++i)
                    ASSERT_EQ(kept.strings[i].toStdString(), kept.expected[i]) << "round " << r;
        }
    }
}

// A change to a string taken from a node, made while the node still holds it and again once the
// string is the last holder: the result is what the same change gives on a string of the heap,
// and the node (or the other kept copy) still reads the original.
TEST(ParsedStrings, ChangingAKeptStringNeverWritesIntoTheParsedCopy)
{
    const std::vector<std::pair<const char *, std::function<void(VelString &)>>> changes = {
        {"append a unit", [](VelString &s) { s.append(u'!'); }},
        {"append many", [](VelString &s) { s.append(VelString(4000, u'z')); }},
        {"append UTF-8", [](VelString &s) { s.append("tail"); }},
        {"append Latin-1", [](VelString &s) { s.append(VelLatin1StringView("l1")); }},
        {"prepend", [](VelString &s) { s.prepend(VelString("head ")); }},
        {"insert", [](VelString &s) { s.insert(2, u'#'); }},
        {"remove a run", [](VelString &s) { s.remove(1, 2); }},
        {"remove a unit everywhere", [](VelString &s) { s.remove(u'x'); }},
        {"replace a run, same length", [](VelString &s) { s.replace(0, 1, VelString("Q")); }},
        {"replace a unit", [](VelString &s) { s.replace(u'x', u'y'); }},
        {"replace text", [](VelString &s) { s.replace(VelString("xx"), VelString("-")); }},
        {"truncate", [](VelString &s) { s.truncate(3); }},
        {"chop", [](VelString &s) { s.chop(2); }},
        {"resize longer", [](VelString &s) { s.resize(s.size() + 50); }},
        {"resize shorter", [](VelString &s) { s.resize(2); }},
        {"resize for overwrite",
         [](VelString &s) {
             const std::int64_t n = s.size();
             s.resizeForOverwrite(n + 3);
             s.data()[n] = u'a';
             s.data()[n + 1] = u'b';
             s.data()[n + 2] = u'c';
         }},
        {"write through data()", [](VelString &s) { s.data()[0] = u'W'; }},
        {"reserve, then append", [](VelString &s) { s.reserve(s.size() + 100), s.append(u'r'); }},
        {"squeeze, then append", [](VelString &s) { s.squeeze(), s.append(u's'); }},
    };
    for (const Driver &driver : drivers()) {
        SCOPED_TRACE(driver.name);
        for (const auto &[what, change] : changes) {
            SCOPED_TRACE(what);
            std::vector<VelString> lastHolders, otherHolders;
            std::vector<std::string> expected, expectedChanged;
            {
                VelDomDocument doc;
                ASSERT_TRUE(driver.parse(doc, sampleDocument('x')));
                const std::vector<Taken> taken = takeStrings(doc);
                expected = utf8Of(taken);
                for (std::size_t i = 0; i < taken.size(); ++i) {
                    VelString reference = VelString::fromUtf8(expected[i]);
                    change(reference);
                    expectedChanged.push_back(reference.toStdString());

                    VelString copy = taken[i].value;
                    change(copy);
                    EXPECT_EQ(copy.toStdString(), expectedChanged[i]) << "string " << i;
                    EXPECT_EQ(taken[i].node.nodeValue().toStdString(), expected[i]) << "string " << i;
                    lastHolders.push_back(taken[i].value);
                    otherHolders.push_back(taken[i].value);
                }
            }
            churn(driver);
            for (std::size_t i = 0; i < lastHolders.size(); ++i) {
                // Drop the other copy first: each kept string is now the only holder of its block.
                const std::string before = otherHolders[i].toStdString();
                otherHolders[i] = VelString();
                EXPECT_EQ(before, expected[i]) << "string " << i;
                change(lastHolders[i]);
                EXPECT_EQ(lastHolders[i].toStdString(), expectedChanged[i]) << "string " << i;
            }
        }
    }
}

// Changes made through the nodes: strings taken before, and a value two attributes share,
// still read the original.
TEST(ParsedStrings, ChangingANodeLeavesStringsTakenFromItAlone)
{
    for (const Driver &driver : drivers()) {
        SCOPED_TRACE(driver.name);
        VelDomDocument doc;
        ASSERT_TRUE(driver.parse(doc, sampleDocument('x')));
        const std::vector<Taken> taken = takeStrings(doc);
        const std::vector<std::string> expected = utf8Of(taken);
        std::vector<std::string> changed;
        for (std::size_t i = 0; i < taken.size(); ++i) {
            VelDomNode node = taken[i].node;
            const VelString before = node.nodeValue();
            switch (i % 3) {
            case 0:
                node.setNodeValue(VelString("set"));
                break;
            case 1:
                if (node.isCharacterData()) {
                    VelDomCharacterData data = node.toCharacterData();
                    data.appendData(VelString("+"));
                    data.replaceData(0, 1, VelString("R"));
                    data.insertData(1, VelString("i"));
                    data.deleteData(2, 1);
                } else if (node.isAttr()) {
                    node.toAttr().setValue(before + u'+');
                } else {
                    node.setNodeValue(before + u'+');
                }
                break;
            default:
                if (node.isAttr())
                    node.toAttr().ownerElement().setAttribute(node.nodeName(), before + u'*');
                else
                    node.setNodeValue(before + u'*');
                break;
            }
            changed.push_back(node.nodeValue().toStdString());
            EXPECT_NE(changed.back(), expected[i]) << "string " << i;
            EXPECT_EQ(taken[i].value.toStdString(), expected[i]) << "string " << i;
            EXPECT_EQ(before.toStdString(), expected[i]) << "string " << i;
        }
        for (std::size_t i = 0; i < taken.size(); ++i)
            EXPECT_EQ(taken[i].node.nodeValue().toStdString(), changed[i]) << "string " << i;

        // Two attributes with one value share its string: a change to one is not seen by the other.
        VelDomDocument fresh;
        ASSERT_TRUE(driver.parse(fresh, sampleDocument('x')));
        VelDomAttr first = fresh.documentElement().attributeNode("kind");
        VelDomAttr second = fresh.documentElement().firstChildElement("e").attributeNode("kind");
        first.setValue(first.value().append(u'1'));
        EXPECT_EQ(first.value(), "flag1");
        EXPECT_EQ(second.value(), "flag");
    }
}

// Texts and values decoded without the decoder up to 32 bytes when they are ASCII: at each
// length around the edges, all ASCII (its last byte the highest ASCII one) or with a two-byte
// character first, last or in the middle, each reads back as the bytes say.
TEST(ParsedStrings, ShortTextsAndValuesAtEachLengthEdgeReadBack)
{
    std::vector<std::string> samples;
    for (const std::size_t n : {15, 16, 17, 31, 32, 33}) {
        std::string ascii;
        for (std::size_t i = 0; i < n; ++i)
            ascii += char('a' + int(i % 26));
        samples.push_back(ascii.substr(0, n - 1) + "\x7f");
        for (const std::size_t at : {std::size_t(0), n / 2, n - 2})
            samples.push_back(std::string(ascii).replace(at, 2, "\xc3\xa9"));
    }
    for (const std::string &sample : samples) {
        const std::string xml = "<r v='" + sample + "'>" + sample + "</r>";
        SCOPED_TRACE(xml);
        ASSERT_TRUE(parsetest::scannerTakes(xml, false));
        for (const Driver &driver : drivers()) {
            SCOPED_TRACE(driver.name);
            VelDomDocument doc;
            ASSERT_TRUE(driver.parse(doc, xml));
            const VelDomElement r = doc.documentElement();
            EXPECT_EQ(r.attribute("v").toStdString(), sample);
            EXPECT_EQ(r.text().toStdString(), sample);
            EXPECT_EQ(r.text().size(), VelString::fromUtf8(sample).size());
        }
    }
}

#if defined(__SANITIZE_ADDRESS__)
// The storage of a dead parsed string stays poisoned while its slab lives on (here for the node
// kept), so a read through a pointer that outlived the string is reported, as for a record.
TEST(ParsedStringsDeathTest, ADeadStringStaysPoisoned)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Driver &driver : drivers()) {
        SCOPED_TRACE(driver.name);
        EXPECT_DEATH(
            {
                VelDomNode keptNode;
                const char16_t *units = nullptr;
                {
                    VelDomDocument doc;
                    if (!driver.parse(doc, sampleDocument('x')))
                        std::abort();
                    keptNode = doc.documentElement().firstChildElement("t");
                    const VelString text = keptNode.firstChild().nodeValue();
                    units = text.utf16();
                    keptNode.removeChild(keptNode.firstChild()); // the string's last holders go
                }
                volatile char16_t c = units[0];
                (void)c;
            },
            "use-after-poison");
    }
}
#endif

} // namespace
