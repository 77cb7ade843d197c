// The setContent family: every form, its warnings, its out-parameters and what it does to the document.
#include "parse_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <type_traits>

using namespace parsetest;
using Opt = VelDomDocument::ParseOption;
using Outcome = VelDomDocument::ParseOutcome;

namespace {

// These texts are compared whole, against both the outcome's message and the captured warnings, so
// rewording one in the library means changing it here too.
const char noReader[] = "Failed to set content, XML reader is not initialized";
// A warning only. The parse goes on after it, so the text turns up among the captured warnings but
// not as an outcome's message.
const char unopened[] =
    "VelDomDocument called with unopened VelIODevice. This will not be supported in future Vel versions.";
const char openFailed[] = "VelDomDocument::setContent: Failed to open device.";
const char noDevice[] = "VelDomDocument::setContent: No device.";

// One text covers three cases: an element that declares its own prefix, a child that inherits the
// binding, and the declaration itself, which is stored as an attribute.
const char nsText[] = "<p:r xmlns:p='urn:p'><p:c/></p:r>";

// Makes the directory if it is missing, but not the file. A caller writes the file first or, for
// the missing-file test, removes it. Each test uses file names of its own, so one test's leftovers
// don't disturb another.
std::string tempPath(const char *name)
{
    const std::filesystem::path dir = std::filesystem::path(VELDOM_BINARY_DIR) / "parse-test-files";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

// The ASSERT macros need a void function and return from this helper only. After a failed write
// the calling test carries on, and its own checks then fail on the missing or short file.
void writeFile(const std::string &path, const VelByteArray &bytes)
{
    VelFile f{VelString(path.c_str())};
    // The directory outlives a run, so an older and longer file of the same name has to be cut, or
    // its tail would follow the new bytes.
    ASSERT_TRUE(f.open(VelIODevice::WriteOnly | VelIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
    f.close();
}

} // namespace

TEST(EntryPoints, PlainCallsPickTheOutcomeForms)
{
    VelDomDocument doc;
    const VelString text("<a/>");
    const VelByteArray bytes("<a/>");
    VelBuffer buffer;
    buffer.setData(bytes);
    VelFile file{VelString(tempPath("plain.xml").c_str())};
    writeFile(tempPath("plain.xml"), bytes);
    VelXmlStreamReader reader(bytes);

    // The operand of decltype is not evaluated. These lines check which overload is chosen and
    // what it returns; nothing is parsed, and file and buffer stay unopened until the calls below.
    static_assert(std::is_same_v<decltype(doc.setContent("<a/>")), Outcome>);
    static_assert(std::is_same_v<decltype(doc.setContent(text)), Outcome>);
    static_assert(std::is_same_v<decltype(doc.setContent(bytes)), Outcome>);
    static_assert(std::is_same_v<decltype(doc.setContent(&file)), Outcome>);
    static_assert(std::is_same_v<decltype(doc.setContent(&buffer)), Outcome>);
    static_assert(std::is_same_v<decltype(doc.setContent(&reader)), Outcome>);
    static_assert(std::is_same_v<decltype(doc.setContent(VelAnyStringView(u"<a/>"))), Outcome>);
    static_assert(std::is_same_v<decltype(doc.setContent("<a/>", Opt::ProcessNamespaces)), Outcome>);
    static_assert(
        std::is_same_v<decltype(doc.setContent(text, Opt::ProcessNamespaces | Opt::KeepSpacingOnlyText)), Outcome>);
    // A bool as the second argument selects the older family, which returns a plain bool, while a
    // ParseOption in the same place selects the one returning an outcome.
    static_assert(std::is_same_v<decltype(doc.setContent(text, true)), bool>);
    static_assert(std::is_same_v<decltype(doc.setContent(bytes, false)), bool>);
    // If a set of options turned into bool implicitly, it could also match the namespace flag of
    // the older forms, and the two families would no longer be told apart.
    static_assert(!std::is_convertible_v<VelDomDocument::ParseOptions, bool>);

    EXPECT_TRUE(doc.setContent("<a/>"));
    EXPECT_EQ(doc.documentElement().tagName(), "a");
    EXPECT_TRUE(doc.setContent(VelString("<b/>")));
    EXPECT_EQ(doc.documentElement().tagName(), "b");
    EXPECT_TRUE(doc.setContent(VelByteArray("<c/>")));
    EXPECT_EQ(doc.documentElement().tagName(), "c");
    {
        WarningCapture capture; // handed over unopened
        EXPECT_TRUE(doc.setContent(&file));
        // Comparing the whole list checks the wording and also that nothing else was logged.
        EXPECT_EQ(capture.warnings(), (std::vector<std::string>{unopened}));
    }
    EXPECT_EQ(doc.documentElement().tagName(), "a");
    EXPECT_TRUE(doc.setContent(std::u16string_view(u"<d/>")));
    EXPECT_EQ(doc.documentElement().tagName(), "d");
    // The byte E9 is é in Latin-1 but not valid UTF-8 on its own, so the right tag name comes out
    // only if the view's encoding is respected. The slash is no hex digit and ends the escape.
    EXPECT_TRUE(doc.setContent(VelLatin1StringView("<\xe9/>")));
    EXPECT_EQ(doc.documentElement().tagName(), VelString(u"\u00e9"));
}

// An outcome converts to true when its message is empty, whether that message is null or not. A
// parse that succeeds leaves the message null and both numbers at 0.
TEST(EntryPoints, OutcomeTruthFollowsTheMessage)
{
    Outcome outcome;
    EXPECT_TRUE(outcome);
    EXPECT_TRUE(outcome.message.isNull());
    EXPECT_EQ(outcome.line, 0);
    EXPECT_EQ(outcome.column, 0);
    // This string is empty but not null, so the check fails if the conversion tests for null
    // instead of emptiness.
    outcome.message = VelString::empty();
    EXPECT_TRUE(outcome);
    outcome.message = "x";
    EXPECT_FALSE(outcome);

    VelDomDocument doc;
    const Outcome ok = doc.setContent("<a/>");
    EXPECT_TRUE(ok.message.isNull());
    EXPECT_EQ(ok.line, 0);
    EXPECT_EQ(ok.column, 0);
}

// A default-constructed handle refers to no document. The parse has to create one and put it into
// the handle it was called on.
TEST(EntryPoints, NullHandleGetsADocument)
{
    VelDomDocument doc;
    ASSERT_TRUE(doc.isNull());
    EXPECT_TRUE(doc.setContent("<r><c/></r>"));
    EXPECT_FALSE(doc.isNull());
    EXPECT_EQ(doc.documentElement().firstChildElement().tagName(), "c");

    // Even a failing parse leaves the handle holding a document.
    VelDomDocument failing;
    // The input ends while r is still open. By then r is already in the tree, which is why it can
    // be found after the failure.
    EXPECT_FALSE(failing.setContent("<r>"));
    EXPECT_FALSE(failing.isNull());
    EXPECT_EQ(failing.documentElement().tagName(), "r");
}

// A null tokenizer is noticed after the document has been created or cleared. A null device,
// tested further down, is refused before that and leaves the document as it was.
TEST(EntryPoints, NullTokenizerWarnsAndLeavesAnEmptyDocument)
{
    VelDomDocument doc;
    WarningCapture capture;
    // The cast names the overload, as a bare nullptr would fit more than one pointer parameter.
    const Outcome outcome = doc.setContent(static_cast<VelXmlStreamReader *>(nullptr), Opt::NoParseOptions);
    EXPECT_EQ(outcome.message, noReader);
    EXPECT_EQ(outcome.line, 0);
    EXPECT_EQ(outcome.column, 0);
    EXPECT_EQ(capture.warnings(), (std::vector<std::string>{noReader}));
    // The handle went from null to a document without children. That document still has a document
    // type and an implementation, and the type does not count as a child node.
    ASSERT_FALSE(doc.isNull());
    EXPECT_FALSE(doc.hasChildNodes());
    EXPECT_FALSE(doc.doctype().isNull());
    EXPECT_FALSE(doc.implementation().isNull());

    // A document with content is emptied.
    VelDomDocument full;
    ASSERT_TRUE(full.setContent("<!DOCTYPE r><r/>"));
    VelString msg("untouched");
    // The start values differ from the expected 0, so a call that failed to write the positions
    // would be noticed.
    int line = -7, column = -7;
    EXPECT_FALSE(full.setContent(static_cast<VelXmlStreamReader *>(nullptr), false, &msg, &line, &column));
    EXPECT_EQ(msg, noReader);
    EXPECT_EQ(line, 0);
    EXPECT_EQ(column, 0);
    EXPECT_FALSE(full.hasChildNodes());
    EXPECT_TRUE(full.doctype().name().isNull());
}

// Handles to a document share one record, and a parse refills that record instead of replacing it.
// The document type and the implementation are exchanged for new ones, while nodes taken out of
// the tree live on through the handles that hold them.
TEST(EntryPoints, ParsingRefillsTheSameDocumentRecord)
{
    VelDomDocument doc("fromName");
    EXPECT_EQ(doc.doctype().name(), "fromName");
    // A second handle to the same document, not a copy of its tree. It is not passed to the parse,
    // yet must show the result.
    const VelDomDocument other = doc;
    const VelDomImplementation before = doc.implementation();
    const VelDomDocumentType oldType = doc.doctype();
    VelDomElement oldRoot = doc.createElement("old");
    // Gives the document a root for the parse to throw out. Below, that root must have lost its
    // parent while its handle is still usable.
    doc.appendChild(oldRoot);

    ASSERT_TRUE(doc.setContent("<!DOCTYPE n><n/>"));
    EXPECT_EQ(other.documentElement().tagName(), "n"); // every handle sees the new content
    EXPECT_EQ(doc.doctype().name(), "n");
    EXPECT_NE(doc.doctype(), oldType);
    EXPECT_NE(doc.implementation(), before);
    // Only n is counted. The document type names the document as its parent but is not listed
    // among its children.
    EXPECT_EQ(doc.childNodes().length(), 1);
    EXPECT_TRUE(oldRoot.parentNode().isNull());
    EXPECT_EQ(oldType.name(), "fromName"); // the old record lives on in its handle

    ASSERT_TRUE(doc.setContent("<m/>"));
    EXPECT_TRUE(doc.doctype().name().isNull()); // no DTD: an empty document type
    EXPECT_EQ(doc.doctype().parentNode(), doc);
}

// The first parse creates the document and the second refills it. The text has a declaration, a
// document type with an entity, an attribute, a comment, an entity reference and a processing
// instruction, so anything carried over from the first round would show in the dump.
TEST(EntryPoints, SecondParseOfTheSameTextGivesTheSameTree)
{
    const char *text = "<?xml version='1.0'?><!DOCTYPE r SYSTEM 'r.dtd' [<!ENTITY x SYSTEM 'x'>]>"
                       "<r a='1'><!--c--><b>t</b>&x;<?p d?></r>";
    VelDomDocument doc;
    ASSERT_TRUE(doc.setContent(text));
    // Positions are switched on, so line and column counting must also start afresh in the second
    // parse.
    const std::string first = dumpTree(doc, {true, true});
    ASSERT_TRUE(doc.setContent(text));
    EXPECT_EQ(dumpTree(doc, {true, true}), first);
}

// The older forms report through pointers. On success these are left as they were; on failure all
// three are written, and each may be null.
TEST(EntryPoints, OlderFormsFillOutParametersOnlyOnFailure)
{
    // The end tag of a arrives on the second line while b is still open, so the error has a
    // position beyond the first line.
    const VelByteArray bad("<a>\n<b></a>");
    // The expected message and position come from the tokenizer itself, so the test checks that
    // they are passed on unchanged. Namespace processing is off here, but the text has no
    // prefixes, so the same values are expected of the namespace-aware forms too.
    const TokenizerError expected = tokenizerErrorFor(bad);

    using Call = std::function<bool(VelDomDocument &, const VelByteArray &, VelString *, int *, int *)>;
    // Each lambda brings one overload to a common signature, so the loop can put all of them
    // through the same steps. A new overload needs only a new entry.
    const struct {
        const char *form;
        Call call;
    } forms[] = {
        {"text", [](VelDomDocument &d, const VelByteArray &t, VelString *m, int *l,
                    int *c) { return d.setContent(VelString::fromUtf8(t.toStdString()), m, l, c); }},
        {"text ns", [](VelDomDocument &d, const VelByteArray &t, VelString *m, int *l,
                       int *c) { return d.setContent(VelString::fromUtf8(t.toStdString()), true, m, l, c); }},
        {"bytes", [](VelDomDocument &d, const VelByteArray &t, VelString *m, int *l,
                     int *c) { return d.setContent(t, m, l, c); }},
        {"bytes ns", [](VelDomDocument &d, const VelByteArray &t, VelString *m, int *l,
                        int *c) { return d.setContent(t, true, m, l, c); }},
        {"device",
         [](VelDomDocument &d, const VelByteArray &t, VelString *m, int *l, int *c) {
             // The buffer is made anew for each call and opened beforehand, so that reading starts
             // at the first byte and no warning about an unopened device is logged.
             VelBuffer b;
             b.setData(t);
             b.open(VelIODevice::ReadOnly);
             return d.setContent(&b, m, l, c);
         }},
        {"device ns",
         [](VelDomDocument &d, const VelByteArray &t, VelString *m, int *l, int *c) {
             VelBuffer b;
             b.setData(t);
             b.open(VelIODevice::ReadOnly);
             return d.setContent(&b, true, m, l, c);
         }},
        {"reader",
         [](VelDomDocument &d, const VelByteArray &t, VelString *m, int *l, int *c) {
             // A tokenizer is used up by one parse, so every call gets its own.
             VelXmlStreamReader r(t);
             return d.setContent(&r, false, m, l, c);
         }},
    };
    for (const auto &f : forms) {
        VelDomDocument doc;
        VelString msg("sentinel");
        // Two different negative numbers, neither of which is a position, so a write during the
        // successful parse can't go unnoticed.
        int line = -5, column = -6;
        EXPECT_TRUE(f.call(doc, "<a><b/></a>", &msg, &line, &column)) << f.form;
        EXPECT_EQ(msg, "sentinel") << f.form;
        EXPECT_EQ(line, -5) << f.form;
        EXPECT_EQ(column, -6) << f.form;
        EXPECT_EQ(doc.documentElement().firstChildElement().nodeName(), "b") << f.form;

        // The sentinels are still in place from the successful call, so the values checked next
        // can only come from this failure.
        EXPECT_FALSE(f.call(doc, bad, &msg, &line, &column)) << f.form;
        EXPECT_EQ(msg.toStdString(), expected.message) << f.form;
        EXPECT_EQ(line, int(expected.line)) << f.form;
        EXPECT_EQ(column, int(expected.column)) << f.form;

        // Every out-parameter may be null.
        EXPECT_FALSE(f.call(doc, bad, nullptr, nullptr, nullptr)) << f.form;
        // The document has just been through two failed parses and must still accept new content.
        EXPECT_TRUE(f.call(doc, "<ok/>", nullptr, nullptr, nullptr)) << f.form;
    }
}

TEST(EntryPoints, NamespaceProcessingOfTheFormsThatMakeTheirOwnTokenizer)
{
    VelBuffer buffer;
    buffer.setData(VelByteArray(nsText));
    buffer.open(VelIODevice::ReadOnly);
    // Outcomes are turned into bool explicitly, which lets both families share one function type.
    const struct {
        const char *form;
        std::function<bool(VelDomDocument &)> parse;
    } aware[] = {
        {"text", [](VelDomDocument &d) { return bool(d.setContent(nsText, Opt::ProcessNamespaces)); }},
        {"string", [](VelDomDocument &d) { return bool(d.setContent(VelString(nsText), Opt::ProcessNamespaces)); }},
        {"bytes", [](VelDomDocument &d) { return bool(d.setContent(VelByteArray(nsText), Opt::ProcessNamespaces)); }},
        {"device",
         [](VelDomDocument &d) {
             VelBuffer b;
             b.setData(VelByteArray(nsText));
             b.open(VelIODevice::ReadOnly);
             return bool(d.setContent(&b, Opt::ProcessNamespaces));
         }},
        {"old text", [](VelDomDocument &d) { return d.setContent(VelString(nsText), true); }},
        {"old bytes", [](VelDomDocument &d) { return d.setContent(VelByteArray(nsText), true); }},
        {"old device",
         [](VelDomDocument &d) {
             VelBuffer b;
             b.setData(VelByteArray(nsText));
             b.open(VelIODevice::ReadOnly);
             return d.setContent(&b, true);
         }},
    };
    for (const auto &f : aware) {
        VelDomDocument doc;
        ASSERT_TRUE(f.parse(doc)) << f.form;
        EXPECT_EQ(doc.documentElement().namespaceURI(), "urn:p") << f.form;
        EXPECT_EQ(doc.documentElement().localName(), "r") << f.form;
        // The child declares nothing itself, so its namespace has to come from the declaration on
        // its parent.
        EXPECT_EQ(doc.documentElement().firstChildElement().namespaceURI(), "urn:p") << f.form;
    }

    // Without namespace processing the prefix stays part of the tag name, and the declaration is
    // an ordinary attribute whose full name is xmlns:p.
    VelDomDocument unaware;
    ASSERT_TRUE(unaware.setContent(nsText));
    EXPECT_TRUE(unaware.documentElement().namespaceURI().isNull());
    EXPECT_EQ(unaware.documentElement().tagName(), "p:r");
    EXPECT_EQ(unaware.documentElement().attribute("xmlns:p"), "urn:p");

    // Bits other than the two flags are ignored.
    VelDomDocument odd;
    ASSERT_TRUE(odd.setContent(nsText, VelDomDocument::ParseOptions::fromBits(1u | 4u | 64u)));
    EXPECT_EQ(odd.documentElement().namespaceURI(), "urn:p");
}

// Runs all four combinations of the tokenizer's own setting and the flag given to the parse. The
// flag decides how nodes are built, the tokenizer's setting decides whether prefixes are resolved,
// and the parse must not change the latter.
TEST(EntryPoints, TokenizerFormLeavesTheTokenizersNamespaceSettingAlone)
{
    for (const bool readerSetting : {false, true}) {
        for (const bool aware : {false, true}) {
            VelXmlStreamReader reader{VelByteArray(nsText)};
            reader.setNamespaceProcessing(readerSetting);
            VelDomDocument doc;
            ASSERT_TRUE(doc.setContent(&reader, aware));
            EXPECT_EQ(reader.namespaceProcessing(), readerSetting);
            EXPECT_TRUE(reader.atEnd());
            VelDomElement r = doc.documentElement();
            // Without the flag the node keeps its full name and has no namespace, even if the
            // tokenizer did resolve one.
            if (!aware) {
                EXPECT_EQ(r.tagName(), "p:r");
                EXPECT_TRUE(r.namespaceURI().isNull());
            } else if (readerSetting) {
                EXPECT_EQ(r.localName(), "r");
                EXPECT_EQ(r.namespaceURI(), "urn:p");
            } else {
                // Namespace-aware nodes from a tokenizer that resolved no namespace.
                EXPECT_EQ(r.prefix(), "p");
                EXPECT_EQ(r.localName(), "r");
                EXPECT_TRUE(r.namespaceURI().isEmpty());
                // Set through the namespace-aware setter, so stored under its local name.
                EXPECT_EQ(r.attribute("p"), "urn:p");
                EXPECT_EQ(r.attributeNode("p").prefix(), "xmlns");
            }
        }
    }
}

// Opening is left to setContent here. It warns once, opens the buffer for reading and does not
// close it afterwards, so the caller gets back an open device.
TEST(EntryPoints, UnopenedDeviceIsOpenedReadOnlyAfterOneWarning)
{
    VelBuffer buffer;
    buffer.setData(VelByteArray("<r>x</r>"));
    VelDomDocument doc;
    WarningCapture capture;
    EXPECT_TRUE(doc.setContent(&buffer));
    EXPECT_EQ(capture.warnings(), (std::vector<std::string>{unopened}));
    EXPECT_TRUE(buffer.isOpen());
    EXPECT_EQ(buffer.openMode(), VelIODevice::ReadOnly);
    EXPECT_EQ(doc.documentElement().text(), "x");
}

// The device is already open, so the warning must stay away. This shows that it depends on the
// device's state and not on being given a device.
TEST(EntryPoints, OpenDeviceIsReadWithoutWarningAndStaysOpen)
{
    VelBuffer buffer;
    buffer.setData(VelByteArray("<r>y</r>"));
    ASSERT_TRUE(buffer.open(VelIODevice::ReadOnly));
    VelDomDocument doc;
    WarningCapture capture;
    EXPECT_TRUE(doc.setContent(&buffer, VelDomDocument::ParseOptions()));
    EXPECT_TRUE(capture.warnings().empty());
    EXPECT_TRUE(buffer.isOpen());
    EXPECT_EQ(doc.documentElement().text(), "y");
}

// Opening fails before the document is touched: a null handle stays null and a filled document
// keeps its tree, document type and implementation.
TEST(EntryPoints, DeviceThatCannotBeOpenedLeavesTheDocumentAlone)
{
    VelFile missing{VelString(tempPath("does-not-exist.xml").c_str())};
    // Clears away a file that may be left from elsewhere. The result is not checked, since usually
    // there is nothing to remove.
    VelFile::remove(missing.fileName());

    {
        VelDomDocument doc;
        WarningCapture capture;
        const Outcome outcome = doc.setContent(&missing);
        EXPECT_EQ(outcome.message, openFailed);
        EXPECT_EQ(outcome.line, 0);
        EXPECT_EQ(outcome.column, 0);
        // The order matters: the warning about the unopened device comes before the attempt to
        // open it, the failure after.
        EXPECT_EQ(capture.warnings(), (std::vector<std::string>{unopened, openFailed}));
        EXPECT_TRUE(doc.isNull());
    }
    {
        VelDomDocument doc;
        ASSERT_TRUE(doc.setContent("<!DOCTYPE keep><keep/>"));
        // A parse that got under way would have replaced the implementation, so finding the same
        // one afterwards shows that no clearing had begun.
        const VelDomImplementation impl = doc.implementation();
        WarningCapture capture;
        VelString msg;
        int line = -1, column = -1;
        EXPECT_FALSE(doc.setContent(&missing, true, &msg, &line, &column));
        EXPECT_EQ(msg, openFailed);
        EXPECT_EQ(line, 0);
        EXPECT_EQ(column, 0);
        EXPECT_EQ(capture.warnings().size(), 2u);
        EXPECT_EQ(doc.documentElement().tagName(), "keep");
        EXPECT_EQ(doc.doctype().name(), "keep");
        EXPECT_EQ(doc.implementation(), impl);
    }
}

// The refusal gives the same text as message and as warning, with both positions 0, and a null
// handle does not receive a document.
TEST(EntryPoints, NullDeviceIsRefusedWithoutTouchingTheDocument)
{
    VelDomDocument empty;
    {
        WarningCapture capture;
        const Outcome outcome = empty.setContent(static_cast<VelIODevice *>(nullptr));
        EXPECT_EQ(outcome.message, noDevice);
        EXPECT_EQ(outcome.line, 0);
        EXPECT_EQ(outcome.column, 0);
        EXPECT_EQ(capture.warnings(), (std::vector<std::string>{noDevice}));
    }
    EXPECT_TRUE(empty.isNull());

    VelDomDocument full;
    ASSERT_TRUE(full.setContent("<keep/>"));
    WarningCapture capture;
    VelString msg;
    int line = 3, column = 4;
    // The form without a namespace flag. The 3 and 4 set above must be overwritten with 0, since
    // the call fails.
    EXPECT_FALSE(full.setContent(static_cast<VelIODevice *>(nullptr), &msg, &line, &column));
    EXPECT_EQ(msg, noDevice);
    EXPECT_EQ(line, 0);
    EXPECT_EQ(column, 0);
    EXPECT_EQ(full.documentElement().tagName(), "keep");
}

TEST(EntryPoints, FileDeviceWithDeclaredEncoding)
{
    const std::string path = tempPath("latin1.xml");
    // The bytes are é, ü and ß in Latin-1 and do not form valid UTF-8, so the values below can
    // only be right if the declared encoding is followed.
    writeFile(path, VelByteArray("<?xml version='1.0' encoding='ISO-8859-1'?><r a='\xe9'>\xfc\xdf</r>"));
    VelFile file{VelString(path.c_str())};
    VelDomDocument doc;
    WarningCapture capture;
    ASSERT_TRUE(doc.setContent(&file));
    EXPECT_TRUE(file.isOpen());
    EXPECT_EQ(doc.documentElement().attribute("a"), VelString(u"\u00e9"));
    EXPECT_EQ(doc.documentElement().text(), VelString(u"\u00fc\u00df"));
    // The XML declaration is kept as the document's first child. Its value is the text after the
    // target, with the quotes as written.
    EXPECT_EQ(doc.firstChild().nodeValue(), "version='1.0' encoding='ISO-8859-1'");
}

TEST(EntryPoints, FailedParseKeepsThePartialTreeAndReportsThePosition)
{
    // The input stops on its third line with a and b open. All three elements have been read by
    // then, and they stay in the tree.
    const VelByteArray text("<a>\n  <b>\n    <c/>");
    const TokenizerError expected = tokenizerErrorFor(text);
    VelDomDocument doc;
    const Outcome outcome = doc.setContent(text);
    EXPECT_EQ(outcome.message.toStdString(), expected.message);
    EXPECT_EQ(outcome.line, expected.line);
    EXPECT_EQ(outcome.column, expected.column);
    EXPECT_GE(outcome.line, 3);
    VelDomElement a = doc.documentElement();
    EXPECT_EQ(a.tagName(), "a");
    EXPECT_EQ(a.firstChildElement().tagName(), "b");
    EXPECT_EQ(a.firstChildElement().firstChildElement().tagName(), "c");
}

// Both lists are fetched once and not again. They must follow the document through a parse, even
// one that fails.
TEST(EntryPoints, LiveListsFollowAParse)
{
    VelDomDocument doc;
    ASSERT_TRUE(doc.setContent("<r><x/></r>"));
    const VelDomNodeList xs = doc.elementsByTagName("x");
    const VelDomNodeList top = doc.childNodes();
    ASSERT_EQ(xs.length(), 1);
    ASSERT_EQ(top.length(), 1);

    ASSERT_TRUE(doc.setContent("<!--c--><r><x/><y><x/></y><x/></r>"));
    // One x stands before y, one inside it and one after it. The list of children now holds the
    // comment and r.
    EXPECT_EQ(xs.length(), 3);
    EXPECT_EQ(top.length(), 2);

    EXPECT_FALSE(doc.setContent("<r><x/><x>"));
    // The first x is complete and the second is still open when the input ends, but both are
    // already in the tree.
    EXPECT_EQ(xs.length(), 2);
}
