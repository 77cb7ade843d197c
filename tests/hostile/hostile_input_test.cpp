// Documents built to cost far more than their size or to be read in the wrong encoding: each gets
// one verdict, whatever the way its bytes come in.
#include "hostile_support.h"

#include <veldom/veldom.h>

#include "core/velxmlstreamreader_p.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace {

using Outcome = VelDomDocument::ParseOutcome;
using Opt = VelDomDocument::ParseOption;
using namespace hostile;

// Gives a path under the build directory and makes the folder on the way. An existing folder is no
// error, so tests may call this in any order. The file itself is not created here.
std::string tempPath(const char *name)
{
    const std::filesystem::path dir = std::filesystem::path(VELDOM_BINARY_DIR) / "hostile-test-files";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

// What one parse answered. The defaulted equality compares message, line and column together, so
// two ways that refuse a document with the same words but at different places still count as
// different. An empty message stands for a parse without error.
struct Verdict {
    std::string message;
    std::int64_t line = 0, column = 0;
    bool operator==(const Verdict &) const = default;
};

// GoogleTest finds this through argument-dependent lookup when a comparison fails, so it has to
// stay in the namespace of Verdict. Without it a failure would print the raw bytes of the object.
std::ostream &operator<<(std::ostream &os, const Verdict &v)
{
    return os << "'" << v.message << "' at " << v.line << ":" << v.column;
}

Verdict verdictOf(const Outcome &o)
{
    return Verdict{o.message.toStdString(), o.line, o.column};
}

// Every way a document's bytes can reach setContent, each with its name.
std::vector<std::pair<std::string, Verdict>> parseEveryWay(const std::string &xml,
                                                           VelDomDocument::ParseOptions options = {})
{
    std::vector<std::pair<std::string, Verdict>> out;
    auto add = [&](const char *way, const Outcome &o) { out.emplace_back(way, verdictOf(o)); };
    {
        VelDomDocument doc;
        add("byte array", doc.setContent(bytesOf(xml), options));
    }
    {
        VelDomDocument doc;
        add("string", doc.setContent(VelString::fromUtf8(xml), options));
    }
    {
        VelDomDocument doc;
        VelBuffer buffer;
        buffer.setData(bytesOf(xml));
        buffer.open(VelIODevice::ReadOnly);
        add("buffer", doc.setContent(&buffer, options));
    }
    {
        // Test programs run at once: one file each.
        const std::string path =
            tempPath((std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".xml").c_str());
        {
            // The inner scope ends the writer's life before the same path is opened again for
            // reading.
            VelFile f{VelString(path.c_str())};
            f.open(VelIODevice::WriteOnly | VelIODevice::Truncate);
            f.write(bytesOf(xml));
        }
        VelFile f{VelString(path.c_str())};
        f.open(VelIODevice::ReadOnly);
        VelDomDocument doc;
        add("file", doc.setContent(&f, options));
    }
    {
        // Seven bytes a read splits tags, references and the declaration across reads, so the
        // parser has to resume in the middle of a token.
        TrickleDevice device(xml, 7);
        VelDomDocument doc;
        add("short reads", doc.setContent(&device, options));
    }
    {
        VelXmlStreamReader reader(bytesOf(xml));
        // A reader passed in from outside carries its own namespace setting. It has to match the
        // options, or this way would be tokenized under other rules than the rest.
        reader.setNamespaceProcessing(options.testFlag(Opt::ProcessNamespaces));
        VelDomDocument doc;
        add("tokenizer", doc.setContent(&reader, options));
    }
    return out;
}

// Runs each document twelve times: six ways in, with and without namespaces. The message is
// checked against the expected text, the position only against the first way (the byte array), so
// callers need not work out where the error falls.
void expectOneVerdict(const std::string &xml, const std::string &expectedMessage)
{
    for (const auto options : {VelDomDocument::ParseOptions(), VelDomDocument::ParseOptions(Opt::ProcessNamespaces)}) {
        const auto verdicts = parseEveryWay(xml, options);
        for (const auto &[way, verdict] : verdicts) {
            EXPECT_EQ(verdict.message, expectedMessage) << way;
            EXPECT_EQ(verdict, verdicts.front().second) << way << " against " << verdicts.front().first;
        }
    }
}

} // namespace

// ---------------------------------------------------------------- attribute defaults

