// Documents and the implementation: construction, document types, the feature test, the policy,
// cloning, clearing for a parse, createDocument and createDocumentType.
#include "tree_support.h"

#include "xml/dom/kinds/veldomdocumenttype_p.h"

#include <gtest/gtest.h>

using treetest::CapturedWarnings;
using treetest::children;
using treetest::PolicyScope;

namespace {

// clear() and resetForParse() are steps of a parse that no call of the API runs alone.
VelDomDocumentPrivate *recordOf(const VelDomDocument &doc)
{
    // The cast is valid because a document handle holds a document record. Callers use the result
    // at once, so doc must not be null.
    return static_cast<VelDomDocumentPrivate *>(doc.record());
}

} // namespace

// A default-made document has no record, and reading from it does not create one. The factory test
// below shows which calls do.
TEST(Document, DefaultConstructedIsNull)
{
    const VelDomDocument doc;
    EXPECT_TRUE(doc.isNull());
    EXPECT_TRUE(doc.doctype().isNull());
    EXPECT_TRUE(doc.implementation().isNull());
    EXPECT_TRUE(doc.documentElement().isNull());
    EXPECT_EQ(doc.nodeType(), VelDomNode::BASE_NODE);
}

TEST(Document, NamedDocumentHasItsOwnDocumentType)
{
    VelDomDocument doc("books");
    EXPECT_EQ(doc.nodeName(), "#document");
    EXPECT_EQ(doc.nodeType(), VelDomNode::DOCUMENT_NODE);
    // The document type has the document as its parent but is not in its child list, so a new
    // document counts as childless while doctype() already returns a node.
    EXPECT_FALSE(doc.hasChildNodes());
    EXPECT_TRUE(doc.firstChild().isNull());
    EXPECT_TRUE(doc.documentElement().isNull());
    EXPECT_TRUE(doc.nodeValue().isNull());
    EXPECT_TRUE(doc.localName().isNull());
    // A node that was not parsed has no source position, which reads as -1.
    EXPECT_EQ(doc.lineNumber(), -1);
    VelDomDocumentType dt = doc.doctype();
    EXPECT_EQ(dt.name(), "books");
    EXPECT_EQ(dt.parentNode(), doc);
    EXPECT_EQ(dt.ownerDocument(), doc);
    EXPECT_TRUE(dt.publicId().isNull());
    EXPECT_TRUE(dt.systemId().isNull());
    // Passing a name, even a null one, makes a real document with a document type. Only the
    // constructor without arguments leaves the handle null.
    EXPECT_TRUE(VelDomDocument(VelString()).doctype().name().isNull());
}

TEST(Document, DocumentElementIsTheFirstElementChild)
{
    VelDomDocument doc;
    doc.appendChild(doc.createProcessingInstruction("xml", "version='1.0'"));
    doc.appendChild(doc.createComment("c"));
    VelDomElement first = doc.createElement("first");
    doc.appendChild(first);
    // A second element at the top level is accepted; documentElement() keeps returning the first
    // one in child order, past the instruction and the comment.
    doc.appendChild(doc.createElement("second"));
    EXPECT_EQ(doc.documentElement(), first);
}

TEST(Document, ImplementationsAreOwnRecords)
{
    VelDomDocument a("a"), b("b");
    EXPECT_FALSE(a.implementation().isNull());
    // Asking twice must give the same record; equality of handles here means identity of records,
    // as the next line shows with a second document.
    EXPECT_EQ(a.implementation(), a.implementation());
    EXPECT_NE(a.implementation(), b.implementation());
    VelDomNode clone = a.cloneNode(false);
    // A clone gets its own implementation, even a shallow one.
    EXPECT_NE(clone.toDocument().implementation(), a.implementation());

    // Implementation handles count their record.
    VelDomImplementation kept = a.implementation();
    VelDomImplementation copy(kept), assigned;
    assigned = copy;
    // Assignment to itself must not release the record before taking it again, or kept and copy
    // would be left with a wrong count.
    assigned = assigned;
    EXPECT_EQ(assigned, kept);
    // Drops the document that the implementation came from. The remaining handles must keep the
    // record usable on their own.
    a = VelDomDocument();
    EXPECT_FALSE(kept.isNull());
    EXPECT_TRUE(kept.hasFeature("XML", "1.0"));
}

