// parse -> toString(4) -> parse gives the same tree, also through files in other encodings.
#include "parse_support.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace parsetest;
using Opt = VelDomDocument::ParseOption;

namespace {

// Texts whose trees survive indentation: every white space the save adds lands in text that
// the parse drops again.
const char *const corpus[] = {
    "<r/>",
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!-- head -->\n<?style href='a.css'?>\n"
    "<catalog xmlns=\"urn:cat\" xmlns:x=\"urn:x\" version=\"2\">\n"
    "  <x:item id=\"1\" x:kind=\"a&amp;b\" note='say \"hi\"'>Caf\xc3\xa9 &lt;au&gt; lait</x:item>\n"
    "  <item id=\"2\"><![CDATA[<raw> & ]]]]></item>\n"
    "  <mixed>one <b>two</b> three<!--c--> four</mixed>\n"
    "  <empty/>\n"
    "  <ws attr=\"tab\there&#10;line&#13;cr\">  padded  </ws>\n"
    "</catalog>\n<!-- tail -->",
    "<!DOCTYPE doc PUBLIC \"-//T//DTD doc//EN\" \"doc.dtd\" [\n"
    "  <!NOTATION gif SYSTEM \"image/gif\">\n"
    "  <!ENTITY logo SYSTEM \"logo.gif\" NDATA gif>\n"
    "  <!ENTITY chap SYSTEM \"chap.xml\">\n"
    "  <!ENTITY inner \"expanded\">\n"
    "]>\n<doc><p>&chap;</p><p>&inner;</p><p>a&#x20AC;b\xf0\x9f\x98\x80</p></doc>",
    "<a:root xmlns:a=\"urn:a\" xmlns:b=\"urn:b\" b:x=\"1\" a:y=\"2\" plain=\"3\">"
    "<b:child b:z=\"4\"><a:leaf/></b:child><child xmlns=\"urn:default\"/></a:root>",
};

// Parses with a non-fatal check: on failure the message, position and whole text are reported, but
// the document is still returned and the caller goes on, so one bad parse can also show up as
// later mismatches.
VelDomDocument parseOrFail(const VelString &text, VelDomDocument::ParseOptions options)
{
    VelDomDocument doc;
    const auto outcome = doc.setContent(text, options);
    EXPECT_TRUE(outcome) << outcome.message << " at " << outcome.line << ":" << outcome.column << "\n" << text;
    return doc;
}

// The directory is created on demand, and an existing one is no error. Names are fixed, so each
// caller needs its own name, and a file left by an earlier run is still there.
std::string tempPath(const std::string &name)
{
    const std::filesystem::path dir = std::filesystem::path(VELDOM_BINARY_DIR) / "parse-test-files";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

} // namespace

// Runs the whole corpus under one set of parse options. Both parses must use the same options,
// otherwise the two trees could differ for reasons unrelated to saving.
void expectRoundTrips(VelDomDocument::ParseOptions options)
{
    const bool namespaces = options.testFlag(VelDomDocument::ParseOption::ProcessNamespaces);
    // Both trees are dumped with these same settings. The third is true for a parse with no
    // options and false with ProcessNamespaces.
    const DumpOptions compare{false, false, !namespaces};
    for (const char *text : corpus) {
        const VelDomDocument first = parseOrFail(VelString::fromUtf8(text), options);
        const VelString saved = first.toString(4);
        const VelDomDocument second = parseOrFail(saved, options);
        EXPECT_EQ(dumpTree(second, compare), dumpTree(first, compare)) << "saved as:\n" << saved;
        // Saving must also settle after one pass: if the second parse kept any of the added
        // indentation as text, this save would differ from the first.
        EXPECT_EQ(second.toString(4), saved);
    }
}

TEST(RoundTrip, SavedTextParsesToTheSameTree)
{
    expectRoundTrips({});
}

TEST(RoundTrip, SavedTextParsesToTheSameTreeWithNamespaces)
{
    expectRoundTrips(Opt::ProcessNamespaces);
}

TEST(RoundTrip, SavedTextKeepsTheDocumentTypeDeclarations)
{
    // Index 2 is the corpus entry with the DOCTYPE, so putting a new text before it would break
    // this test.
    const VelDomDocument doc = parseOrFail(VelString::fromUtf8(corpus[2]), {});
    const VelDomDocument again = parseOrFail(doc.toString(4), {});
    const VelDomDocumentType dt = again.doctype();
    EXPECT_EQ(dt.name(), "doc");
    EXPECT_EQ(dt.publicId(), "-//T//DTD doc//EN");
    EXPECT_EQ(dt.systemId(), "doc.dtd");
    // The corpus text declares three entities, but two are expected here. The checks name logo and
    // chap.xml, the two declared with a SYSTEM identifier.
    EXPECT_EQ(dt.entities().length(), 2);
    EXPECT_EQ(dt.entities().namedItem("logo").toEntity().notationName(), "gif");
    EXPECT_EQ(dt.notations().length(), 1);
    // The subset is regenerated from the declarations; it still holds them.
    EXPECT_TRUE(dt.internalSubset().contains(VelString("chap.xml")));
    // The first p held only &chap;, so its first child must still be a node named chap after the
    // save, not replacement text.
    EXPECT_EQ(again.documentElement().firstChildElement().firstChild().nodeName(), "chap");
}

// Each case parses UTF-8, renames the encoding in the declaration, saves to a file, checks the raw
// bytes and parses the file again.
TEST(RoundTrip, FilesInOtherEncodingsReadBackThroughTheDevice)
{
    // Characters every tested encoding can carry, plus the euro sign where it can.
    const struct {
        const char *encoding;
        const char *content; // UTF-8
        // Raw byte sequences expected on disk, such as \xe9 for é in windows-1252, where UTF-8
        // would have \xc3\xa9. The UTF-16 entry passes its length, 4, because its embedded zero
        // bytes would otherwise cut the string after "<".
        std::vector<std::string> mustContain;
        std::vector<std::string> mustNotContain;
    } cases[] = {
        {"windows-1252",
         "<r a=\"\xc3\xa9t\xc3\xa9\">\xe2\x82\xac 5 \xe2\x80\x9equoted\xe2\x80\x9c \xc3\xbc</r>",
         {"\x80 5 \x84quoted\x93 \xfc", "a=\"\xe9t\xe9\""},
         {"\xc3\xa9"}},
        {"ISO-8859-1",
         "<r a=\"\xc3\xa9t\xc3\xa9\">gr\xc3\xbc\xc3\x9f \xc2\xa3 <b>\xc3\x86</b></r>",
         {"gr\xfc\xdf \xa3", "a=\"\xe9t\xe9\""},
         {"\xc3\xbc"}},
        {"UTF-16",
         "<r a=\"\xc3\xa9t\xc3\xa9\">\xe2\x82\xac \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80</r>",
         {std::string("<\0r\0", 4)},
         {}},
        {"UTF-8", "<r a=\"\xc3\xa9t\xc3\xa9\">\xe2\x82\xac \xe4\xb8\xad</r>", {"\xe2\x82\xac \xe4\xb8\xad"}, {}},
    };
    for (const auto &c : cases) {
        // Parse UTF-8 text, then name the target encoding in the declaration.
        VelDomDocument original;
        ASSERT_TRUE(original.setContent(
            VelByteArray((std::string("<?xml version='1.0' encoding='UTF-8'?>\n<!--note-->") + c.content).c_str())));
        VelDomProcessingInstruction decl = original.firstChild().toProcessingInstruction();
        ASSERT_FALSE(decl.isNull());
        // The handle edits the node inside original, so the save below picks up the new encoding,
        // and the final comparison expects the new declaration as well.
        decl.setData(VelString("version='1.0' encoding='") + VelString(c.encoding) + VelString("'"));

        const std::string path = tempPath(std::string("encoded-") + c.encoding + ".xml");
        {
            VelFile out{VelString(path.c_str())};
            ASSERT_TRUE(out.open(VelIODevice::WriteOnly | VelIODevice::Truncate)) << c.encoding;
            VelTextStream stream(&out);
            original.save(stream, 4, VelDomNode::UseDocumentEncoding);
            // Flush before closing, so that text still held by the stream reaches the file.
            stream.flush();
            out.close();
        }

        std::string bytes;
        {
            VelFile in{VelString(path.c_str())};
            ASSERT_TRUE(in.open(VelIODevice::ReadOnly));
            bytes = in.readAll().toStdString();
        }
        for (const std::string &s : c.mustContain)
            EXPECT_NE(bytes.find(s), std::string::npos) << c.encoding << " lacks its encoded form";
        // The list is empty for UTF-16 and UTF-8, so nothing is checked for them here.
        for (const std::string &s : c.mustNotContain)
            EXPECT_EQ(bytes.find(s), std::string::npos) << c.encoding << " was written as UTF-8";

        VelFile file{VelString(path.c_str())};
        VelDomDocument reread;
        WarningCapture capture; // the file is handed over unopened
        const auto outcome = reread.setContent(&file);
        ASSERT_TRUE(outcome) << c.encoding << ": " << outcome.message;
        // Handing over a closed file gives exactly one warning, yet the parse succeeds: it opens
        // the file itself and leaves it open.
        EXPECT_EQ(capture.warnings().size(), 1u) << c.encoding;
        EXPECT_TRUE(file.isOpen());
        EXPECT_EQ(dumpTree(reread), dumpTree(original)) << c.encoding;
    }
}
