// Character data editing, splitText, processing instructions, entity references, fragments.
#include "tree_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>

using treetest::CapturedWarnings;
using treetest::children;

TEST(CharacterData, EditingOperations)
{
    struct Case {
        const char *what;
        // Takes the base handle, so one edit can run on a text, a comment and a CDATA section
        // alike.
        std::function<void(VelDomCharacterData &)> edit;
        const char *expected;
    };
    // Every case starts from "Hello". A count past the end is cut there: replaceData(3, 100, "p!")
    // keeps "Hel" and gives "Help!". A null text adds nothing, so replaceData with it acts as a
    // plain deletion.
    const Case cases[] = {
        {"appendData", [](VelDomCharacterData &c) { c.appendData(" world"); }, "Hello world"},
        {"appendData of a null text", [](VelDomCharacterData &c) { c.appendData(VelString()); }, "Hello"},
        {"insertData at the start", [](VelDomCharacterData &c) { c.insertData(0, ">"); }, ">Hello"},
        {"insertData inside", [](VelDomCharacterData &c) { c.insertData(2, "--"); }, "He--llo"},
        {"insertData at the end", [](VelDomCharacterData &c) { c.insertData(5, "!"); }, "Hello!"},
        {"deleteData", [](VelDomCharacterData &c) { c.deleteData(1, 3); }, "Ho"},
        {"deleteData past the end", [](VelDomCharacterData &c) { c.deleteData(3, 100); }, "Hel"},
        {"replaceData", [](VelDomCharacterData &c) { c.replaceData(0, 1, "J"); }, "Jello"},
        {"replaceData past the end", [](VelDomCharacterData &c) { c.replaceData(3, 100, "p!"); }, "Help!"},
        {"replaceData by a null text", [](VelDomCharacterData &c) { c.replaceData(1, 4, VelString()); }, "H"},
        {"setData", [](VelDomCharacterData &c) { c.setData("--> anything"); }, "--> anything"},
    };
    VelDomDocument doc;
    VelDomElement parent = doc.createElement("p");
    doc.appendChild(parent);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (VelDomCharacterData node :
             {VelDomCharacterData(doc.createTextNode("Hello")), VelDomCharacterData(doc.createComment("Hello")),
              VelDomCharacterData(doc.createCDATASection("Hello").toText())}) {
            // The nodes of earlier rounds stay under parent, so the edits also run beside a
            // growing row of siblings, 33 by the end.
            parent.appendChild(node);
            // Built after the append, so the edit is the only thing that happens between this
            // snapshot and follow().
            const treetest::LiveLists lists({parent});
            c.edit(node);
            EXPECT_EQ(node.data(), c.expected);
            EXPECT_EQ(node.nodeValue(), c.expected);
            EXPECT_EQ(node.length(), int(node.data().size()));
            EXPECT_TRUE(lists.follow()); // the same nodes, edited in place
        }
    }
}

TEST(CharacterData, SubstringData)
{
    VelDomDocument doc;
    VelDomText t = doc.createTextNode("Hello");
    EXPECT_EQ(t.substringData(1, 3), "ell");
    // Only three characters remain from offset 2, so the count of 100 is cut to "llo".
    EXPECT_EQ(t.substringData(2, 100), "llo");
    EXPECT_EQ(t.substringData(0, 0), "");
    // An offset past the end gives an empty result and does not fail.
    EXPECT_TRUE(t.substringData(10, 2).isEmpty());
    // An unsigned count above the signed range arrives as -1: to the end.
    EXPECT_EQ(t.substringData(1, ULONG_MAX), "ello");
    EXPECT_EQ(t.data(), "Hello");

    // The emoji lies outside the 16-bit range and takes a surrogate pair, so the length is 1 + 2 =
    // 3. Offsets count the same units.
    VelDomText wide = doc.createTextNode(VelString::fromUtf16(u"a\U0001F600"));
    EXPECT_EQ(wide.length(), 3); // UTF-16 code units

    // On a null handle reads give null or 0 and edits do nothing. In particular, setData() does
    // not create a node, as the last line of the test confirms.
    VelDomCharacterData null;
    EXPECT_TRUE(null.substringData(0, 1).isNull());
    EXPECT_TRUE(null.data().isNull());
    EXPECT_EQ(null.length(), 0);
    null.appendData("x");
    null.insertData(0, "x");
    null.deleteData(0, 1);
    null.replaceData(0, 1, "x");
    null.setData("x");
    EXPECT_TRUE(null.isNull());
}

