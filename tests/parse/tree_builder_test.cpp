// The tree builder driven directly, with token sequences a well-formed text could not produce.
#include "parse_support.h"

#include "xml/dom/document/veldomdocument_p.h"
#include "xml/dom/kinds/veldomdocumenttype_p.h"
#include "xml/dom/parse/veldomtreebuilder_p.h"

#include <gtest/gtest.h>

using namespace parsetest;
using Opt = VelDomDocument::ParseOption;

namespace {

// Drives a tree builder by hand and checks the DOM it leaves behind. BuilderFixture ties together
// a document, a reader and a builder that appends into the document's record. The reader's tokens
// are not passed on: each test calls the builder with its own values, and the reader serves as the
// source of line and column. Elements open and close in nesting order, and the builder's current
// node decides where the next node goes. The last test does without the fixture, giving a builder
// no reader and names held by pointer.
const VelString xmlnsUri("http://www.w3.org/2000/xmlns/");

// A document, a tokenizer standing a few tokens into some text, and a builder over both.
struct BuilderFixture {
    explicit BuilderFixture(VelDomDocument::ParseOptions options = {}, int tokensToRead = 3)
        : doc(VelString("initial")), reader(VelByteArray("<r>\n  <a>text</a>\n</r>")),
          builder(record(), &reader, options)
    {
        for (int i = 0; i < tokensToRead; ++i)
            reader.readNext();
    }
    VelDomDocumentPrivate *record() const { return static_cast<VelDomDocumentPrivate *>(doc.record()); }

    // The order of these three matters. Members are built as declared, and the builder's
    // initializer calls record(), which reads doc, and takes the address of reader. Destruction
    // runs backwards, so the builder goes before what it points to.
    VelDomDocument doc;
    VelXmlStreamReader reader;
    VelDomTreeBuilder builder;
};

// One attribute of each kind: a namespace declaration, a prefixed one and a plain one. The
// arguments are namespace URI, local name, prefix, qualified name, value and the declared-default
// mark, which is set on "y" alone.
VelXmlStreamAttributes prefixedAttributes()
{
    return {
        VelXmlStreamAttribute(xmlnsUri, "a", "xmlns", "xmlns:a", "urn:a", false),
        VelXmlStreamAttribute("urn:a", "x", "a", "a:x", "1", false),
        VelXmlStreamAttribute(VelString(), "y", VelString(), "y", "2", true),
    };
}

} // namespace

TEST(TreeBuilder, NamespaceUnawareElementKeepsWholeQualifiedNames)
{
    BuilderFixture f;
    // The URI "urn:a" is passed in all the same. Without ProcessNamespaces it must be dropped,
    // leaving namespace, prefix and local name null instead of empty.
    ASSERT_TRUE(f.builder.openElement("urn:a", "a:b", prefixedAttributes()));

    VelDomElement e = f.doc.documentElement();
    ASSERT_FALSE(e.isNull());
    EXPECT_EQ(e.tagName(), "a:b");
    EXPECT_TRUE(e.namespaceURI().isNull());
    EXPECT_TRUE(e.prefix().isNull());
    EXPECT_TRUE(e.localName().isNull());
    // The xmlns:a declaration counts as an ordinary attribute, hence three and not two.
    EXPECT_EQ(e.attributes().length(), 3);
    EXPECT_EQ(e.attribute("xmlns:a"), "urn:a");
    EXPECT_EQ(e.attribute("a:x"), "1");
    EXPECT_EQ(e.attribute("y"), "2");
    const VelDomAttr x = e.attributeNode("a:x");
    EXPECT_TRUE(x.namespaceURI().isNull());
    EXPECT_TRUE(x.prefix().isNull());
    // Opening an element also makes it the current node, so whatever is added next becomes its
    // child.
    EXPECT_EQ(f.builder.current(), e.record());
}

