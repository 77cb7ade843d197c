// Factories under the three invalid-data policies, and importNode.
#include "tree_support.h"

#include "xml/dom/kinds/veldomdocumenttype_p.h"

#include <gtest/gtest.h>

#include <functional>

using treetest::children;
using treetest::PolicyScope;

namespace {

using Policy = VelDomImplementation::InvalidDataPolicy;
// Shorthands for the three policies, used by both policy tables in this file.
constexpr Policy Accept = VelDomImplementation::AcceptInvalidData;
constexpr Policy Drop = VelDomImplementation::DropInvalidData;
constexpr Policy Reject = VelDomImplementation::RejectInvalidData;

// Names the factory together with the argument under test. PITarget and PIData call the same
// factory, but the first puts the input in the target and the second in the data.
enum class Kind { Element, ElementNS, Attribute, AttributeNS, Text, Comment, CData, PITarget, PIData, EntityRef };

// Passes the input to one factory and returns whatever handle it gives, so a refusal comes out as
// a null handle. The other argument of each two-argument factory is a fixed value that the tables
// also see accepted, such as "urn:x" or "target", so a null result must come from the input.
VelDomNode make(VelDomDocument &doc, Kind kind, const VelString &input)
{
    switch (kind) {
    case Kind::Element:
        return doc.createElement(input);
    case Kind::ElementNS:
        return doc.createElementNS("urn:x", input);
    case Kind::Attribute:
        return doc.createAttribute(input);
    case Kind::AttributeNS:
        return doc.createAttributeNS("urn:x", input);
    case Kind::Text:
        return doc.createTextNode(input);
    case Kind::Comment:
        return doc.createComment(input);
    case Kind::CData:
        return doc.createCDATASection(input);
    case Kind::PITarget:
        return doc.createProcessingInstruction(input, "data");
    case Kind::PIData:
        return doc.createProcessingInstruction("target", input);
    case Kind::EntityRef:
        return doc.createEntityReference(input);
    }
    // Reached only with a value outside the enumeration. The null handle would then read as a
    // refusal in the caller.
    return VelDomNode();
}

// What the factory stored: the qualified name for named kinds, the value for data kinds.
VelString madeOf(const VelDomNode &n, Kind kind)
{
    // Named kinds go through nodeName(), which puts prefix and local part together again. That is
    // how the row "p:1a" can expect "p:a" and show both that the prefix stayed and that the digit
    // went.
    switch (kind) {
    case Kind::Text:
    case Kind::Comment:
    case Kind::CData:
    case Kind::PIData:
        return n.nodeValue();
    default:
        return n.nodeName();
    }
}

// Builds a string from UTF-16 code units. The rows need this for input such as a lone \xD800,
// which has no valid UTF-8 form and could not be written as a plain literal.
VelString u16(std::u16string_view s)
{
    return VelString::fromUtf16(s);
}

} // namespace