TEST(Document, HasFeature)
{
    struct Case {
        const char *feature;
        VelString version;
        bool expected;
    };
    // Feature and version are compared exactly, so "xml" and "1.0 " with a trailing space both
    // fail. A null or an empty version asks for any version and matches.
    const Case cases[] = {
        {"XML", "1.0", true},       {"XML", VelString::empty(), true},
        {"XML", VelString(), true}, {"xml", "1.0", false},
        {"XML", "2.0", false},      {"XML", "1.0 ", false},
        {"HTML", "1.0", false},     {"", VelString(), false},
    };
    VelDomDocument doc;
    // The element is thrown away; the call is there because it gives the null handle a record, and
    // with it an implementation to ask.
    doc.createElement("e");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.feature) + "/" + c.version.toStdString());
        // The same answers are expected from a null implementation handle, so hasFeature() must
        // not depend on a record.
        EXPECT_EQ(VelDomImplementation().hasFeature(c.feature, c.version), c.expected);
        EXPECT_EQ(doc.implementation().hasFeature(c.feature, c.version), c.expected);
        EXPECT_EQ(doc.isSupported(c.feature, c.version), c.expected);
    }
}

TEST(Document, InvalidDataPolicyIsProcessWide)
{
    // The policy outlives a test, so this line also relies on earlier tests in the same process
    // having put it back.
    EXPECT_EQ(VelDomImplementation::invalidDataPolicy(), VelDomImplementation::AcceptInvalidData);
    VelDomDocument a, b;
    EXPECT_FALSE(a.createElement("1x").isNull());
    {
        // The extra block ends the scope object's life before the last two checks, which then see
        // the old policy again.
        PolicyScope reject(VelDomImplementation::RejectInvalidData);
        EXPECT_EQ(VelDomImplementation::invalidDataPolicy(), VelDomImplementation::RejectInvalidData);
        EXPECT_TRUE(a.createElement("1x").isNull());
        // Neither document was told about the policy, and b has not made a node yet. Both refuse
        // "1x", since the setting belongs to the process and not to a document.
        EXPECT_TRUE(b.createElement("1x").isNull());
        EXPECT_FALSE(b.createElement("x1").isNull());
    }
    EXPECT_EQ(VelDomImplementation::invalidDataPolicy(), VelDomImplementation::AcceptInvalidData);
    EXPECT_FALSE(b.createElement("1x").isNull());
}

TEST(Document, ElementByIdWarnsAndFindsNothing)
{
    VelDomDocument doc;
    VelDomElement e = doc.createElement("e");
    // An attribute called id with the wanted value is present, so the null result does not come
    // from a lack of candidates.
    e.setAttribute("id", "one");
    doc.appendChild(e);
    CapturedWarnings warnings;
    EXPECT_TRUE(doc.elementById("one").isNull());
    EXPECT_TRUE(VelDomDocument().elementById("one").isNull());
    // Round brackets select the constructor for count and value: two copies of one message. The
    // null document warns as well, unlike splitText() on a null handle, which is silent.
    const std::vector<std::string> expected(
        2, "default: elementById() is not implemented and will always return a null node.");
    EXPECT_EQ(warnings.all(), expected);
}

TEST(Document, DocumentFromADocumentTypeSharesIt)
{
    VelDomDocument owner("r");
    VelDomDocumentType dt = owner.doctype();
    VelDomDocument sharing(dt);
    EXPECT_EQ(sharing.doctype(), dt);
    EXPECT_EQ(dt.parentNode(), owner); // not re-parented
    // Writes through the record of one document and reads through the other. A copied document
    // type would still say "r" there.
    recordOf(sharing)->doctype->name = "changed";
    EXPECT_EQ(owner.doctype().name(), "changed");

    // Made without any document, this type has no parent, and using it for a document does not
    // give it one.
    VelDomDocumentType free = VelDomImplementation().createDocumentType("f", VelString(), VelString());
    VelDomDocument fromFree(free);
    EXPECT_EQ(fromFree.doctype(), free);
    EXPECT_TRUE(free.parentNode().isNull());

    // Braces are needed here: with round brackets the line would declare a function. A null type
    // counts as none given, so the document makes its own, unnamed and with itself as parent.
    VelDomDocument fromNull{VelDomDocumentType()};
    EXPECT_FALSE(fromNull.doctype().isNull());
    EXPECT_EQ(fromNull.doctype().parentNode(), fromNull);
    EXPECT_TRUE(fromNull.doctype().name().isNull());
}