TEST(TreeBuilder, NamespaceAwareElementUsesTheTokenizersUris)
{
    BuilderFixture f(Opt::ProcessNamespaces);
    ASSERT_TRUE(f.builder.openElement("urn:a", "a:b", prefixedAttributes()));

    VelDomElement e = f.doc.documentElement();
    ASSERT_FALSE(e.isNull());
    // In a namespace-aware tree tagName() gives the local part alone, while nodeName() keeps the
    // prefix: "a:b" reads as "b" and "a:b".
    EXPECT_EQ(e.tagName(), "b");
    EXPECT_EQ(e.nodeName(), "a:b");
    EXPECT_EQ(e.prefix(), "a");
    EXPECT_EQ(e.namespaceURI(), "urn:a");
    EXPECT_EQ(e.attributeNS("urn:a", "x"), "1");
    EXPECT_EQ(e.attributeNode("x").prefix(), "a");
    // The declaration xmlns:a="urn:a" is filed under the xmlns namespace with local name "a". Its
    // prefix is "xmlns" and its value is the URI being declared.
    EXPECT_EQ(e.attributeNS(xmlnsUri, "a"), "urn:a");
    EXPECT_EQ(e.attribute("y"), "2");
}

TEST(TreeBuilder, AttributesAreNeverSpecifiedAndCarryNoPosition)
{
    BuilderFixture f;
    ASSERT_TRUE(f.builder.openElement(VelString(), "e", prefixedAttributes()));
    VelDomElement e = f.doc.documentElement();
    // The element takes the reader's position, but its attributes do not: they report -1 for both
    // line and column.
    EXPECT_EQ(e.lineNumber(), int(f.reader.lineNumber()));
    EXPECT_EQ(e.columnNumber(), int(f.reader.columnNumber()));
    const VelDomNamedNodeMap attrs = e.attributes();
    ASSERT_EQ(attrs.length(), 3);
    for (int i = 0; i < attrs.length(); ++i) {
        const VelDomAttr a = attrs.item(i).toAttr();
        EXPECT_FALSE(a.specified()) << a.name(); // the declared-default mark is not consulted either
        EXPECT_EQ(a.lineNumber(), -1) << a.name();
        EXPECT_EQ(a.columnNumber(), -1) << a.name();
    }
}

TEST(TreeBuilder, EveryNodeIsStampedWithTheTokenizersCurrentPosition)
{
    BuilderFixture f;
    ASSERT_TRUE(f.builder.openElement(VelString(), "e", {}));
    f.reader.readNext(); // move on, so each node below sees a different position
    ASSERT_TRUE(f.builder.addCharacters("t", false));
    // Taken once, after the first text node. Nothing moves the reader from here on, so all five
    // children must carry this same position, while the element was stamped one token earlier.
    const int line = int(f.reader.lineNumber()), column = int(f.reader.columnNumber());
    ASSERT_TRUE(f.builder.addCharacters("c", true));
    ASSERT_TRUE(f.builder.addComment("k"));
    ASSERT_TRUE(f.builder.addProcessingInstruction("p", "d"));
    ASSERT_TRUE(f.builder.addEntityReference("ent"));

    VelDomElement e = f.doc.documentElement();
    int seen = 0;
    for (VelDomNode c = e.firstChild(); !c.isNull(); c = c.nextSibling(), ++seen) {
        EXPECT_EQ(c.lineNumber(), line) << c.nodeName();
        EXPECT_EQ(c.columnNumber(), column) << c.nodeName();
    }
    // Text, CDATA section, comment, instruction and entity reference. The count also keeps the
    // loop above from passing on an empty child list.
    EXPECT_EQ(seen, 5);
    EXPECT_TRUE(e.firstChild().isText());
    EXPECT_TRUE(e.firstChild().nextSibling().isCDATASection());
    EXPECT_TRUE(e.lastChild().isEntityReference());
    // The reference stays a bare node: the builder does not expand it into children.
    EXPECT_FALSE(e.lastChild().hasChildNodes());
}