TEST(AttributeDefaults, ManyDefaultsOnManyElementsAreRefused)
{
    // A thousand defaults on each of 2,000 elements ask for two million attributes from about 23
    // KB of input.
    std::string attlist = "<!DOCTYPE r [<!ATTLIST e";
    for (int i = 0; i < 1000; ++i)
        attlist += " a" + std::to_string(i) + " CDATA 'v'";
    const std::string xml = attlist + ">]><r>" + repeat("<e/>", 2000) + "</r>";
    expectOneVerdict(xml, "attribute defaults exceed the amplification limit");

    // The elements before the bound keep every default.
    VelDomDocument doc;
    const Outcome o = doc.setContent(bytesOf(xml));
    EXPECT_EQ(o.line, 1);
    const VelDomElement first = doc.documentElement().firstChildElement("e");
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.attributes().length(), 1000);
    EXPECT_EQ(first.attribute("a999"), "v");
    // A complete tree would count 2,001 elements, the root included. A lower count shows that the
    // parse stopped at the limit instead of reporting it after building everything.
    EXPECT_LT(countElements(doc), 2000);
}

TEST(AttributeDefaults, OneLongDefaultOnManyElementsIsRefused)
{
    // One attribute an element is only 10,000 attributes, but their values add up to a billion
    // characters from about 140 KB. The limit therefore has to weigh the length of the defaults
    // and not just their number.
    const std::string xml =
        "<!DOCTYPE r [<!ATTLIST e a CDATA '" + std::string(100000, 'x') + "'>]><r>" + repeat("<e/>", 10000) + "</r>";
    expectOneVerdict(xml, "attribute defaults exceed the amplification limit");
}

TEST(AttributeDefaults, OrdinaryDefaultsAreKept)
{
    // Defaults worth a few times the document, and a default namespace declaration.
    const std::string xml = "<!DOCTYPE r [<!ATTLIST e kind CDATA 'plain' size CDATA '10' xmlns:p CDATA 'urn:p'>]><r>" +
                            repeat("<e/><e kind='bold'/>", 5000) + "</r>";
    expectOneVerdict(xml, "");
    VelDomDocument doc;
    ASSERT_TRUE(doc.setContent(bytesOf(xml), Opt::ProcessNamespaces).message.isEmpty());
    VelDomElement e = doc.documentElement().firstChildElement("e");
    EXPECT_EQ(e.attribute("kind"), "plain");
    // The value alone cannot tell a default from an attribute written in the tag; specified() is
    // false only for the former.
    EXPECT_FALSE(e.attributeNode("kind").specified());
    EXPECT_EQ(e.nextSiblingElement("e").attribute("kind"), "bold");
    // 5,000 pairs of e make 10,000 elements, and the root is one more.
    EXPECT_EQ(countElements(doc), 10001);
}

// ---------------------------------------------------------------- entity expansion

TEST(EntityExpansion, MarkupFromEntitiesMakesBoundedNodes)
{
    // 10 KB that would expand into a million elements.
    const std::string xml = "<!DOCTYPE r [<!ENTITY e '" + repeat("<a/>", 100) + "'><!ENTITY f '" + repeat("&e;", 100) +
                            "'>]><r>" + repeat("&f;", 100) + "</r>";
    // Keeps the upper bound below meaningful: with fewer than 12,000 bytes it stays under 32768 +
    // 48000 = 80,768 elements, far from the 100 * 100 * 100 = 1,000,000 that full expansion would
    // make.
    ASSERT_LT(xml.size(), 12000u);
    expectOneVerdict(xml, "entity expansion creates too many nodes");
    VelDomDocument doc;
    doc.setContent(bytesOf(xml));
    const int made = countElements(doc);
    EXPECT_GT(made, 10000);                       // the tree parsed so far stays
    EXPECT_LE(made, 32768 + 4 * int(xml.size())); // and stops at the bound
}

TEST(EntityExpansion, ModerateMarkupFromEntitiesIsAccepted)
{
    // Each reference makes an element, its text, a comment and a processing instruction: 20,000
    // nodes over 5,000 references. That is below the 32768 the previous test grants before any
    // share for the document's size.
    const std::string xml =
        "<!DOCTYPE r [<!ENTITY e '<a x=\"1\">t</a><!--c--><?p d?>'>]><r>" + repeat("&e;\n", 5000) + "</r>";
    expectOneVerdict(xml, "");
    VelDomDocument doc;
    ASSERT_TRUE(doc.setContent(bytesOf(xml)).message.isEmpty());
    EXPECT_EQ(countElements(doc), 5001);
}