TEST(Document, ClonesHaveTheirOwnDocumentType)
{
    VelDomDocument doc("r");
    VelDomElement root = doc.createElement("root");
    doc.appendChild(root);
    root.appendChild(doc.createTextNode("t"));
    for (bool deep : {false, true}) {
        SCOPED_TRACE(deep ? "deep" : "shallow");
        VelDomDocument copy = doc.cloneNode(deep).toDocument();
        ASSERT_FALSE(copy.isNull());
        // Cloning copies the document type, in contrast to the constructor above, which shares it.
        // This holds for shallow clones too.
        EXPECT_NE(copy.doctype(), doc.doctype());
        EXPECT_EQ(copy.doctype().name(), "r");
        EXPECT_EQ(copy.doctype().parentNode(), copy);
        EXPECT_TRUE(copy.parentNode().isNull());
        // A document is its own owner, so the clone must name itself and not the document it was
        // copied from.
        EXPECT_EQ(copy.ownerDocument(), copy);
        if (deep) {
            EXPECT_EQ(children(copy), "root");
            EXPECT_EQ(children(copy.documentElement()), "'t'");
            EXPECT_NE(copy.documentElement(), root);
            // Copied nodes have to move to the new owner; one still pointing at doc would tie the
            // two trees together.
            EXPECT_EQ(copy.documentElement().ownerDocument(), copy);
        } else {
            EXPECT_FALSE(copy.hasChildNodes());
        }
    }
}

