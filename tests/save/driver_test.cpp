// The save driver: entry points, XML declaration, encoding policies and files.
#include "savetestutil.h"

#include <velcore/vellogging.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using savetest::savedText;

namespace {

// One message as the handler saw it. The strings are copies, so a test can still read them after
// the save call that caused the message has returned.
struct Warning {
    VelMsgType type;
    std::string category;
    std::string message;
};
// Kept at file scope because the handler is a plain function without a context argument. The tests
// read it directly, and the fixture empties it before each one.
std::vector<Warning> warnings;

// Records messages of all types, not warnings alone, so a test that expects an empty list also
// fails on a debug message. A null category is stored as an empty string, because building a
// std::string from a null pointer is undefined.
void captureWarning(VelMsgType type, const char *category, const VelString &message)
{
    warnings.push_back({type, category ? category : "", message.toStdString()});
}

// Collects the messages logged during each test. The handler is process-wide, so TearDown must put
// back the one that SetUp replaced, or later tests in the same program would go on writing into
// this list.
class SaveDriver : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Emptied before the handler goes in, so that messages from an earlier test are not
        // counted here.
        warnings.clear();
        previousHandler = velInstallMessageHandler(captureWarning);
    }
    void TearDown() override { velInstallMessageHandler(previousHandler); }

    // A document named r: optional XML declaration, a comment, and the root r with a text.
    static VelDomDocument makeDocument(const char *declaration, const char *rootText = "t")
    {
        // The name given to the document is what later appears as <!DOCTYPE r>; the tests rely on
        // it to see where the document type is placed.
        VelDomDocument doc(VelString("r"));
        if (declaration)
            doc.appendChild(doc.createProcessingInstruction(VelString("xml"), VelString(declaration)));
        // The comment stands between declaration and root so that the expected texts show on which
        // side of it the document type was written.
        doc.appendChild(doc.createComment(VelString("c")));
        VelDomElement root = doc.createElement(VelString("r"));
        root.appendChild(doc.createTextNode(VelString(rootText)));
        doc.appendChild(root);
        return doc;
    }

    // Looks up an encoding by name. An unknown name marks the test as failed but still returns a
    // default value, so the caller goes on without reading an empty optional.
    static VelEncoding encoding(const char *name)
    {
        const auto e = VelStringConverter::encodingForName(name);
        EXPECT_TRUE(e.has_value()) << name;
        return e.value_or(VelEncoding());
    }

    VelMessageHandler previousHandler = nullptr;
};

TEST_F(SaveDriver, NullHandlesWriteNothing)
{
    EXPECT_EQ(savedText(VelDomNode(), 4), "");
    EXPECT_EQ(savedText(VelDomElement(), 4, VelDomNode::UseStreamEncoding), "");
    EXPECT_TRUE(VelDomDocument().toString(2).isEmpty());
    EXPECT_TRUE(VelDomDocument().toByteArray(2).isEmpty());
}

// A node saved by itself starts one level in: with indent 2, e gets 2 spaces and its child c gets
// 4. Saved through its document, the same element starts at level 0, so the numbers become 0 and
// 2.
TEST_F(SaveDriver, NodeAloneIsWrittenAtDepthOne)
{
    VelDomDocument doc;
    VelDomElement e = doc.createElement(VelString("e"));
    e.appendChild(doc.createElement(VelString("c")));
    EXPECT_EQ(savedText(e, 2), "  <e>\n    <c/>\n  </e>\n");
    // The policy does not matter for other nodes.
    EXPECT_EQ(savedText(e, 2, VelDomNode::UseStreamEncoding), "  <e>\n    <c/>\n  </e>\n");
    doc.appendChild(e);
    EXPECT_EQ(doc.toString(2).toStdString(), "<e>\n  <c/>\n</e>\n");
    EXPECT_EQ(savedText(doc, 2), "<e>\n  <c/>\n</e>\n");
}

