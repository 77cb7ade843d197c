// Which node kinds go where: insertions that would put a node where no saved document can hold
// it are refused and change nothing; what is accepted survives a save and a parse. Also trees
// built through the API at a depth where a walk to the root on every append would show.
#include "tree_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using treetest::children;
using treetest::linksConsistent;

namespace {

struct Built {
    VelDomDocument doc{"d"};
    VelDomElement root = doc.createElement("root");
    VelDomText text = doc.createTextNode("t");
    VelDomComment comment = doc.createComment("c");
    VelDomProcessingInstruction pi = doc.createProcessingInstruction("p", "d");
    VelDomCDATASection cdata = doc.createCDATASection("k");
    VelDomAttr attr = doc.createAttribute("a");
    Built()
    {
        doc.appendChild(root);
        root.appendChild(text);
        root.appendChild(comment);
        root.appendChild(pi);
        root.appendChild(cdata);
        root.setAttribute("kept", "1");
        attr.setValue("v");
    }
};

// What a parse of the saved document reads back, saved again.
std::string reparsed(const VelDomDocument &doc)
{
    VelDomDocument again;
    EXPECT_TRUE(again.setContent(doc.toString(-1)));
    return again.toString(-1).toStdString();
}

} // namespace

TEST(Hierarchy, RefusedInsertionsChangeNothing)
{
    using Op = std::function<VelDomNode(Built &, const VelDomNode &parent, const VelDomNode &child)>;
    const struct {
        const char *what;
        Op op;
    } insertions[] = {
        {"appendChild", [](Built &, const VelDomNode &p, const VelDomNode &c) { return VelDomNode(p).appendChild(c); }},
        {"insertBefore",
         [](Built &, const VelDomNode &p, const VelDomNode &c) { return VelDomNode(p).insertBefore(c, VelDomNode()); }},
        {"insertAfter",
         [](Built &, const VelDomNode &p, const VelDomNode &c) { return VelDomNode(p).insertAfter(c, p.lastChild()); }},
        {"replaceChild", [](Built &, const VelDomNode &p,
                            const VelDomNode &c) { return VelDomNode(p).replaceChild(c, p.lastChild()); }},
    };
    using Pick = std::function<VelDomNode(Built &)>;
    const struct {
        const char *what;
        Pick parent;
        Pick child;
    } cases[] = {
        {"element under text", [](Built &b) { return b.text; }, [](Built &b) { return b.doc.createElement("e"); }},
        {"text under text", [](Built &b) { return b.text; }, [](Built &b) { return b.doc.createTextNode("u"); }},
        {"element under a comment", [](Built &b) { return b.comment; },
         [](Built &b) { return b.doc.createElement("e"); }},
        {"text under a PI", [](Built &b) { return b.pi; }, [](Built &b) { return b.doc.createTextNode("u"); }},
        {"comment under CDATA", [](Built &b) { return b.cdata; }, [](Built &b) { return b.doc.createComment("u"); }},
        {"text under an attribute", [](Built &b) { return b.attr; },
         [](Built &b) { return b.doc.createTextNode("u"); }},
        {"element under an attribute", [](Built &b) { return b.attr; },
         [](Built &b) { return b.doc.createElement("e"); }},
        {"a free attribute under an element", [](Built &b) { return b.root; }, [](Built &b) { return b.attr; }},
        {"an element's attribute under another element",
         [](Built &b) {
             VelDomElement other = b.doc.createElement("other");
             b.root.appendChild(other);
             return other;
         },
         [](Built &b) { return b.root.attributeNode("kept"); }},
        {"a second document element", [](Built &b) { return b.doc; },
         [](Built &b) { return b.doc.createElement("e"); }},
        {"text at document level", [](Built &b) { return b.doc; }, [](Built &b) { return b.doc.createTextNode("u"); }},
        {"CDATA at document level", [](Built &b) { return b.doc; },
         [](Built &b) { return b.doc.createCDATASection("u"); }},
        {"a fragment holding text, at document level", [](Built &b) { return b.doc; },
         [](Built &b) {
             VelDomDocumentFragment f = b.doc.createDocumentFragment();
             f.appendChild(b.doc.createComment("fine"));
             f.appendChild(b.doc.createTextNode("u"));
             return f;
         }},
        {"a fragment holding an element, beside the document element", [](Built &b) { return b.doc; },
         [](Built &b) {
             VelDomDocumentFragment f = b.doc.createDocumentFragment();
             f.appendChild(b.doc.createElement("e"));
             return f;
         }},
    };
    for (const auto &c : cases) {
        for (const auto &insertion : insertions) {
            // Replacing the document element by an element is allowed (tested below).
            const std::string what = c.what;
            if ((what == "a second document element" ||
                 what.find("beside the document element") != std::string::npos) &&
                std::string(insertion.what) == "replaceChild")
                continue;
            SCOPED_TRACE(std::string(c.what) + ", " + insertion.what);
            Built b;
            const VelDomNode parent = c.parent(b);
            const VelDomNode child = c.child(b);
            const VelDomNode oldParent = child.parentNode();
            const std::string parentShape = children(parent);
            const std::string childShape = children(child);
            const std::string saved = b.doc.toString(-1).toStdString();
            EXPECT_TRUE(insertion.op(b, parent, child).isNull());
            EXPECT_EQ(children(parent), parentShape);
            EXPECT_EQ(children(child), childShape);
            EXPECT_EQ(child.parentNode(), oldParent);
            EXPECT_TRUE(linksConsistent(parent));
            EXPECT_EQ(b.doc.toString(-1).toStdString(), saved);
            EXPECT_EQ(reparsed(b.doc), saved);
            EXPECT_EQ(b.root.attribute("kept"), "1");
        }
    }
}