TEST(CharacterData, SplitText)
{
    struct Case {
        const char *what;
        bool cdata;
        int offset;
        // The text left in the original node; moved is what the new node receives. For offset 2 in
        // "Hello" they are "He" and "llo".
        const char *kept;
        const char *moved;
    };
    // Both ends are valid offsets. Splitting there still makes two nodes, one of them empty:
    // offset 5 moves "" and offset 0 keeps "".
    const Case cases[] = {
        {"inside", false, 2, "He", "llo"},
        {"at the end", false, 5, "Hello", ""},
        {"at the start", false, 0, "", "Hello"},
        {"a CDATA section", true, 2, "He", "llo"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VelDomDocument doc;
        VelDomElement p = doc.createElement("p");
        doc.appendChild(p);
        VelDomText node = c.cdata ? doc.createCDATASection("Hello").toText() : doc.createTextNode("Hello");
        // A sibling behind the node shows that the new half goes directly after it and not to the
        // end of the parent.
        VelDomElement after = doc.createElement("after");
        p.appendChild(node);
        p.appendChild(after);
        // Gives the original a real position; otherwise the -1 expected of the second half would
        // hold even if the position were copied.
        node.record()->setSourcePosition(1, 2);
        // Taken before the split, so these lists have to pick up the node that the split adds.
        const treetest::LiveLists lists({p, doc}, {"after"});
        VelDomText second = node.splitText(c.offset);
        ASSERT_FALSE(second.isNull());
        EXPECT_EQ(node.data(), c.kept);
        EXPECT_EQ(second.data(), c.moved);
        EXPECT_EQ(node.nextSibling(), second);
        EXPECT_EQ(second.nextSibling(), after);
        EXPECT_EQ(second.parentNode(), p);
        EXPECT_EQ(second.nodeType(), VelDomNode::TEXT_NODE); // also when a CDATA section is split
        EXPECT_EQ(second.nodeName(), "#text");
        // Only the new half becomes plain text; the original keeps its kind, so a split CDATA
        // section stays one.
        EXPECT_EQ(node.nodeType(), c.cdata ? VelDomNode::CDATA_SECTION_NODE : VelDomNode::TEXT_NODE);
        EXPECT_EQ(second.lineNumber(), -1);
        EXPECT_EQ(second.columnNumber(), -1);
        EXPECT_TRUE(lists.follow());
        EXPECT_TRUE(treetest::linksConsistent(p));
    }
}

// The second half is inserted beside the first, which needs a parent. Without one the call returns
// null and must leave the data whole.
TEST(CharacterData, SplitTextWithoutParentWarns)
{
    VelDomDocument doc;
    VelDomText loose = doc.createTextNode("Hello");
    // Has to exist before the calls whose messages it collects. Both splits run under it, yet only
    // the first may leave a message.
    CapturedWarnings warnings;
    EXPECT_TRUE(loose.splitText(2).isNull());
    EXPECT_EQ(loose.data(), "Hello");
    EXPECT_TRUE(VelDomText().splitText(1).isNull()); // a null handle is silent
    const std::vector<std::string> expected{
        "default: VelDomText::splitText  The node has no parent. So I cannot split"};
    EXPECT_EQ(warnings.all(), expected);
}

TEST(CharacterData, ProcessingInstructions)
{
    VelDomDocument doc;
    VelDomProcessingInstruction pi = doc.createProcessingInstruction("style", "a");
    EXPECT_EQ(pi.target(), "style");
    EXPECT_EQ(pi.target(), pi.nodeName());
    EXPECT_EQ(pi.data(), "a");
    // The text ?> would end the instruction in markup, but setData() stores it unchanged and does
    // not report it.
    pi.setData("b ?> not checked");
    EXPECT_EQ(pi.data(), "b ?> not checked");
    EXPECT_EQ(pi.nodeValue(), "b ?> not checked");
    // Writes the same data as setData(); the target stays what it was at creation.
    pi.setNodeValue("c");
    EXPECT_EQ(pi.data(), "c");
    EXPECT_EQ(pi.target(), "style");

    VelDomProcessingInstruction null;
    EXPECT_EQ(null.nodeType(), VelDomNode::BASE_NODE);
    EXPECT_TRUE(null.target().isNull());
    EXPECT_TRUE(null.data().isNull());
    null.setData("x");
    EXPECT_TRUE(VelDomEntityReference().nodeName().isNull());
    EXPECT_EQ(VelDomDocumentFragment().nodeType(), VelDomNode::BASE_NODE);
}

TEST(CharacterData, ClonesKeepKindNameAndValue)
{
    VelDomDocument doc;
    VelDomElement p = doc.createElement("p");
    doc.appendChild(p);
    // Builds a record of the character data base class directly, to cover the kind that is neither
    // text, comment nor CDATA section. It belongs to doc and has no parent.
    auto *plain = new VelDomCharacterDataPrivate(static_cast<VelDomDocumentPrivate *>(doc.record()), nullptr, "raw");
    // The handle comes before handOver(), so the record already has a holder when the code that
    // created it passes it on.
    VelDomNode plainHandle(plain);
    VelDomNodePrivate::handOver(plain);
    VelDomEntityReference ref = doc.createEntityReference("r");
    // The reference and the fragment get a child each, so that deep and shallow clones can differ.
    // The other nodes have none and give "" both ways.
    ref.appendChild(doc.createTextNode("inside"));
    VelDomDocumentFragment frag = doc.createDocumentFragment();
    frag.appendChild(doc.createComment("in"));
    const VelDomNode nodes[] = {doc.createTextNode("t"),
                                doc.createCDATASection("c"),
                                doc.createComment("m"),
                                doc.createProcessingInstruction("pi", "d"),
                                ref,
                                frag,
                                plainHandle};
    for (const VelDomNode &n : nodes) {
        SCOPED_TRACE(n.nodeName().toStdString());
        // Appending a fragment moves its children into the parent, which would leave it empty
        // before it is cloned. The others are appended, so a null parent on their copies means
        // something.
        if (n.nodeType() != VelDomNode::DOCUMENT_FRAGMENT_NODE)
            p.appendChild(n);
        // With a position set on the source, the -1 below shows that clones do not inherit it.
        n.record()->setSourcePosition(4, 5);
        for (bool deep : {false, true}) {
            VelDomNode copy = n.cloneNode(deep);
            EXPECT_NE(copy, n);
            EXPECT_EQ(copy.nodeType(), n.nodeType());
            EXPECT_EQ(copy.nodeName(), n.nodeName());
            EXPECT_EQ(copy.nodeValue(), n.nodeValue());
            EXPECT_TRUE(copy.parentNode().isNull());
            EXPECT_EQ(copy.ownerDocument(), doc);
            EXPECT_EQ(copy.lineNumber(), -1);
            EXPECT_EQ(copy.columnNumber(), -1);
            EXPECT_EQ(children(copy), deep ? children(n) : "");
        }
    }
    EXPECT_EQ(plainHandle.toCharacterData().nodeType(), VelDomNode::CHARACTER_DATA_NODE);
    EXPECT_EQ(plainHandle.nodeName(), "#character-data");
}