TEST_F(SaveDriver, StreamOperator)
{
    VelDomDocument doc = makeDocument("version='1.0'");
    // The stream lives in an inner block so that it is gone, with its text delivered, before the
    // string is compared. Tests that still need the stream afterwards call flush() instead.
    VelString text;
    {
        VelTextStream stream(&text, VelIODevice::WriteOnly);
        stream << doc;
    }
    // The operator takes no indent, and this fixes the one it uses as 1. The element below
    // confirms it: one space for i at depth one, two for j.
    EXPECT_EQ(text.toStdString(), doc.toString(1).toStdString());

    VelDomElement inner = doc.createElement(VelString("i"));
    inner.appendChild(doc.createElement(VelString("j")));
    VelString nodeText;
    {
        VelTextStream stream(&nodeText, VelIODevice::WriteOnly);
        stream << inner;
    }
    EXPECT_EQ(nodeText.toStdString(), " <i>\n  <j/>\n </i>\n");
}

// Saving with the default policy switches the stream to the encoding named in the declaration. The
// target is a string, so the characters stay the same whatever the encoding, and the declaration
// must come out exactly as given, odd spacing and quotes included.
TEST_F(SaveDriver, DeclarationSetsTheStreamEncoding)
{
    const struct {
        const char *declaration;
        const char *encoding; // what the stream has afterwards
    } cases[] = {
        {"version='1.0' encoding='ISO-8859-1'", "ISO-8859-1"},
        {"version=\"1.0\" encoding=\"windows-1252\"", "windows-1252"},
        {"version='1.0' encoding = \t'UTF-16'", "UTF-16"},
        {"version='1.0' standalone='yes' encoding='US-ASCII'", "US-ASCII"},
        {"version='1.0'", "UTF-8"},
        {"version='1.0' encoding=''", "UTF-8"},
        {"version='1.0' encoding=\"\"", "UTF-8"},
        {"version='1.0' encoding=UTF-16", "UTF-8"}, // unquoted: no match
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.declaration);
        VelDomDocument doc = makeDocument(c.declaration);
        VelString text;
        // A new stream for each case, since save changes the stream's encoding and the next case
        // would otherwise start from it.
        VelTextStream stream(&text, VelIODevice::WriteOnly);
        doc.save(stream, 1);
        // The stream is still alive because its encoding is checked next, so its text has to be
        // pushed out by hand.
        stream.flush();
        EXPECT_TRUE(stream.encoding() == encoding(c.encoding))
            << VelStringConverter::nameForEncoding(stream.encoding());
        EXPECT_EQ(text.toStdString(), std::string("<?xml ") + c.declaration + "?>\n<!DOCTYPE r>\n<!--c-->\n<r>t</r>\n");
    }
    // A missing, empty or unquoted encoding is passed over silently; only a quoted name that is
    // not known leads to a warning, as the next test shows.
    EXPECT_TRUE(warnings.empty());
}

TEST_F(SaveDriver, UnknownEncodingWarnsAndSavesEverything)
{
    VelDomDocument doc = makeDocument("version='1.0' encoding='x-no-such-encoding'");
    VelString text;
    VelTextStream stream(&text, VelIODevice::WriteOnly);
    // Set to something other than UTF-8 so that keeping the stream's encoding can be told apart
    // from falling back to UTF-8.
    stream.setEncoding(encoding("ISO-8859-1"));
    doc.save(stream, 1);
    stream.flush();
    EXPECT_EQ(text.toStdString(),
              "<?xml version='1.0' encoding='x-no-such-encoding'?>\n<!DOCTYPE r>\n<!--c-->\n<r>t</r>\n");
    EXPECT_TRUE(stream.encoding() == encoding("ISO-8859-1"));
    // An ASSERT, because the lines below index the first element and must not run on an empty
    // list.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].type, VelWarningMsg);
    EXPECT_EQ(warnings[0].category, "default");
    EXPECT_EQ(warnings[0].message, "VelDomDocument::save(): Unsupported encoding \"x-no-such-encoding\" specified.");
}