TEST(TreeBuilder, CloseElementAtTheDocumentIsRefusedAndChangesNothing)
{
    BuilderFixture f;
    VelDomNodePrivate *documentRecord = f.doc.record();
    // A new builder starts with the document as its current node. There is no element to leave, so
    // the call returns false and the current node stays put.
    EXPECT_FALSE(f.builder.closeElement());
    EXPECT_EQ(f.builder.current(), documentRecord);

    ASSERT_TRUE(f.builder.openElement(VelString(), "a", {}));
    ASSERT_TRUE(f.builder.openElement(VelString(), "b", {}));
    EXPECT_TRUE(f.builder.closeElement());
    EXPECT_EQ(f.builder.current(), f.doc.documentElement().record());
    EXPECT_TRUE(f.builder.closeElement());
    EXPECT_EQ(f.builder.current(), documentRecord);
    // Two opens were matched by two closes, so a third is one too many and is refused just as on
    // the fresh builder.
    EXPECT_FALSE(f.builder.closeElement());
    EXPECT_EQ(f.builder.current(), documentRecord);

    // After the root closed, a second top-level element goes under the document again.
    ASSERT_TRUE(f.builder.openElement(VelString(), "second", {}));
    // The builder itself does not enforce a single root. A driver that needs that rule has to
    // apply it before calling openElement.
    EXPECT_EQ(f.doc.lastChild().nodeName(), "second");
}

TEST(TreeBuilder, CharactersAreNeverPutUnderTheDocument)
{
    // KeepSpacingOnlyText is set so that the refusal of "  " below can't be put down to the
    // dropping of spacing-only text; it comes from the document being the current node.
    BuilderFixture f(VelDomDocument::ParseOption::KeepSpacingOnlyText);
    const struct {
        const char *text;
        bool cdata;
    } cases[] = {{"  ", false}, {"text", false}, {"cd", true}, {"", false}};
    for (const auto &c : cases)
        EXPECT_FALSE(f.builder.addCharacters(c.text, c.cdata)) << c.text;
    EXPECT_FALSE(f.doc.hasChildNodes());
    EXPECT_EQ(f.builder.current(), f.doc.record());
}

TEST(TreeBuilder, AdjacentCharactersStaySeparateNodes)
{
    BuilderFixture f;
    ASSERT_TRUE(f.builder.openElement(VelString(), "r", {}));
    ASSERT_TRUE(f.builder.addCharacters("one", false));
    ASSERT_TRUE(f.builder.addCharacters("two", false));
    VelDomElement r = f.doc.documentElement();
    // Two calls give two text nodes. Joining neighbouring text is left to the caller, so a driver
    // that wants one node must pass the whole run at once.
    ASSERT_EQ(r.childNodes().length(), 2);
    EXPECT_EQ(r.firstChild().nodeValue(), "one");
    EXPECT_EQ(r.lastChild().nodeValue(), "two");
}

TEST(TreeBuilder, CommentsAndInstructionsOutsideTheRootBelongToTheDocument)
{
    BuilderFixture f;
    // The XML declaration enters the tree as an instruction with the target "xml", so that target
    // has to be accepted here.
    ASSERT_TRUE(f.builder.addProcessingInstruction("xml", "version='1.0'"));
    ASSERT_TRUE(f.builder.addComment("before"));
    ASSERT_TRUE(f.builder.openElement(VelString(), "r", {}));
    ASSERT_TRUE(f.builder.closeElement());
    ASSERT_TRUE(f.builder.addComment("after"));
    // Unlike characters, an entity reference is accepted directly under the document, even after
    // the root has closed.
    ASSERT_TRUE(f.builder.addEntityReference("e"));
    std::vector<std::string> names;
    for (VelDomNode c = f.doc.firstChild(); !c.isNull(); c = c.nextSibling())
        names.push_back(c.nodeName().toStdString() + "=" + c.nodeValue().toStdString());
    EXPECT_EQ(names, (std::vector<std::string>{"xml=version='1.0'", "#comment=before", "r=", "#comment=after", "e="}));
}