// The sizes set the verdicts. 16,000 references to 268 characters give 4,288,000 from about 64 KB,
// a factor near 67; 8,000 references to 600 give 4,800,000 from about 33 KB, a factor near 147.
// Changing a count or a length moves the factor, so recompute it.
TEST(EntityExpansion, TheAmplificationVerdictIsTheSameForEveryEntryPoint)
{
    // Text expanded to 67 times the document's size, past the point where the factor is checked,
    // and then to 150 times.
    const std::string accepted =
        "<!DOCTYPE r [<!ENTITY e '" + std::string(268, 'x') + "'>]><r>" + repeat("&e;\n", 16000) + "</r>";
    expectOneVerdict(accepted, "");
    const std::string refused =
        "<!DOCTYPE r [<!ENTITY e '" + std::string(600, 'x') + "'>]><r>" + repeat("&e;\n", 8000) + "</r>";
    expectOneVerdict(refused, "limit on input amplification factor (from DTD and entities) breached");
    // Adjacent references: their texts join into one node.
    const std::string joined =
        "<!DOCTYPE r [<!ENTITY e '" + std::string(268, 'x') + "'>]><r>" + repeat("&e;", 21000) + "</r>";
    // 21,000 * 268 is about 5.6 million characters from 63 KB, a factor near 89, between the
    // accepted and the refused case above.
    expectOneVerdict(joined, "");
}

// ---------------------------------------------------------------- the XML declaration

TEST(XmlDeclaration, AnEncodingDeclaredFarIntoTheDeclarationIsUsed)
{
    // All three lengths stay below the 64 KiB allowed for a declaration. The byte E9 is é in
    // ISO-8859-1 but malformed as UTF-8 here, so the expected text appears only if the declared
    // encoding was really found and used.
    for (const std::size_t spaces : {std::size_t(10), std::size_t(5000), std::size_t(40000)}) {
        const std::string xml =
            "<?xml version=\"1.0\"" + std::string(spaces, ' ') + "encoding=\"ISO-8859-1\"?><r>caf\xE9</r>";
        for (const auto &[way, verdict] : parseEveryWay(xml)) {
            if (way == "string")
                continue; // text is already decoded: its declaration names no bytes
            EXPECT_EQ(verdict.message, "") << way << " " << spaces;
        }
        VelDomDocument doc;
        ASSERT_TRUE(doc.setContent(bytesOf(xml)).message.isEmpty());
        EXPECT_EQ(doc.documentElement().text(), VelString(u"caf\u00e9")) << spaces;

        // One byte a read means the encoding is still unknown after thousands of reads, and
        // nothing may be decoded on a guess before it is.
        TrickleDevice device(xml, 1);
        VelDomDocument trickled;
        ASSERT_TRUE(trickled.setContent(&device).message.isEmpty());
        EXPECT_EQ(trickled.documentElement().text(), VelString(u"caf\u00e9")) << spaces;

        // The same bytes pushed in one at a time instead of pulled from a device. The loop stops
        // at the first text token, or at the end if none comes.
        VelXmlStreamReader reader;
        for (char c : xml)
            reader.addData(VelByteArray(&c, 1));
        while (!reader.atEnd() && reader.readNext() != VelXmlStreamReader::Characters) {
        }
        EXPECT_EQ(reader.text(), VelString(u"caf\u00e9")) << spaces;
    }
}

TEST(XmlDeclaration, UnknownOrEndlessDeclarationsAreRefused)
{
    // At 50,000 characters the declaration still fits in 64 KiB, so it is refused for its name and
    // not its length. The message quotes just the first 40 characters, which keeps it short
    // whatever the input.
    const std::string longName(50000, 'q');
    const std::string unknown = "<?xml version=\"1.0\" encoding=\"" + longName + "\"?><r/>";
    VelDomDocument doc;
    const Outcome o = doc.setContent(bytesOf(unknown));
    EXPECT_EQ(o.message.toStdString(), "unknown encoding '" + std::string(40, 'q') + "...'");

    // A declaration that does not end within 64 KiB is never decoded as something else.
    const std::string endless = "<?xml version=\"1.0\"" + std::string(70000, ' ') + "encoding=\"ISO-8859-1\"?><r/>";
    for (const auto &[way, verdict] : parseEveryWay(endless)) {
        if (way != "string") {
            EXPECT_EQ(verdict.message, "XML declaration too long") << way;
        }
    }
}