TEST_F(SaveDriver, DocumentTypeFollowsTheLeadingDeclarations)
{
    // Without a declaration the document type comes before the comment.
    EXPECT_EQ(makeDocument(nullptr).toString(1).toStdString(), "<!DOCTYPE r>\n<!--c-->\n<r>t</r>\n");

    VelDomDocument twoDeclarations = makeDocument("version='1.0'");
    // Placed right after the first declaration, so that two xml instructions lead the document.
    // The document type has to wait for both, not just for the first.
    twoDeclarations.insertAfter(
        twoDeclarations.createProcessingInstruction(VelString("xml"), VelString("second='yes'")),
        twoDeclarations.firstChild());
    EXPECT_EQ(twoDeclarations.toString(1).toStdString(),
              "<?xml version='1.0'?>\n<?xml second='yes'?>\n<!DOCTYPE r>\n<!--c-->\n<r>t</r>\n");

    // A document of declarations only gets no document type declaration.
    VelDomDocument onlyDeclaration(VelString("r"));
    // The document type is written ahead of the first child that is not a leading declaration.
    // Here there is no such child, so it is left out although the document has a name.
    onlyDeclaration.appendChild(onlyDeclaration.createProcessingInstruction(VelString("xml"), VelString("v")));
    EXPECT_EQ(onlyDeclaration.toString(1).toStdString(), "<?xml v?>\n");

    // An unnamed document type writes nothing.
    VelDomDocument unnamed;
    unnamed.appendChild(unnamed.createElement(VelString("r")));
    EXPECT_EQ(unnamed.toString(1).toStdString(), "<r/>\n");
}