TEST(TreeBuilder, RefusedFactoriesAppendNothing)
{
    BuilderFixture f(Opt::ProcessNamespaces);
    {
        // Refused under every policy: no local name, no target, no entity name.
        ASSERT_TRUE(f.builder.openElement(VelString(), "r", {}));
        // With namespaces on, "p:" splits into a prefix and an empty local name, which no policy
        // can repair.
        EXPECT_FALSE(f.builder.openElement("urn:x", "p:", {}));
        EXPECT_FALSE(f.builder.openElement(VelString(), "", {}));
        EXPECT_FALSE(f.builder.addProcessingInstruction("", "data"));
        EXPECT_FALSE(f.builder.addEntityReference(""));
    }
    {
        PolicyGuard reject(VelDomImplementation::RejectInvalidData);
        // Each input breaks a rule of XML: a name can't start with a digit, a comment can't hold
        // "--", "]]>" would end the CDATA section and "?>" the instruction, and a lone surrogate
        // is not a character.
        EXPECT_FALSE(f.builder.openElement(VelString(), "1bad", {}));
        EXPECT_FALSE(f.builder.addComment("a--b"));
        EXPECT_FALSE(f.builder.addCharacters("a]]>b", true));
        EXPECT_FALSE(f.builder.addProcessingInstruction("p", "a?>b"));
        EXPECT_FALSE(f.builder.addEntityReference("1e"));
        EXPECT_FALSE(f.builder.addCharacters(VelString(u"\xd800"), false));
    }
    VelDomElement r = f.doc.documentElement();
    EXPECT_FALSE(r.hasChildNodes());
    EXPECT_EQ(f.doc.childNodes().length(), 1);
    // A refused openElement must leave the current node alone. Otherwise the driver's next
    // closeElement would leave the wrong element.
    EXPECT_EQ(f.builder.current(), r.record());
}

TEST(TreeBuilder, DocumentTypeTakesNameAndIdentifiersAndASecondOneReplacesThem)
{
    BuilderFixture f;
    f.builder.beginDocumentType("first", "-//A//EN", "a.dtd");
    f.builder.beginDocumentType("second", VelString(), "b.dtd");
    const VelDomDocumentType dt = f.doc.doctype();
    EXPECT_EQ(dt.name(), "second");
    // The second call passed a null public identifier, so "-//A//EN" from the first must not
    // linger: the fields are replaced as a set, not merged.
    EXPECT_TRUE(dt.publicId().isNull());
    EXPECT_EQ(dt.systemId(), "b.dtd");
    // The document type is reached through doctype() and is not among the document's child nodes.
    EXPECT_FALSE(f.doc.hasChildNodes());
}

