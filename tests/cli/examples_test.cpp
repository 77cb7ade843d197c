// The example programs in examples/, run as a user would.
#include "cli_support.h"

#include <veldom/veldom.h>

using namespace clitest;

namespace {

// An empty class that only names the suite; the directory and the skipping come from ExampleTest.
class Examples : public ExampleTest {};

TEST_F(Examples, BuildDocumentWritesTheOrder)
{
    RunResult r = run(examplePath("build_document"), {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Compared byte for byte, so a change in the serializer shows here too. In text, & and < are
    // escaped while > is left as it is. Every o: element repeats its namespace declaration, and
    // note, which has no prefix, carries none.
    EXPECT_EQ(r.out, "<?xml version='1.0' encoding='UTF-8'?>\n"
                     "<!-- order 2024-0117, built by examples/build_document -->\n"
                     "<o:order xmlns:o=\"urn:example:orders\" date=\"2024-03-18\" number=\"2024-0117\">\n"
                     "  <o:customer xmlns:o=\"urn:example:orders\" xlink:href=\"https://example.org/customers/88\""
                     " xmlns:xlink=\"http://www.w3.org/1999/xlink\">Mara Lindqvist</o:customer>\n"
                     "  <o:item xmlns:o=\"urn:example:orders\" price=\"18.50\" quantity=\"2\" sku=\"bk-101\">"
                     "Tides and Timetables</o:item>\n"
                     "  <o:item xmlns:o=\"urn:example:orders\" price=\"9.99\" quantity=\"1\" sku=\"bk-103\">"
                     "Caf\xc3\xa9 Mathematics</o:item>\n"
                     "  <note>Leave at the back door &amp; ring twice &lt;please>.</note>\n"
                     "</o:order>\n");
}

class ExamplesEdit : public ExampleTest {};

TEST_F(ExamplesEdit, EditDocumentChangesTheSample)
{
    RunResult r = run(examplePath("edit_document"), {samplePath()});
    // Stops here on failure, since the rest of the test parses the output.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    VelDomDocument doc;
    // The checks below look elements up by namespace address and not by prefix, so the output has
    // to be parsed with namespaces on.
    VelDomDocument::ParseOutcome outcome = doc.setContent(VelByteArray(r.out.data(), std::int64_t(r.out.size())),
                                                          VelDomDocument::ParseOption::ProcessNamespaces);
    ASSERT_TRUE(outcome) << outcome.message << " at " << outcome.line << ':' << outcome.column;
    const VelString ns = "urn:example:catalog";
    VelDomElement catalog = doc.documentElement();
    EXPECT_EQ(catalog.attribute("updated"), "2024-04-01");

    struct Book {
        const char *id;
        const char *price;
        const char *available; // nullptr: no such attribute
    };
    const Book expected[] = {
        {"bk-101", "16.65", nullptr},
        {"bk-102", "28.80", nullptr},
        {"bk-103", "9.99", "no"},
        {"bk-104", "14.00", nullptr},
    };
    // Books are walked in step with the table, so their order counts too. The null check after the
    // loop means that there are exactly four.
    VelDomElement book = catalog.firstChildElement("book", ns);
    for (const Book &b : expected) {
        SCOPED_TRACE(b.id);
        ASSERT_FALSE(book.isNull());
        EXPECT_EQ(book.attribute("id"), b.id);
        EXPECT_EQ(book.firstChildElement("price", ns).text(), b.price);
        EXPECT_EQ(book.hasAttribute("available"), b.available != nullptr);
        if (b.available) {
            EXPECT_EQ(book.attribute("available"), b.available);
        }
        // Looks at the direct children of a book only; a comment deeper down would not be noticed.
        for (VelDomNode child = book.firstChild(); !child.isNull(); child = child.nextSibling()) {
            EXPECT_FALSE(child.isComment()) << "comments in books are removed";
        }
        book = book.nextSiblingElement("book", ns);
    }
    EXPECT_TRUE(book.isNull());
    // The table has shown that bk-104 is the last book, so this is that same element, looked at
    // again for its title.
    VelDomElement added = catalog.lastChildElement("book", ns);
    EXPECT_EQ(added.firstChildElement("title", "http://purl.org/dc/elements/1.1/").text(), "Lighthouses of the North");
    // The new book must stand before the footer; simply appending it to the catalog would put it
    // after.
    EXPECT_EQ(added.nextSiblingElement().tagName(), "footer");
    // The comment before the root element is not in a book and stays.
    EXPECT_TRUE(doc.firstChild().isProcessingInstruction());
    EXPECT_NE(r.out.find("<!-- Spring catalogue, exported nightly from the stock system. -->"), std::string::npos);
}

TEST_F(ExamplesEdit, EditDocumentWritesTheOutputFileAndReportsBadInput)
{
    const std::string output = path("edited.xml");
    RunResult toFile = run(examplePath("edit_document"), {samplePath(), output});
    ASSERT_EQ(toFile.status, 0) << toFile.err;
    EXPECT_EQ(toFile.out, "");
    RunResult toStdout = run(examplePath("edit_document"), {samplePath()});
    // Naming an output file may change only where the bytes go, so both runs must give the same
    // text, and the first must print nothing.
    EXPECT_EQ(readFile(output), toStdout.out);

    // The closing catalog tag meets a book that is still open on the second line, so the message
    // has to begin with the file name and :2:.
    const std::string bad = file("bad.xml", "<catalog>\n<book></catalog>");
    RunResult r = run(examplePath("edit_document"), {bad});
    EXPECT_EQ(r.status, 1);
    // Searching backwards from position 0 can match only at the start, which makes this a test for
    // a prefix.
    EXPECT_EQ(r.err.rfind(bad + ":2:", 0), 0u) << r.err;

    // Status 2 marks wrong arguments and status 1 a bad document, so a script can tell them apart.
    RunResult usage = run(examplePath("edit_document"), {});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err, "usage: edit_document INPUT [OUTPUT]\n");
}

// The sample is what the README's first command formats.
TEST_F(Examples, SampleFormatsAndRoundTrips)
{
    // Reads the sample without an output name, so the formatted text comes back on standard
    // output.
    RunResult first = veldom({"format", samplePath()});
    ASSERT_EQ(first.status, 0) << first.err;
    // The internal subset as the sample has it.
    EXPECT_EQ(first.out.rfind("<?xml version='1.0' encoding='UTF-8'?>\n<!DOCTYPE catalog [\n"
                              "  <!ENTITY shop \"Harbour Lane Books\">\n"
                              "  <!ENTITY vat \"prices include 7&#37; VAT\">\n]>\n",
                              0),
              0u)
        << first.out;
    // The sample's entity is replaced by its text in the content, while its declaration stays in
    // the document type.
    EXPECT_NE(first.out.find("    <shop>Harbour Lane Books</shop>\n"), std::string::npos);
    EXPECT_NE(first.out.find("<blurb><![CDATA[A ferry captain's notes: \"<port>\" & \"<sea>\" in one log.]]></blurb>"),
              std::string::npos);
    // The entity is declared with 7&#37; and the footer shows 7%: the reference is kept in the
    // declaration but resolved where the entity is used.
    EXPECT_NE(first.out.find("<footer>Harbour Lane Books \xe2\x80\x93 prices include 7% VAT.</footer>"),
              std::string::npos);
    // Formatting text that is already formatted must change nothing. This run also takes its input
    // from standard input, so both ways of reading have to agree.
    RunResult second = veldomWithInput({"format"}, first.out);
    EXPECT_EQ(second.out, first.out);
}

} // namespace