// Each row sets a policy, sends one input through one factory and checks either the refusal or the
// exact stored string.
TEST(Factories, ValidationUnderEachPolicy)
{
    struct Case {
        Policy policy;
        Kind kind;
        // Some literals are split in two so that the compiler reads them as meant. A hex escape
        // takes in every hex digit that follows, so "\x01b" would be the single character 0x1B,
        // and "?" "?>>x" is split because two question marks followed by > form a trigraph in
        // older language modes.
        VelString input;
        bool refused;
        VelString expected; // when not refused
        // Set where the stored value must be null and not merely empty. Text made only of dropped
        // characters, or of nothing, gives null, while the comment "----" loses both pairs and
        // gives an empty string that is not null. Rows that leave this field out get false.
        bool expectNull = false;
    };
    // U+1F600 takes two UTF-16 units, \xD83D then \xDE00. The pair has to survive Drop and Reject
    // as one character, although either half alone, or the two in the wrong order, is not allowed.
    const VelString smiley = u16(u"a\U0001F600b");
    // The three policies often share an input, so their answers can be compared: "1ab" stays as it
    // is under Accept, becomes "ab" under Drop and is refused under Reject. A name that Drop
    // leaves with nothing, such as "123", is refused as an empty one is.
    const Case cases[] = {
        // Empty names and empty local parts are refused whatever the policy.
        {Accept, Kind::Element, "", true, {}},
        {Drop, Kind::Element, "", true, {}},
        {Reject, Kind::Element, "", true, {}},
        {Accept, Kind::ElementNS, "p:", true, {}},
        {Drop, Kind::ElementNS, "p:", true, {}},
        {Reject, Kind::ElementNS, "p:", true, {}},
        {Accept, Kind::AttributeNS, "p:", true, {}},
        {Accept, Kind::PITarget, "", true, {}},
        {Drop, Kind::PITarget, "", true, {}},
        {Reject, Kind::PITarget, "", true, {}},
        {Accept, Kind::EntityRef, "", true, {}},
        // A namespace-unaware name may end in a colon.
        {Accept, Kind::Element, "a:", false, "a:"},
        {Drop, Kind::Element, "a:", false, "a:"},
        {Reject, Kind::Element, "a:", false, "a:"},
        // Accept takes names and data unchanged.
        {Accept, Kind::Element, "a b", false, "a b"},
        {Accept, Kind::Element, "1ab", false, "1ab"},
        {Accept, Kind::Attribute, "=", false, "="},
        {Accept, Kind::Comment, "a--b", false, "a--b"},
        {Accept, Kind::CData, "a]]>b", false, "a]]>b"},
        {Accept, Kind::PIData, "a?>b", false, "a?>b"},
        {Accept, Kind::Text, u16(u"a\x01\xD800"), false, u16(u"a\x01\xD800")},
        // Drop repairs names: leading non-letters go, inner spaces go, _ and : may lead.
        {Drop, Kind::Element, "1ab", false, "ab"},
        {Drop, Kind::Element, "123", true, {}},
        {Drop, Kind::Element, "a b c", false, "abc"},
        {Drop, Kind::Element, "_a", false, "_a"},
        {Drop, Kind::Element, ":a", false, ":a"},
        {Drop, Kind::Element, "-.9x", false, "x"},
        {Drop, Kind::Attribute, "a=b", false, "ab"},
        {Drop, Kind::EntityRef, "#amp", false, "amp"},
        {Drop, Kind::PITarget, "1x", false, "x"},
        // ...but only the local part of a qualified name: the prefix is never tested.
        {Drop, Kind::ElementNS, "1 p:x y", false, "1 p:xy"},
        {Drop, Kind::ElementNS, "p:9", true, {}},
        {Drop, Kind::AttributeNS, "p:1a", false, "p:a"},
        {Drop, Kind::ElementNS, ":a b", false, "ab"},
        {Accept, Kind::ElementNS, ":ab", false, "ab"},
        // Reject refuses every offending character.
        {Reject, Kind::Element, "1ab", true, {}},
        {Reject, Kind::Element, "a b", true, {}},
        {Reject, Kind::Element, "ab", false, "ab"},
        {Reject, Kind::ElementNS, "1 p:x", false, "1 p:x"},
        // Character data: characters XML does not allow are dropped or refuse the data.
        {Drop, Kind::Text,
         u16(u"a\x01"
             u"b"),
         false, "ab"},
        {Reject,
         Kind::Text,
         u16(u"a\x01"
             u"b"),
         true,
         {}},
        {Drop, Kind::Text, u16(u"\x01\x02"), false, {}, true},
        {Drop, Kind::Text, "", false, {}, true},
        {Drop, Kind::Text, smiley, false, smiley},
        {Reject, Kind::Text, smiley, false, smiley},
        {Drop, Kind::Text,
         u16(u"a\xD800"
             u"b"),
         false, "ab"},
        {Reject,
         Kind::Text,
         u16(u"a\xD800"
             u"b"),
         true,
         {}},
        {Drop, Kind::Text, u16(u"a\xDC00"), false, "a"},
        {Drop, Kind::Text, u16(u"\xDE00\xD83D"), false, {}, true},
        {Drop, Kind::Text,
         u16(u"\xFFFE"
             u"x\xFFFF"),
         false, "x"},
        // Text keeps what comments, CDATA sections and instructions may not hold.
        {Drop, Kind::Text, "a]]>--?>", false, "a]]>--?>"},
        // Forbidden sequences, including those a removal forms.
        {Drop, Kind::Comment, "----", false, ""},
        {Drop, Kind::Comment, "---", false, "-"},
        {Drop, Kind::Comment, "a--b--c", false, "abc"},
        {Reject, Kind::Comment, "----", true, {}},
        {Reject, Kind::Comment, "a-b", false, "a-b"},
        {Drop, Kind::CData, "a]]>b]]>c", false, "abc"},
        {Drop, Kind::CData, "a]]]]>>>b", false, "a>b"},
        {Reject, Kind::CData, "a]]>", true, {}},
        {Drop, Kind::PIData,
         "?"
         "?>>x",
         false, "x"},
        {Reject, Kind::PIData, "a?>", true, {}},
        // The character check comes first.
        {Drop, Kind::Comment, u16(u"-\x01-"), false, ""},
        {Reject, Kind::Comment, u16(u"a\x01"), true, {}},
    };
    for (const Case &c : cases) {
        // The policy, the kind number and the input name the failing row, since every row runs
        // through the same assertions.
        SCOPED_TRACE(::testing::Message()
                     << "policy " << c.policy << " kind " << int(c.kind) << " input '" << c.input << "'");
        // The policy has to be in force before make() runs, because the factories judge their
        // input during the call. The scope lasts for one row, so the next row starts by setting
        // its own.
        PolicyScope scope(c.policy);
        VelDomDocument doc;
        VelDomNode n = make(doc, c.kind, c.input);
        // An ASSERT, because the checks below read the node and mean nothing when the refusal
        // itself came out wrong. A mismatch ends the whole test, so later rows do not run.
        ASSERT_EQ(n.isNull(), c.refused);
        if (c.refused)
            continue;
        // For the NS kinds this is the qualified name. With ":a b" the prefix is empty, so the
        // name has no colon and reads "ab".
        const VelString made = madeOf(n, c.kind);
        if (c.expectNull) {
            EXPECT_TRUE(made.isNull()) << made;
        } else {
            // Nullness is checked apart from the text, so the result does not depend on how ==
            // compares a null string with an empty one.
            EXPECT_FALSE(made.isNull());
            EXPECT_EQ(made, c.expected);
        }
    }
}