// An attribute map takes attributes only; a text or an element stored in it would be saved as
// an attribute named after the node kind.
TEST(Hierarchy, AttributeMapsHoldAttributesOnly)
{
    Built b;
    const std::string saved = b.doc.toString(-1).toStdString();
    for (const VelDomNode &node : {VelDomNode(b.doc.createTextNode("t")), VelDomNode(b.doc.createElement("e")),
                                   VelDomNode(b.text), VelDomNode(b.comment)}) {
        SCOPED_TRACE(node.nodeName().toStdString());
        EXPECT_TRUE(b.root.attributes().setNamedItem(node).isNull());
        EXPECT_TRUE(b.root.attributes().setNamedItemNS(node).isNull());
    }
    EXPECT_EQ(b.root.attributes().length(), 1);
    EXPECT_EQ(b.text.parentNode(), b.root);
    EXPECT_EQ(b.doc.toString(-1).toStdString(), saved);
    EXPECT_EQ(reparsed(b.doc), saved);
    // An attribute still goes in, and back out through a save and a parse.
    b.root.attributes().setNamedItem(b.attr);
    VelDomDocument again;
    ASSERT_TRUE(again.setContent(b.doc.toString(-1)));
    EXPECT_EQ(again.documentElement().attribute("a"), "v");
    EXPECT_EQ(again.documentElement().attributes().length(), 2);
}

// What the rules allow at document level: comments and PIs around one document element, which
// may be replaced or moved among them.
TEST(Hierarchy, TheDocumentElementMayBeReplacedAndMoved)
{
    Built b;
    VelDomComment before = b.doc.createComment("before");
    ASSERT_FALSE(b.doc.insertBefore(before, b.root).isNull());
    ASSERT_FALSE(b.doc.appendChild(b.doc.createProcessingInstruction("after", "x")).isNull());
    // Moving the one document element is no second one.
    EXPECT_EQ(b.doc.insertBefore(b.root, before), b.root);
    EXPECT_EQ(children(b.doc), "root,#comment,after");
    EXPECT_EQ(b.doc.appendChild(b.root), b.root);
    EXPECT_EQ(children(b.doc), "#comment,after,root");
    VelDomElement other = b.doc.createElement("other");
    EXPECT_EQ(b.doc.replaceChild(other, b.root), b.root);
    EXPECT_EQ(b.doc.documentElement(), other);
    VelDomDocumentFragment f = b.doc.createDocumentFragment();
    f.appendChild(b.doc.createComment("f"));
    f.appendChild(b.root);
    EXPECT_EQ(b.doc.replaceChild(f, other), other);
    EXPECT_EQ(children(b.doc), "#comment,after,#comment,root");
    EXPECT_EQ(reparsed(b.doc), b.doc.toString(-1).toStdString());
}

// Built top-down through the API with an attribute set on each element before it is appended:
// every level must still be reachable, name its document and survive a save and a parse.
TEST(Hierarchy, DeepTreeBuiltWithAttributesFirst)
{
    constexpr int depth = 20000;
    for (const bool attributeFirst : {true, false}) {
        SCOPED_TRACE(attributeFirst ? "attribute first" : "append first");
        VelDomDocument doc;
        VelDomElement parent = doc.createElement("e");
        doc.appendChild(parent);
        for (int i = 1; i < depth; ++i) {
            VelDomElement e = doc.createElement("e");
            if (attributeFirst)
                e.setAttribute("n", VelString::number(i));
            ASSERT_FALSE(parent.appendChild(e).isNull());
            if (!attributeFirst)
                e.setAttribute("n", VelString::number(i));
            parent = e;
        }
        EXPECT_EQ(parent.ownerDocument(), doc);
        EXPECT_EQ(parent.attribute("n"), VelString::number(depth - 1));
        int levels = 0;
        for (VelDomNode n = parent; !n.isNull() && n != doc; n = n.parentNode())
            ++levels;
        EXPECT_EQ(levels, depth);

        VelDomDocument again;
        ASSERT_TRUE(again.setContent(doc.toString(-1)));
        VelDomNode deepest = again.documentElement();
        int parsedLevels = 1;
        while (!deepest.firstChild().isNull()) {
            deepest = deepest.firstChild();
            ++parsedLevels;
        }
        EXPECT_EQ(parsedLevels, depth);
        EXPECT_EQ(deepest.toElement().attribute("n"), VelString::number(depth - 1));
    }
}