// Each factory is called on a null document handle, which must turn into a real document with a
// document type before the node is made.
TEST(Document, FactoriesGiveANullHandleADocument)
{
    struct Case {
        const char *what;
        std::function<VelDomNode(VelDomDocument &)> make;
    };
    const Case cases[] = {
        {"createElement", [](VelDomDocument &d) { return VelDomNode(d.createElement("e")); }},
        {"createElementNS", [](VelDomDocument &d) { return VelDomNode(d.createElementNS("urn:x", "e")); }},
        {"createAttribute", [](VelDomDocument &d) { return VelDomNode(d.createAttribute("a")); }},
        {"createAttributeNS", [](VelDomDocument &d) { return VelDomNode(d.createAttributeNS("urn:x", "a")); }},
        {"createTextNode", [](VelDomDocument &d) { return VelDomNode(d.createTextNode("t")); }},
        {"createComment", [](VelDomDocument &d) { return VelDomNode(d.createComment("c")); }},
        {"createCDATASection", [](VelDomDocument &d) { return VelDomNode(d.createCDATASection("c")); }},
        {"createProcessingInstruction",
         [](VelDomDocument &d) { return VelDomNode(d.createProcessingInstruction("t", "d")); }},
        {"createEntityReference", [](VelDomDocument &d) { return VelDomNode(d.createEntityReference("r")); }},
        {"createDocumentFragment", [](VelDomDocument &d) { return VelDomNode(d.createDocumentFragment()); }},
        {"refused name", [](VelDomDocument &d) { return VelDomNode(d.createElement("")); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VelDomDocument doc;
        VelDomNode made = c.make(doc);
        EXPECT_FALSE(doc.isNull());
        EXPECT_EQ(doc.nodeType(), VelDomNode::DOCUMENT_NODE);
        EXPECT_FALSE(doc.doctype().isNull());
        // The case with the refused empty name returns a null node, yet the document has been
        // created by then. The checks above therefore run for it too.
        if (!made.isNull()) {
            EXPECT_EQ(made.ownerDocument(), doc);
            EXPECT_TRUE(made.parentNode().isNull());
        }
    }
    VelDomDocument untouched;
    // Importing a null node has nothing to make, so unlike the factories it leaves the handle
    // null.
    EXPECT_TRUE(untouched.importNode(VelDomNode(), true).isNull());
    EXPECT_TRUE(untouched.isNull());
}

TEST(Document, ClearAndResetForParse)
{
    VelDomDocument doc("old");
    VelDomElement root = doc.createElement("root");
    doc.appendChild(root);
    // No handle is kept to this comment, whereas root is held and can be examined after clear().
    doc.appendChild(doc.createComment("gone"));
    VelDomDocumentType oldDoctype = doc.doctype();
    VelDomImplementation oldImplementation = doc.implementation();
    // Taken while the tree is full, so these lists have to notice that clear() empties it.
    const treetest::LiveLists lists({doc}, {"root"});

    // Takes away the children, the document type and the implementation together. Until
    // resetForParse() runs, doctype() and implementation() return null.
    recordOf(doc)->clear();
    EXPECT_FALSE(doc.hasChildNodes());
    EXPECT_TRUE(doc.doctype().isNull());
    EXPECT_TRUE(doc.implementation().isNull());
    EXPECT_TRUE(lists.follow());
    // Survivors are free nodes of the document.
    EXPECT_TRUE(root.parentNode().isNull());
    EXPECT_EQ(root.ownerDocument(), doc);
    EXPECT_TRUE(oldDoctype.parentNode().isNull());
    EXPECT_EQ(oldDoctype.ownerDocument(), doc);
    EXPECT_EQ(oldDoctype.name(), "old");

    // Makes a fresh document type and implementation in place of the old ones; the type has no
    // name yet, and its entity map is empty.
    recordOf(doc)->resetForParse();
    ASSERT_FALSE(doc.doctype().isNull());
    EXPECT_NE(doc.doctype(), oldDoctype);
    EXPECT_TRUE(doc.doctype().name().isNull());
    EXPECT_EQ(doc.doctype().parentNode(), doc);
    EXPECT_FALSE(doc.implementation().isNull());
    EXPECT_NE(doc.implementation(), oldImplementation);
    EXPECT_EQ(doc.doctype().entities().length(), 0);

    // Without a clear first, the old ones are let go as well.
    VelDomDocumentType second = doc.doctype();
    // The type being replaced must lose its parent link here too, because the handle second
    // outlives its place in the document.
    recordOf(doc)->resetForParse();
    EXPECT_NE(doc.doctype(), second);
    EXPECT_TRUE(second.parentNode().isNull());
}

TEST(Document, CreateDocument)
{
    // A null implementation handle is enough for createDocument() and createDocumentType().
    VelDomImplementation impl;
    VelDomDocument doc = impl.createDocument("urn:x", "p:root", VelDomDocumentType());
    ASSERT_FALSE(doc.isNull());
    VelDomElement root = doc.documentElement();
    EXPECT_EQ(root.prefix(), "p");
    EXPECT_EQ(root.localName(), "root");
    EXPECT_EQ(root.namespaceURI(), "urn:x");
    EXPECT_EQ(root.parentNode(), doc);
    EXPECT_FALSE(doc.doctype().isNull());
    EXPECT_EQ(doc.doctype().parentNode(), doc);

    // A qualified name that is empty or ends after the prefix gives no document at all, not one
    // without a root.
    EXPECT_TRUE(impl.createDocument("urn:x", "", VelDomDocumentType()).isNull());
    EXPECT_TRUE(impl.createDocument("urn:x", "p:", VelDomDocumentType()).isNull());

    VelDomDocumentType dt = impl.createDocumentType("root", "-//P//EN", "r.dtd");
    // With a null namespace the name is taken whole, so the root has a null prefix.
    VelDomDocument withType = impl.createDocument(VelString(), "root", dt);
    EXPECT_EQ(withType.doctype(), dt);
    EXPECT_TRUE(dt.parentNode().isNull()); // shared, not re-parented
    EXPECT_TRUE(withType.documentElement().prefix().isNull());
}

TEST(Document, CreateDocumentType)
{
    VelDomImplementation impl;
    VelDomDocumentType dt = impl.createDocumentType("p:root", "-//P//EN", "r.dtd");
    ASSERT_FALSE(dt.isNull());
    EXPECT_EQ(dt.name(), "p:root"); // no prefix is split off
    EXPECT_TRUE(dt.prefix().isNull());
    EXPECT_EQ(dt.publicId(), "-//P//EN");
    EXPECT_EQ(dt.systemId(), "r.dtd");
    EXPECT_TRUE(dt.internalSubset().isNull());
    EXPECT_TRUE(dt.parentNode().isNull());
    // Until it is given to a document, a type stands alone with neither owner nor parent.
    EXPECT_TRUE(dt.ownerDocument().isNull());
    EXPECT_EQ(dt.entities().length(), 0);

    // A null system id discards the public id as well, so publicId() is null although one was
    // passed.
    VelDomDocumentType noSystem = impl.createDocumentType("r", "-//P//EN", VelString());
    EXPECT_TRUE(noSystem.publicId().isNull());
    EXPECT_TRUE(noSystem.systemId().isNull());
    // An empty system id is not a null one: the public id is kept and systemId() is empty but not
    // null.
    VelDomDocumentType emptySystem = impl.createDocumentType("r", "-//P//EN", "");
    EXPECT_EQ(emptySystem.publicId(), "-//P//EN");
    EXPECT_FALSE(emptySystem.systemId().isNull());

    // An empty name and "p:" are refused under each policy, even AcceptInvalidData, which lets
    // createElement("1x") through. The scope object restores the policy after each round.
    for (auto policy : {VelDomImplementation::AcceptInvalidData, VelDomImplementation::DropInvalidData,
                        VelDomImplementation::RejectInvalidData}) {
        PolicyScope scope(policy);
        EXPECT_TRUE(impl.createDocumentType("", VelString(), VelString()).isNull());
        EXPECT_TRUE(impl.createDocumentType("p:", VelString(), VelString()).isNull());
    }
}