// Refused names and data give a null handle and leave the document as it was; an accepted node
// is free, owned by the document, and its handle is its only holder (a count a factory leaves
// too high leaks it, which the sanitizer runs report).
TEST(Factories, RefusalsGiveNullHandlesAndAcceptedNodesAreFree)
{
    // Reject holds for the whole test. The later createElement("e") runs under it too, which shows
    // that a valid name still passes.
    PolicyScope scope(Reject);
    VelDomDocument doc("d");
    // Each factory that takes text gets at least one input it must refuse, and the instruction
    // factory gets two: bad data with a good target, then a bad target with good data.
    const VelDomNode refused[] = {
        doc.createElement("1"),
        doc.createElementNS("urn:x", "p:1"),
        doc.createAttribute(""),
        doc.createAttributeNS(VelString(), "a b"),
        doc.createTextNode(u16(u"\x01")),
        doc.createComment("--"),
        doc.createCDATASection("]]>"),
        doc.createProcessingInstruction("t", "?>"),
        doc.createProcessingInstruction("1", "d"),
        doc.createEntityReference("a b"),
    };
    for (const VelDomNode &n : refused)
        EXPECT_TRUE(n.isNull());
    // The document was given the name "d", yet it has no child nodes: the document type made from
    // that name is not counted among the children.
    EXPECT_FALSE(doc.hasChildNodes());

    VelDomElement e = doc.createElement("e");
    ASSERT_FALSE(e.isNull());
    EXPECT_EQ(e.ownerDocument(), doc);
    EXPECT_TRUE(e.parentNode().isNull());
    // The tree has to take its own hold on the element here, since the next statement gives up the
    // handle. Without that hold, the tagName() call below would read a freed record.
    doc.appendChild(e);
    e = VelDomElement();
    EXPECT_EQ(doc.documentElement().tagName(), "e"); // kept by the tree alone
}