TEST(TreeBuilder, InternalSubsetIsCutOutAfterNameAndIdentifiers)
{
    const struct {
        const char *name, *publicId, *systemId, *dtd;
        const char *subset; // nullptr: a null subset
    } cases[] = {
        {"r", nullptr, nullptr, "<!DOCTYPE r [<!ENTITY e \"x\">]>", "<!ENTITY e \"x\">"},
        {"r", nullptr, "r.dtd", "<!DOCTYPE r SYSTEM \"r.dtd\">", nullptr},
        {"r", nullptr, nullptr, "<!DOCTYPE r>", nullptr},
        {"r", nullptr, nullptr, "<!DOCTYPE r []>", ""},
        // Brackets inside the identifiers are passed over.
        {"r", nullptr, "a[1].dtd", "<!DOCTYPE r SYSTEM \"a[1].dtd\">", nullptr},
        {"r", "-//X[//EN", "x].dtd", "<!DOCTYPE r PUBLIC \"-//X[//EN\" \"x].dtd\" [\n <!-- ] -->\n]>",
         "\n <!-- ] -->\n"},
        // The last ']' closes the subset, comments and line breaks are kept verbatim.
        {"doc", nullptr, nullptr, "<!DOCTYPE doc [\n<!ATTLIST doc a CDATA \"[x]\">\n]>",
         "\n<!ATTLIST doc a CDATA \"[x]\">\n"},
        // A ']' before the '[' is no subset.
        {"r", nullptr, nullptr, "<!DOCTYPE r ] [>", nullptr},
    };
    for (const auto &c : cases) {
        BuilderFixture f;
        f.builder.beginDocumentType(c.name, c.publicId ? VelString(c.publicId) : VelString(),
                                    c.systemId ? VelString(c.systemId) : VelString());
        // Takes the text of the whole declaration. In the PUBLIC row the '[' and ']' inside the
        // quoted identifiers are skipped, the subset starts after the third opening step, the bare
        // '[', and the ']' in the comment stays because a later one closes it.
        f.builder.readInternalSubset(c.dtd);
        const VelString subset = f.doc.doctype().internalSubset();
        if (c.subset) {
            // Null and empty mean different things: `<!DOCTYPE r []>` has a subset that is empty,
            // while `<!DOCTYPE r>` has none and gives null.
            EXPECT_FALSE(subset.isNull()) << c.dtd;
            EXPECT_EQ(subset, c.subset) << c.dtd;
        } else {
            EXPECT_TRUE(subset.isNull()) << c.dtd << " gave " << subset;
        }
    }
}

TEST(TreeBuilder, ReadingASecondSubsetReplacesTheFirst)
{
    BuilderFixture f;
    f.builder.beginDocumentType("r", VelString(), VelString());
    f.builder.readInternalSubset("<!DOCTYPE r [<!ENTITY a \"1\">]>");
    f.builder.readInternalSubset("<!DOCTYPE r>");
    // A declaration without brackets resets the subset to null, so the entity text of the first
    // call does not survive.
    EXPECT_TRUE(f.doc.doctype().internalSubset().isNull());
}

TEST(TreeBuilder, EntitiesAndNotationsJoinTheDocumentTypeAndItsMaps)
{
    BuilderFixture f;
    f.builder.beginDocumentType("r", VelString(), VelString());
    f.builder.declareExternalEntity("ext", VelString(), "ext.xml", VelString());
    // The arguments are name, public identifier, system identifier and notation name. The notation
    // "gif" is declared only on the next line, so an entity may name one that does not exist yet.
    f.builder.declareExternalEntity("img", "-//I//EN", "i.gif", "gif");
    f.builder.declareNotation("gif", "-//G//EN", VelString());

    const VelDomDocumentType dt = f.doc.doctype();
    // The doctype's children hold entities and notations together, two plus one, while the two
    // maps list them by kind.
    EXPECT_EQ(dt.childNodes().length(), 3);
    EXPECT_EQ(dt.entities().length(), 2);
    EXPECT_EQ(dt.notations().length(), 1);
    const VelDomEntity img = dt.entities().namedItem("img").toEntity();
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.publicId(), "-//I//EN");
    EXPECT_EQ(img.systemId(), "i.gif");
    EXPECT_EQ(img.notationName(), "gif");
    EXPECT_EQ(img.parentNode(), dt);
    EXPECT_EQ(img.ownerDocument(), f.doc);
    // Declarations get no position although the reader has one; the notation and the doctype
    // itself also report -1.
    EXPECT_EQ(img.lineNumber(), -1);
    const VelDomEntity ext = dt.entities().namedItem("ext").toEntity();
    EXPECT_TRUE(ext.publicId().isNull());
    EXPECT_TRUE(ext.notationName().isNull());
    const VelDomNotation gif = dt.notations().namedItem("gif").toNotation();
    ASSERT_FALSE(gif.isNull());
    EXPECT_EQ(gif.publicId(), "-//G//EN");
    EXPECT_TRUE(gif.systemId().isNull());
    EXPECT_EQ(gif.columnNumber(), -1);
    EXPECT_EQ(dt.lineNumber(), -1);
}