// ---------------------------------------------------------------- short reads

TEST(ShortReads, DevicesReadingAFewBytesGiveTheSameTree)
{
    // The comment is longer than the largest step, 4096, so even that device delivers it in many
    // pieces. The repeated declarations of e0 stretch the internal subset by 3,200 bytes; XML lets
    // the first one stand.
    const std::string xml = "<?xml version='1.0'?><!DOCTYPE r [" + repeat("<!ENTITY e0 'x'>", 200) +
                            "<!ENTITY e 'ee'>]><r>" + "<!--" + std::string(100000, 'c') + "-->" +
                            repeat("<a b='1'>&e;t</a>", 500) + "</r>";
    VelDomDocument whole;
    ASSERT_TRUE(whole.setContent(bytesOf(xml)).message.isEmpty());
    const VelString expected = whole.toString();
    for (const std::int64_t step : {1, 7, 4096}) {
        TrickleDevice device(xml, step);
        VelDomDocument doc;
        ASSERT_TRUE(doc.setContent(&device).message.isEmpty()) << step;
        EXPECT_EQ(doc.toString(), expected) << step;
    }
}

TEST(ShortReads, TheReadBufferGrowsWithWhatArrives)
{
    // A small document read a byte at a time once asked for 64 MiB at a time.
    const std::string xml = "<r>" + repeat("<a>text</a>", 40) + "</r>";
    TrickleDevice device(xml, 1);
    VelDomDocument doc;
    ASSERT_TRUE(doc.setContent(&device).message.isEmpty());
    // Only 447 bytes ever arrive, one at a time, so nothing justifies asking for more than a small
    // buffer. The device records the size requested, not the size delivered.
    EXPECT_LE(device.largestAsk, 4096);
}

// ---------------------------------------------------------------- names built to collide

TEST(NameTable, CollisionsFoundUnderOneKeyDoNotHoldUnderAnother)
{
    // Names that all fall into one slot of a 4,096-slot table under one key, as an attacker who
    // knew the key could build them, spread out under any other key.
    constexpr std::uint64_t mask = 4095;
    const std::uint64_t known = 0x0123456789ABCDEFULL;
    std::vector<std::string> colliding;
    // About one name in 4,096 lands in slot 0, so finding 64 takes roughly 260,000 tries.
    for (int i = 0; colliding.size() < 64; ++i) {
        const std::string name = "n" + std::to_string(i);
        if ((VelXmlReaderInternal::nameHash(name.data(), name.size(), known) & mask) == 0)
            colliding.push_back(name);
    }
    // The last key differs from the known one by just 1, so a hash that mixes its key poorly would
    // show here. Well spread, 64 names fill nearly 64 slots; asking for more than 48 leaves room
    // for chance.
    for (const std::uint64_t other : {std::uint64_t(1), std::uint64_t(0xFEDCBA9876543210ULL), known + 1}) {
        std::set<std::uint64_t> slots;
        for (const std::string &name : colliding)
            slots.insert(VelXmlReaderInternal::nameHash(name.data(), name.size(), other) & mask);
        EXPECT_GT(slots.size(), 48u) << other;
    }
}

TEST(NameTable, CollidingNamesStillParseToTheirOwnElements)
{
    constexpr std::uint64_t mask = 255;
    const std::uint64_t known = 42;
    std::vector<std::string> names;
    for (int i = 0; names.size() < 300; ++i) {
        const std::string name = "n" + std::to_string(i);
        if ((VelXmlReaderInternal::nameHash(name.data(), name.size(), known) & mask) == 7)
            names.push_back(name);
    }
    std::string xml = "<r>";
    // Each name serves as tag, attribute name and attribute value, so a lookup that confuses two
    // names shows up in the comparisons below.
    for (const std::string &n : names)
        xml += "<" + n + " " + n + "='" + n + "'/>";
    xml += "</r>";
    VelDomDocument doc;
    ASSERT_TRUE(doc.setContent(bytesOf(xml)).message.isEmpty());
    std::size_t i = 0;
    for (VelDomElement e = doc.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement(), ++i) {
        // Guards the indexing of names should the tree hold too many elements; the check after the
        // loop catches too few.
        ASSERT_LT(i, names.size());
        EXPECT_EQ(e.tagName().toStdString(), names[i]);
        EXPECT_EQ(e.attribute(VelString::fromUtf8(names[i])).toStdString(), names[i]);
    }
    EXPECT_EQ(i, names.size());
}