// Checks each new node against a row of type code, names and namespace, then checks what all of
// them share: the owner, no parent, no children and no source line.
TEST(Factories, WhatEachFactoryMakes)
{
    VelDomDocument doc;
    struct Case {
        const char *what;
        VelDomNode node;
        // The DOM node type code written as a plain number, so a change to the enumeration's
        // values would fail here.
        int type;
        // Holds the local name in the NS rows and the node name in the others. The qualified name
        // "p:e" is therefore "e" in the namespace-aware row and stays "p:e" in the plain one.
        const char *name;
        // Null and empty are different answers here. A name without a colon gives a null prefix
        // and URI when the URI passed is null, but empty ones when the URI passed is empty.
        const char *prefix;       // nullptr: null
        const char *namespaceURI; // nullptr: null
    };
    const Case cases[] = {
        {"element", doc.createElement("p:e"), 1, "p:e", nullptr, nullptr},
        {"element NS", doc.createElementNS("urn:x", "p:e"), 1, "e", "p", "urn:x"},
        {"element NS, null URI, no colon", doc.createElementNS(VelString(), "e"), 1, "e", nullptr, nullptr},
        {"element NS, empty URI, no colon", doc.createElementNS(VelString::empty(), "e"), 1, "e", "", ""},
        {"attribute", doc.createAttribute("a"), 2, "a", nullptr, nullptr},
        {"attribute NS", doc.createAttributeNS("urn:x", "q:a"), 2, "a", "q", "urn:x"},
        {"text", doc.createTextNode("v"), 3, "#text", nullptr, nullptr},
        {"comment", doc.createComment("v"), 8, "#comment", nullptr, nullptr},
        {"CDATA section", doc.createCDATASection("v"), 4, "#cdata-section", nullptr, nullptr},
        {"processing instruction", doc.createProcessingInstruction("t", "v"), 7, "t", nullptr, nullptr},
        {"entity reference", doc.createEntityReference("r"), 5, "r", nullptr, nullptr},
        {"fragment", doc.createDocumentFragment(), 11, "#document-fragment", nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.node.isNull());
        EXPECT_EQ(c.node.nodeType(), c.type);
        // The label decides how its row is checked: " NS" in it selects the local name for
        // comparison and requires a local name that is not null. Changing a label can therefore
        // change the test.
        const bool namespaceAware = std::string(c.what).find(" NS") != std::string::npos;
        EXPECT_EQ(namespaceAware ? c.node.localName() : c.node.nodeName(), c.name);
        // Checks for null first, then compares the text only when the row gives one, so a null C
        // string is never compared.
        EXPECT_EQ(c.node.prefix().isNull(), c.prefix == nullptr);
        if (c.prefix) {
            EXPECT_EQ(c.node.prefix(), c.prefix);
        }
        EXPECT_EQ(c.node.namespaceURI().isNull(), c.namespaceURI == nullptr);
        if (c.namespaceURI) {
            EXPECT_EQ(c.node.namespaceURI(), c.namespaceURI);
        }
        EXPECT_EQ(c.node.localName().isNull(), !namespaceAware); // a level-1 node has no local name
        EXPECT_EQ(c.node.ownerDocument(), doc);
        EXPECT_TRUE(c.node.parentNode().isNull());
        EXPECT_FALSE(c.node.hasChildNodes());
        // A factory node was not read from source text, so it has no line and answers -1.
        EXPECT_EQ(c.node.lineNumber(), -1);
    }
    // A new attribute has not been given a value yet: it does not count as specified, and its
    // value is null, not empty.
    EXPECT_FALSE(doc.createAttribute("a").specified());
    EXPECT_TRUE(doc.createAttribute("a").value().isNull());
}