TEST(TreeBuilder, RecordErrorKeepsTheLatestMessageAtTheTokenizersPosition)
{
    BuilderFixture f;
    EXPECT_TRUE(f.builder.outcome.message.isNull());
    EXPECT_EQ(f.builder.outcome.line, 0);
    EXPECT_EQ(f.builder.outcome.column, 0);

    // The result is false on both calls, so a caller can record a failure and return it in one
    // statement.
    EXPECT_FALSE(f.builder.recordError("first"));
    EXPECT_EQ(f.builder.outcome.message, "first");
    EXPECT_EQ(f.builder.outcome.line, f.reader.lineNumber());
    EXPECT_EQ(f.builder.outcome.column, f.reader.columnNumber());

    // Two more tokens take the reader past `<a>` and its text, so a position left over from the
    // first error would show.
    f.reader.readNext();
    f.reader.readNext();
    EXPECT_FALSE(f.builder.recordError("second"));
    EXPECT_EQ(f.builder.outcome.message, "second");
    EXPECT_EQ(f.builder.outcome.line, f.reader.lineNumber());
    EXPECT_EQ(f.builder.outcome.column, f.reader.columnNumber());
    EXPECT_FALSE(bool(f.builder.outcome));
}

// A driver that shares its name strings lets the builder remember what the check made of each
// element name: a name the policy refuses or repairs must come out as the factory makes it every
// time the same string comes back, under the policy of that parse.
TEST(TreeBuilder, SharedElementNamesAreCheckedAsTheFactoryChecksThem)
{
    for (const bool namespaces : {false, true}) {
        SCOPED_TRACE(namespaces);
        const VelString root("r"), bad("1bad"), spaced("a b"), noUri, noPrefix = VelString::empty();
        // A Name holds pointers, not strings, so the strings above must outlive every Name and
        // every builder that is handed one. Local and qualified name are the same string here,
        // since none has a prefix.
        auto named = [&](const VelString &q) { return VelDomTreeBuilder::Name{&q, &noUri, &noPrefix, &q}; };
        const VelDomTreeBuilder::Name rootName = named(root), badName = named(bad), spacedName = named(spaced);
        for (const auto policy : {VelDomImplementation::RejectInvalidData, VelDomImplementation::DropInvalidData}) {
            PolicyGuard guard(policy);
            VelDomDocument doc(VelString("initial"));
            // The reader may be null, since these calls need no position. Each policy gets a new
            // builder, so what was remembered under one can't answer for the other.
            VelDomTreeBuilder builder(static_cast<VelDomDocumentPrivate *>(doc.record()), nullptr,
                                      namespaces ? Opt::ProcessNamespaces : Opt::NoParseOptions);
            // Comes before the first openElement, as it tells the builder that equal names arrive
            // as the same strings and a check may be reused.
            builder.setNamesUnique();
            ASSERT_TRUE(builder.openElement(rootName, nullptr, nullptr, 0));
            // The first round has each name checked afresh; the second brings the same strings
            // back, when a remembered result may be used and must agree.
            for (int round = 0; round < 2; ++round) {
                for (const VelDomTreeBuilder::Name *n : {&badName, &spacedName}) {
                    const bool opened = builder.openElement(*n, nullptr, nullptr, 0);
                    EXPECT_EQ(opened, policy == VelDomImplementation::DropInvalidData) << n->qualified->toStdString();
                    // Closing after a refusal would close "r" instead, and the later elements
                    // would land under the document.
                    if (opened)
                        builder.closeElement();
                }
            }
            std::string names;
            for (VelDomElement e = doc.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
                names += e.tagName().toStdString() + " ";
            // Dropping invalid characters turns "1bad" into "bad" and "a b" into "ab", once per
            // round. Under the rejecting policy "r" stays empty.
            EXPECT_EQ(names, policy == VelDomImplementation::DropInvalidData ? "bad ab bad ab " : "");
        }
    }
}