TEST_F(SaveDriver, StreamEncodingPolicyWritesItsOwnDeclaration)
{
    VelDomDocument doc = makeDocument("version='1.0' encoding='ISO-8859-1'");
    // The values 0 and 3 are cast to the enum to fix that they act like UseStreamEncoding, not
    // like the document's own policy.
    for (int policy : {int(VelDomNode::UseStreamEncoding), 0, 3}) {
        VelString text;
        VelTextStream stream(&text, VelIODevice::WriteOnly);
        // Differs from the ISO-8859-1 of the declaration, so the name in the output can only have
        // come from the stream.
        stream.setEncoding(encoding("windows-1252"));
        doc.save(stream, 1, VelDomNode::EncodingPolicy(policy));
        stream.flush();
        // The document type stays, where the document's own declaration would have put it.
        EXPECT_EQ(text.toStdString(),
                  "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<!DOCTYPE r>\n<!--c-->\n<r>t</r>\n");
        EXPECT_TRUE(stream.encoding() == encoding("windows-1252"));
    }

    EXPECT_EQ(savedText(makeDocument(nullptr), 1, VelDomNode::UseStreamEncoding),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE r>\n<!--c-->\n<r>t</r>\n");

    // Children before the document's declaration are kept, after the generated one.
    VelDomDocument late(VelString("r"));
    // Here the declaration is the second child. It is replaced by the generated one at the top,
    // the comment before it survives, and the document type goes between the two.
    late.appendChild(late.createComment(VelString("first")));
    late.appendChild(late.createProcessingInstruction(VelString("xml"), VelString("version='1.0'")));
    late.appendChild(late.createElement(VelString("r")));
    EXPECT_EQ(savedText(late, 1, VelDomNode::UseStreamEncoding),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE r>\n<!--first-->\n<r/>\n");
    EXPECT_TRUE(warnings.empty());
}

TEST_F(SaveDriver, DocumentWithoutChildren)
{
    VelDomDocument doc(VelString("r"));
    // Created but not appended, so the document still has no children. Its name alone does not
    // bring out a document type, while the stream policy still writes its declaration line.
    doc.createElement(VelString("unused"));
    EXPECT_EQ(savedText(doc, 1), "");
    EXPECT_EQ(savedText(doc, 1, VelDomNode::UseStreamEncoding), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    EXPECT_TRUE(doc.toString().isEmpty());
}

// The bytes are in the encoding the declaration names, so that they read back as the same text.
TEST_F(SaveDriver, ByteArrayIsInTheDeclaredEncoding)
{
    // The last letter is U+00E9. toByteArray gives it as the single Latin-1 byte E9, whereas
    // toString holds characters, which toStdString turns into the UTF-8 pair C3 A9.
    VelDomDocument doc = makeDocument("version='1.0' encoding='ISO-8859-1'", "caf\xc3\xa9");
    const VelByteArray bytes = doc.toByteArray(1);
    EXPECT_EQ(bytes.toStdString(),
              "<?xml version='1.0' encoding='ISO-8859-1'?>\n<!DOCTYPE r>\n<!--c-->\n<r>caf\xe9</r>\n");
    EXPECT_EQ(doc.toString(1).toStdString(),
              "<?xml version='1.0' encoding='ISO-8859-1'?>\n<!DOCTYPE r>\n<!--c-->\n<r>caf\xc3\xa9</r>\n");
}

// Saving to a file writes the bytes of the encoding that the document's declaration names.
class SaveToFile : public SaveDriver {
protected:
    std::string path;

    void SetUp() override
    {
        SaveDriver::SetUp();
        // The test's name is part of the file name, for example veldom_save_Latin1.xml, so that
        // the tests of this fixture do not overwrite each other's files.
        path = ::testing::TempDir() + "veldom_save_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
               ".xml";
    }
    void TearDown() override
    {
        // The result is ignored: if the test failed before creating the file, there is nothing to
        // remove.
        std::remove(path.c_str());
        SaveDriver::TearDown();
    }

    // Saves through a stream on a real file and returns the raw bytes read back. A stream
    // encoding, if given, is set before saving; under the default policy the document's
    // declaration can still replace it.
    std::string saveToFile(const VelDomDocument &doc, int indent,
                           VelDomNode::EncodingPolicy policy = VelDomNode::UseDocumentEncoding,
                           const char *streamEncoding = nullptr)
    {
        {
            VelFile file(VelString(path.c_str()));
            EXPECT_TRUE(file.open(VelIODevice::WriteOnly | VelIODevice::Truncate));
            VelTextStream stream(&file);
            if (streamEncoding)
                stream.setEncoding(encoding(streamEncoding));
            doc.save(stream, indent, policy);
            // Flush before close: the stream holds text of its own, which needs the file open to
            // be written.
            stream.flush();
            file.close();
        }
        // Binary mode, so that line ends and the bytes of UTF-16 arrive unchanged on platforms
        // that translate text files.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

TEST_F(SaveToFile, Windows1252)
{
    // The euro sign tells this encoding from Latin-1: windows-1252 has it at byte 80, Latin-1 has
    // no place for it. The accented letter is E9 in both.
    VelDomDocument doc = makeDocument("version=\"1.0\" encoding=\"windows-1252\"", "caf\xc3\xa9 \xe2\x82\xac");
    EXPECT_EQ(saveToFile(doc, 1),
              "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<!DOCTYPE r>\n<!--c-->\n<r>caf\xe9 \x80</r>\n");
}

TEST_F(SaveToFile, Latin1)
{
    VelDomDocument doc = makeDocument("version='1.0' encoding='ISO-8859-1'", "\xc3\xa0 caf\xc3\xa9 \xc3\xbf");
    EXPECT_EQ(saveToFile(doc, 1),
              "<?xml version='1.0' encoding='ISO-8859-1'?>\n<!DOCTYPE r>\n<!--c-->\n<r>\xe0 caf\xe9 \xff</r>\n");
}

TEST_F(SaveToFile, Utf16HasAByteOrderMark)
{
    VelDomDocument doc = makeDocument("version='1.0' encoding='UTF-16'", "caf\xc3\xa9 \xe2\x82\xac");
    const std::string bytes = saveToFile(doc, 1);
    const std::u16string expected =
        u"<?xml version='1.0' encoding='UTF-16'?>\n<!DOCTYPE r>\n<!--c-->\n<r>caf\u00e9 \u20ac</r>\n";
    // Two bytes of byte order mark and two for each code unit; the text has no surrogate pairs, so
    // units and characters agree. A second mark or a widened line end would break the count.
    ASSERT_EQ(bytes.size(), 2 + 2 * expected.size());
    // Either byte order is accepted, as long as the mark agrees with the data that follows.
    const bool little = bytes[0] == '\xff' && bytes[1] == '\xfe';
    const bool big = bytes[0] == '\xfe' && bytes[1] == '\xff';
    ASSERT_TRUE(little || big) << "no byte order mark";
    std::u16string decoded;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        const unsigned char first = static_cast<unsigned char>(bytes[i]);
        const unsigned char second = static_cast<unsigned char>(bytes[i + 1]);
        // The euro sign, 20AC, is stored as AC 20 in little endian: second << 8 gives 2000, and
        // or-ing in the first gives 20AC.
        decoded += char16_t(little ? (second << 8 | first) : (first << 8 | second));
    }
    EXPECT_TRUE(decoded == expected);
}

TEST_F(SaveToFile, StreamEncodingPolicyKeepsTheStreamsEncoding)
{
    // The declared UTF-16 must affect neither the bytes nor the declaration written; both follow
    // the stream's ISO-8859-1.
    VelDomDocument doc = makeDocument("version='1.0' encoding='UTF-16'", "caf\xc3\xa9");
    EXPECT_EQ(saveToFile(doc, 1, VelDomNode::UseStreamEncoding, "ISO-8859-1"),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<!DOCTYPE r>\n<!--c-->\n<r>caf\xe9</r>\n");
}

} // namespace

namespace {

// toString appends its buffer to the string as it fills, and long runs straight from the
// records; the text must be exactly what a string stream receives, for every mix of the two.
TEST(SaveToString, SameTextAsAStringStream)
{
    VelDomDocument doc(VelString("r"));
    doc.appendChild(doc.createProcessingInstruction(VelString("xml"), VelString("version='1.0'")));
    VelDomElement root = doc.createElement(VelString("r"));
    doc.appendChild(root);
    // Each character is escaped to the four of &lt;, so this one text grows to 80,000 characters.
    // That is the lower bound checked below.
    root.appendChild(doc.createTextNode(VelString(std::string(20000, '<').c_str())));
    for (int i = 0; i < 300; ++i) {
        VelDomElement item = doc.createElement(VelString("item"));
        // Twelve attributes, each in a namespace of its own, need twelve declarations as well: 24
        // entries in a single start tag.
        for (int j = 0; j < 12; ++j) {
            const std::string n = std::to_string(j);
            item.setAttributeNS(VelString(("urn:" + n).c_str()), VelString(("p" + n + ":a").c_str()),
                                VelString("\"&\""));
        }
        item.appendChild(doc.createTextNode(VelString("a&b")));
        root.appendChild(item);
        root.appendChild(doc.createComment(VelString("c")));
    }
    for (int indent : {-1, 0, 2, 7}) {
        const VelString text = doc.toString(indent);
        EXPECT_EQ(text.toStdString(), savedText(doc, indent)) << indent;
        EXPECT_EQ(text.left(21).toStdString(), "<?xml version='1.0'?>");
        EXPECT_GT(text.size(), 20000 * 4);
    }

    // Few records with long texts: mostly runs longer than the buffer.
    VelDomDocument prose;
    VelDomElement book = prose.createElement(VelString("book"));
    prose.appendChild(book);
    std::string paragraph;
    // The piece is 24 characters, so a paragraph has 9,600 and the 50 of them 480,000 before
    // escaping. The escapes and tags only add to that, which the size check below relies on.
    for (int i = 0; i < 400; ++i)
        paragraph += "words & <more> \"words\"\r\n";
    for (int i = 0; i < 50; ++i) {
        VelDomElement p = prose.createElement(VelString("p"));
        p.setAttribute(VelString("n"), VelString(std::to_string(i).c_str()));
        p.appendChild(prose.createTextNode(VelString(paragraph.c_str())));
        book.appendChild(p);
    }
    for (int indent : {-1, 1}) {
        const VelString text = prose.toString(indent);
        EXPECT_EQ(text.toStdString(), savedText(prose, indent)) << indent;
        EXPECT_GT(text.size(), std::int64_t(50 * paragraph.size()));
    }

    // Many small records: collected in the buffer.
    VelDomDocument dense;
    VelDomElement list = dense.createElement(VelString("list"));
    dense.appendChild(list);
    // Each round gives <i/> and a&lt;b, 4 + 6 = 10 characters; the tags of the list push the total
    // above the 300,000 checked below.
    for (int i = 0; i < 30000; ++i) {
        list.appendChild(dense.createElement(VelString("i")));
        list.appendChild(dense.createTextNode(VelString("a<b")));
    }
    for (int indent : {-1, 3}) {
        const VelString text = dense.toString(indent);
        EXPECT_EQ(text.toStdString(), savedText(dense, indent)) << indent;
        EXPECT_GT(text.size(), 30000 * 10);
    }
}

} // namespace

namespace {

// Takes UTF-16 units with an explicit length, so lone surrogates reach the document as they are; a
// detour through UTF-8 could not carry them.
VelString units(std::u16string_view s)
{
    return VelString(s.data(), std::int64_t(s.size()));
}

// toByteArray encodes as it writes, in pieces; the bytes must be those of toString, also where a
// piece ends inside a surrogate pair and where a surrogate has no partner.
TEST(SaveToByteArray, SameBytesAsTheStringInUtf8)
{
    struct Case {
        const char *what;
        std::u16string text;      // of the root's text node
        std::u16string attribute; // value of the root's attribute
        int items;                // empty elements after the text, each with the attribute
    };
    // Each sign is the pair D834 DD1E, so the run is 6,000 units long. With one x in front, the
    // pairs shift by a unit: a piece that ends between two pairs in one case ends inside a pair in
    // the other.
    std::u16string pairs;
    for (int i = 0; i < 3000; ++i)
        pairs += u"\U0001D11E";
    // Characters of one, two, three and four UTF-8 bytes, mixed with ones that need escaping, so
    // that output bytes and input units advance at different rates.
    std::u16string mixed;
    for (int i = 0; i < 700; ++i)
        mixed += u"a\u00e9\u20ac\U0001F600<&\"\r";
    // The literals with lone surrogates are split before b and c on purpose: both are hexadecimal
    // digits and would otherwise be read as part of the escape. In the last of them the first D800
    // has no partner, while the second pairs with DC00.
    const Case cases[] = {
        {"pairs at even offsets", pairs, u"v", 0},
        {"pairs at odd offsets", u"x" + pairs, u"v", 0},
        {"pairs in attributes", u"t", u"\U0001D11E", 2000},
        {"pairs in attributes, shifted", u"tt", u"q\U0001D11E", 2000},
        {"one to four bytes", mixed, u"\u00e9\u20ac\U0001F600", 300},
        {"lone high surrogate at the end", std::u16string(4095, u'a') + u"\xd834", u"v", 0},
        {"lone surrogates",
         u"a\xdc00"
         u"b\xd800"
         u"c\xd800\xd800\xdc00" +
             pairs,
         u"\xdc00\xd800", 50},
        {"ascii only", std::u16string(10000, u'z'), u"plain", 5000},
    };
    for (const Case &c : cases) {
        VelDomDocument doc;
        VelDomElement root = doc.createElement(VelString("r"));
        doc.appendChild(root);
        root.setAttribute(VelString("a"), units(c.attribute));
        root.appendChild(doc.createTextNode(units(c.text)));
        for (int i = 0; i < c.items; ++i) {
            VelDomElement item = doc.createElement(VelString("i"));
            item.setAttribute(VelString("a"), units(c.attribute));
            root.appendChild(item);
        }
        for (int indent : {-1, 0, 4}) {
            // The reference converts the whole string at once, so it has no piece boundaries that
            // could go wrong.
            const VelByteArray expected = doc.toString(indent).toUtf8();
            const VelByteArray bytes = doc.toByteArray(indent);
            // Sizes are compared first and stop the test, which gives a readable number instead of
            // a dump of two long arrays.
            ASSERT_EQ(bytes.size(), expected.size()) << c.what << ", indent " << indent;
            EXPECT_TRUE(bytes == expected) << c.what << ", indent " << indent;
        }
    }
}

TEST(SaveToByteArray, EncodesEachLength)
{
    VelDomDocument doc;
    VelDomElement root = doc.createElement(VelString("r"));
    doc.appendChild(root);
    // The lone D800 is followed by an exclamation mark and the lone DC00 by the end tag. Each
    // becomes U+FFFD, the bytes EF BF BD, and the characters next to them must not be swallowed.
    root.appendChild(doc.createTextNode(units(u"A\u00e9\u20ac\U0001F600\xd800!\xdc00")));
    EXPECT_EQ(doc.toByteArray(-1).toStdString(),
              "<r>A\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xef\xbf\xbd!\xef\xbf\xbd</r>");
    VelDomDocument empty;
    // Appending a fragment inserts its children, and this one has none, so the document stays
    // empty. The result has to be null, not merely of length zero.
    empty.appendChild(empty.createDocumentFragment());
    EXPECT_TRUE(empty.toByteArray(4).isNull());
    EXPECT_TRUE(empty.toString(4).isNull());
}

// Indentation that runs over the edge of the writer's buffer, in outputs of every length around
// it: nothing written before the edge may be lost (found by fuzzing).
TEST(SaveToString, IndentationAcrossTheBufferEdge)
{
    // Each further level lengthens the output a little, which moves the spot where the buffer
    // fills. At 48 levels and indent 7 the innermost element has 47 * 7 = 329 spaces before it.
    for (int depth = 1; depth <= 48; ++depth) {
        VelDomDocument doc(VelString("e"));
        // appendChild returns the node it added, so each round of the loop goes one level deeper.
        VelDomNode parent = doc;
        for (int level = 0; level < depth; ++level)
            parent = parent.appendChild(doc.createElement(VelString("e")));
        for (int indent : {4, 7}) {
            const VelString text = doc.toString(indent);
            // Without a lower bound, the comparisons below would also pass if all the ways of
            // saving lost the same text.
            ASSERT_GT(text.size(), depth * 4);
            ASSERT_EQ(text.toStdString(), savedText(doc, indent)) << depth << " levels, indent " << indent;
            ASSERT_TRUE(doc.toByteArray(indent) == text.toUtf8()) << depth << " levels, indent " << indent;
        }
    }
}

// A short text is kept in a block of its size, not in the room a long output grows in.
TEST(SaveToString, ShortTextHoldsNoSpareRoom)
{
    VelDomDocument doc;
    doc.appendChild(doc.createElement(VelString("r")));
    const VelString text = doc.toString(-1);
    EXPECT_EQ(text.toStdString(), "<r/>");
    // The four characters may not keep a large block alive, which matters to callers that store
    // many small results.
    EXPECT_LT(text.capacity(), 64);
}

} // namespace

namespace {

// Outputs of many megabytes take the writer's other way of growing its target.
TEST(SaveToString, TextOfManyMegabytes)
{
    VelDomDocument doc;
    VelDomElement root = doc.createElement(VelString("r"));
    doc.appendChild(root);
    std::string chunk;
    // The piece is 27 units, and at least 34 once & and < are escaped. A hundred items of a
    // thousand pieces thus give 3.4 million units.
    for (int i = 0; i < 1000; ++i)
        chunk += "plain text \xc3\xa9 & <markup> \xf0\x9f\x98\x80 ";
    for (int i = 0; i < 100; ++i) {
        VelDomElement item = doc.createElement(VelString("item"));
        item.setAttribute(VelString("n"), VelString(std::to_string(i).c_str()));
        item.appendChild(doc.createTextNode(VelString(chunk.c_str())));
        root.appendChild(item);
        // These 200,000 elements take 7 characters each at indent 2, or 1.4 million. Together with
        // the texts that passes the 4,194,304 checked below, which neither part reaches alone.
        for (int j = 0; j < 2000; ++j)
            root.appendChild(doc.createElement(VelString("e")));
    }
    const VelString text = doc.toString(2);
    EXPECT_GT(text.size(), std::int64_t(4) << 20);
    EXPECT_EQ(text.toStdString(), savedText(doc, 2));
    // Up to an eighth of spare room is allowed. A buffer that grows by doubling could hold far
    // more than that if it were handed over untrimmed.
    EXPECT_LE(text.capacity(), text.size() + text.size() / 8) << "the room of the last growth is kept";
    const VelByteArray bytes = doc.toByteArray(2);
    EXPECT_GT(bytes.size(), std::int64_t(4) << 20);
    EXPECT_TRUE(bytes == text.toUtf8());
}

} // namespace