// Every record of a kind shares one name block that is never freed: a kept copy outlives every
// document, and changing a copy changes nothing else.
TEST(Factories, KindNamesOutliveTheirRecordsAndCopiesChangeAlone)
{
    struct Case {
        const char *name;
        // A function and not a ready node, because the loop needs new nodes from different
        // documents, the first of which must be gone before the name is read again.
        std::function<VelDomNode(VelDomDocument &)> make;
    };
    const Case cases[] = {
        {"#text", [](VelDomDocument &d) -> VelDomNode { return d.createTextNode("v"); }},
        {"#comment", [](VelDomDocument &d) -> VelDomNode { return d.createComment("v"); }},
        {"#cdata-section", [](VelDomDocument &d) -> VelDomNode { return d.createCDATASection("v"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared outside the block so that it outlives the document, the parsed nodes and the
        // made node.
        VelString kept;
        {
            VelDomDocument doc;
            // The parsed content holds a text, a comment and a CDATA section, so records made by
            // the parser are destroyed along with the one made by the factory.
            ASSERT_TRUE(doc.setContent(VelString("<r>t<!--c--><![CDATA[d]]></r>")));
            VelDomNode made = c.make(doc);
            kept = made.nodeName();
        }
        EXPECT_EQ(kept, c.name);
        // Traced for "#text": append gives "#textx" and replacing the first character gives
        // "!textx". If either call wrote to the shared block, the next check of kept would see it.
        VelString changed = kept;
        changed.append(u'x');
        changed.replace(0, 1, "!");
        EXPECT_EQ(kept, c.name);
        EXPECT_EQ(changed, VelString("!") + VelString(c.name).mid(1) + "x");
        VelDomDocument other;
        EXPECT_EQ(c.make(other).nodeName(), c.name);
        // A node from a new document still shares its name with the kept copy, so it was given the
        // same block and not an equal new one.
        EXPECT_TRUE(c.make(other).nodeName().isSharedWith(kept));
    }
}

// Checks how each policy treats identifiers that XML does not allow, and what becomes of the
// public identifier when there is no system identifier.
TEST(Factories, DocumentTypeIdentifiers)
{
    struct Case {
        Policy policy;
        // The two identifiers are repaired in different ways. A public one with a bad character is
        // lost whole, so "bad{id" gives null under Drop. A system one loses only characters:
        // holding both kinds of quote, it gives up the apostrophe, while "it's" alone is kept.
        VelString publicId, systemId;
        bool refused;
        const char *expectedPublic; // nullptr: null
        const char *expectedSystem;
    };
    // A null system identifier makes the public one null too, even under Accept. That is not a
    // refusal, since the document type is still made.
    const Case cases[] = {
        {Accept, "bad{id", "s", false, "bad{id", "s"},
        {Drop, "bad{id", "s", false, nullptr, "s"},
        {Reject, "bad{id", "s", true, nullptr, nullptr},
        {Drop, "-//A B//EN", "s", false, "-//A B//EN", "s"},
        {Accept, "p", VelString(), false, nullptr, nullptr},
        {Drop, "p", VelString(), false, nullptr, nullptr},
        {Accept, "p", "it's \"x\"", false, "p", "it's \"x\""},
        {Drop, "p", "it's \"x\"", false, "p", "its \"x\""},
        {Reject, "p", "it's \"x\"", true, nullptr, nullptr},
        {Drop, "p", "it's", false, "p", "it's"},
        {Drop, "it's", "s", false, "it's", "s"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "policy " << c.policy << " " << c.publicId << " / " << c.systemId);
        PolicyScope scope(c.policy);
        // The name "r" is valid in each row, so a null result can come only from the identifiers.
        VelDomDocumentType dt = VelDomImplementation().createDocumentType("r", c.publicId, c.systemId);
        ASSERT_EQ(dt.isNull(), c.refused);
        if (c.refused)
            continue;
        // Whether the identifier is null is checked first, and the text only where the row names
        // one.
        EXPECT_EQ(dt.publicId().isNull(), c.expectedPublic == nullptr);
        if (c.expectedPublic) {
            EXPECT_EQ(dt.publicId(), c.expectedPublic);
        }
        EXPECT_EQ(dt.systemId().isNull(), c.expectedSystem == nullptr);
        if (c.expectedSystem) {
            EXPECT_EQ(dt.systemId(), c.expectedSystem);
        }
    }
    PolicyScope scope(Drop);
    // The document type's name is repaired as an element name is: the leading digit goes and "1r"
    // becomes "r".
    EXPECT_EQ(VelDomImplementation().createDocumentType("1r", VelString(), VelString()).name(), "r");
}

namespace {

// Builds an entity by hand from its record, owned by the given document and without a parent, and
// returns a handle on it.
VelDomNode entityOf(const VelDomDocument &doc, const char *name, const char *pub, const char *sys,
                    const char *notationName)
{
    auto *record = new VelDomEntityPrivate(static_cast<VelDomDocumentPrivate *>(doc.record()), nullptr, name, pub, sys,
                                           notationName);
    // The tests that build records by hand keep one order: new, then a handle on the record, then
    // handOver().
    VelDomNode handle(record);
    VelDomNodePrivate::handOver(record);
    return handle;
}

} // namespace

// Imports nodes of many kinds from one document into another and checks the copy's owner, parent
// and content, and that the source keeps its tree.
TEST(Factories, ImportNodeCopiesIntoTheImportingDocument)
{
    VelDomDocument source("s");
    VelDomElement e = source.createElementNS("urn:x", "p:e");
    source.appendChild(e);
    e.setAttribute("k", "v");
    // The value is changed after it was set, so the copy has to carry the current "v2" and not the
    // first "v".
    e.attributeNode("k").setValue("v2");
    VelDomElement child = source.createElement("child");
    e.appendChild(child);
    child.appendChild(source.createTextNode("t"));

    VelDomDocument target("t");
    for (bool deep : {false, true}) {
        SCOPED_TRACE(deep ? "deep" : "shallow");
        // toElement() gives a null handle if the import returned nothing or another kind, so the
        // assertion below covers both.
        VelDomElement copy = target.importNode(e, deep).toElement();
        ASSERT_FALSE(copy.isNull());
        EXPECT_EQ(copy.ownerDocument(), target);
        EXPECT_TRUE(copy.parentNode().isNull());
        EXPECT_EQ(copy.nodeName(), "p:e");
        EXPECT_EQ(copy.namespaceURI(), "urn:x");
        // children() lists the child nodes as text, elements by name and text nodes in quotes, and
        // gives an empty string for none.
        EXPECT_EQ(children(copy), deep ? "child" : "");
        if (deep) {
            // The new owner has to reach the descendants as well, not just the top node of the
            // copy.
            EXPECT_EQ(copy.firstChild().ownerDocument(), target);
        }
        // Attributes are always copied.
        VelDomAttr attr = copy.attributeNode("k");
        ASSERT_FALSE(attr.isNull());
        // Equality compares records, so this shows that the copy has an attribute of its own and
        // does not share the source's.
        EXPECT_NE(attr, e.attributeNode("k"));
        EXPECT_EQ(attr.value(), "v2");
        EXPECT_TRUE(attr.specified());
        EXPECT_EQ(attr.ownerElement(), copy);
        EXPECT_EQ(attr.ownerDocument(), target);
    }
    // Import copies and does not move: the source element still has its child and still hangs in
    // its own document.
    EXPECT_EQ(children(e), "child");
    EXPECT_EQ(e.parentNode(), source);

    // An attribute is copied with its text child even when not deep.
    VelDomAttr attrCopy = target.importNode(e.attributeNode("k"), false).toAttr();
    ASSERT_FALSE(attrCopy.isNull());
    // The value of an attribute is held in a text child, which is why a copy without it would lose
    // the value.
    EXPECT_EQ(children(attrCopy), "'v2'");
    EXPECT_TRUE(attrCopy.specified());
    EXPECT_TRUE(attrCopy.ownerElement().isNull());
    EXPECT_EQ(attrCopy.ownerDocument(), target);

    // An entity reference never brings children.
    VelDomEntityReference ref = source.createEntityReference("r");
    // The reference gets a child and the import is deep, so the missing child in the copy comes
    // from the rule and not from an empty source.
    ref.appendChild(source.createTextNode("expansion"));
    VelDomNode refCopy = target.importNode(ref, true);
    EXPECT_EQ(refCopy.nodeName(), "r");
    EXPECT_FALSE(refCopy.hasChildNodes());

    // Documents, document types, plain character data: nothing.
    EXPECT_TRUE(target.importNode(source, true).isNull());
    EXPECT_TRUE(target.importNode(source.doctype(), true).isNull());
    // This record has neither an owner document nor a parent, and importNode() still has to answer
    // with a null handle.
    auto *plain = new VelDomCharacterDataPrivate(nullptr, nullptr, "x");
    VelDomNode plainHandle(plain);
    VelDomNodePrivate::handOver(plain);
    EXPECT_TRUE(target.importNode(plainHandle, true).isNull());

    // Entities and notations keep their identifiers.
    VelDomEntity ent = target.importNode(entityOf(source, "ent", "pub", "sys", "gif"), false).toEntity();
    ASSERT_FALSE(ent.isNull());
    EXPECT_EQ(ent.publicId(), "pub");
    EXPECT_EQ(ent.systemId(), "sys");
    EXPECT_EQ(ent.notationName(), "gif");
    // The copy belongs to the importing document, although the record was built with the source as
    // its owner.
    EXPECT_EQ(ent.ownerDocument(), target);

    // Every other kind is copied as itself.
    const VelDomNode others[] = {source.createTextNode("t"), source.createCDATASection("c"), source.createComment("m"),
                                 source.createProcessingInstruction("pi", "d")};
    for (const VelDomNode &n : others) {
        SCOPED_TRACE(n.nodeName().toStdString());
        VelDomNode copy = target.importNode(n, true);
        EXPECT_EQ(copy.nodeType(), n.nodeType());
        EXPECT_EQ(copy.nodeName(), n.nodeName());
        EXPECT_EQ(copy.nodeValue(), n.nodeValue());
        EXPECT_EQ(copy.ownerDocument(), target);
    }
    VelDomDocumentFragment frag = source.createDocumentFragment();
    frag.appendChild(source.createElement("in"));
    // A fragment follows the deep flag as an element does: its child comes along only in a deep
    // import.
    EXPECT_EQ(children(target.importNode(frag, true)), "in");
    EXPECT_EQ(children(target.importNode(frag, false)), "");

    // A null document handle gets a document first.
    VelDomDocument fresh;
    VelDomNode copy = fresh.importNode(child, true);
    // The handle was null before the call, and the import has filled it in place, so the copy has
    // an owner to report.
    EXPECT_FALSE(fresh.isNull());
    EXPECT_EQ(copy.ownerDocument(), fresh);
}

// The copy must hold everything it needs, since the source document and its nodes are gone before
// the first check.
TEST(Factories, ImportedNodesDoNotNeedTheirSource)
{
    VelDomDocument target;
    // Declared outside the block, so the copy outlives the source and the handle e.
    VelDomNode copy;
    {
        VelDomDocument source;
        VelDomElement e = source.createElement("e");
        e.setAttribute("a", "1");
        e.appendChild(source.createTextNode("t"));
        copy = target.importNode(e, true);
    }
    // The attribute and the text are read after the source has ended, so a string or child still
    // belonging to it would show up here.
    EXPECT_EQ(copy.ownerDocument(), target);
    EXPECT_EQ(copy.toElement().attribute("a"), "1");
    EXPECT_EQ(copy.toElement().text(), "t");
}
