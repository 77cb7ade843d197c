// The attributes of a parsed element behave as those that the element's setAttribute and
// setAttributeNS give it: the same operation on a parsed element and on one built through the
// handles, in the order of the start tag, leaves the same observable state.
#include <veldom/veldom.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// The namespace reserved for declarations, to which both xmlns and xmlns:p belong.
const char *const xmlnsUri = "http://www.w3.org/2000/xmlns/";

std::string show(const VelString &s)
{
    return s.isNull() ? "<null>" : "'" + s.toStdString() + "'";
}

// Takes a plain node so that whatever a map returns can be passed in directly. A null node gives
// "none", which lets an operation describe an attribute that some variants lack.
std::string describe(const VelDomNode &attr)
{
    if (attr.isNull())
        return "none";
    std::string out = attr.nodeName().toStdString() + "=" + show(attr.nodeValue()) + " prefix " + show(attr.prefix()) +
                      " ns " + show(attr.namespaceURI()) + " local " + show(attr.localName());
    const VelDomAttr a = attr.toAttr();
    out += a.specified() ? " specified" : " default";
    // The owner shows whether an attribute still belongs to an element after it was removed,
    // replaced or outlived that element.
    out += " owner " + (a.ownerElement().isNull() ? std::string("none") : a.ownerElement().tagName().toStdString());
    out += " children";
    for (VelDomNode c = attr.firstChild(); !c.isNull(); c = c.nextSibling())
        out += " " + show(c.nodeValue());
    return out;
}

// Items are listed in the map's own order and not sorted, so a parsed element must also match the
// built one in attribute order.
std::string describe(const VelDomNamedNodeMap &map)
{
    std::string out = "length " + std::to_string(map.length());
    for (int i = 0; i < map.length(); ++i)
        out += "\n  " + describe(map.item(i));
    return out;
}

// Document and element come by reference because some operations clear them, to leave a map or
// attribute handle as the last one.
struct Operation {
    const char *what;
    // Works on the element (first child of doc) and returns what it saw.
    std::function<std::string(VelDomDocument &, VelDomElement &)> run;
};

// No entry states a right answer. Each runs on a parsed and on a built element and the two texts
// must agree, so an entry may touch attributes that a variant doesn't have. Put everything worth
// comparing into the returned string.
const Operation operations[] = {
    {"look only", [](VelDomDocument &, VelDomElement &e) { return describe(e.attributes()); }},
    {"attribute by name",
     [](VelDomDocument &, VelDomElement &e) {
         // No variant has an attribute x, so this part yields the default value.
         return show(e.attribute("b")) + show(e.attribute("x", "dflt")) + (e.hasAttribute("b") ? "has" : "hasnt") +
                describe(e.attributes());
     }},
    {"attribute node by name, then the map",
     [](VelDomDocument &, VelDomElement &e) {
         // A single attribute is fetched before the map is asked for. The order is the point:
         // reaching one attribute first must not change what the map shows afterwards.
         const std::string first = describe(e.attributeNode("b"));
         return first + "\n" + describe(e.attributes());
     }},
    {"namespace lookups",
     [](VelDomDocument &, VelDomElement &e) {
         return describe(e.attributeNodeNS("urn:p", "b")) + "|" + describe(e.attributeNodeNS(xmlnsUri, "p")) + "|" +
                (e.hasAttributeNS("urn:p", "b") ? "has" : "hasnt") + "|" + describe(e.attributes());
     }},
    {"setAttribute of a present and a new name",
     [](VelDomDocument &, VelDomElement &e) {
         // In the first two variants b exists and gets a new value, while n is new in all of them.
         e.setAttribute("b", "2");
         e.setAttribute("n", "3");
         return describe(e.attributes());
     }},
    {"setAttributeNS",
     [](VelDomDocument &, VelDomElement &e) {
         // With namespaces this means the attribute written as p:b, since namespace and local name
         // are the same and only the prefix differs.
         e.setAttributeNS("urn:p", "q:b", "4");
         return describe(e.attributes());
     }},
    {"removeAttribute",
     [](VelDomDocument &, VelDomElement &e) {
         e.removeAttribute("c");
         return describe(e.attributes());
     }},
    {"map removal by name",
     [](VelDomDocument &, VelDomElement &e) {
         VelDomNamedNodeMap map = e.attributes();
         // Described after it has left the map, so its owner is part of the comparison.
         const std::string removed = describe(map.removeNamedItem("c"));
         return removed + "\n" + describe(map);
     }},
    {"map store of a new attribute",
     [](VelDomDocument &doc, VelDomElement &e) {
         // The first two variants already have a c, so there the new node takes its place and the
         // old one is returned. In the others it is simply added.
         VelDomAttr extra = doc.createAttribute("c");
         extra.setValue("new");
         VelDomNamedNodeMap map = e.attributes();
         const std::string previous = describe(map.setNamedItem(extra));
         return previous + "\n" + describe(map);
     }},
    {"setAttributeNode",
     [](VelDomDocument &doc, VelDomElement &e) {
         VelDomAttr extra = doc.createAttribute("b");
         const std::string previous = describe(e.setAttributeNode(extra));
         return previous + "\n" + describe(e.attributes());
     }},
    {"setValue through a handle",
     [](VelDomDocument &, VelDomElement &e) {
         // Where there is no c the value is set through a null handle, and the two sides again
         // only have to agree.
         e.attributeNode("c").setValue("9");
         return describe(e.attributes());
     }},
    {"shallow clone",
     [](VelDomDocument &, VelDomElement &e) {
         // The copy is changed and then both are described: the original must keep its own b, so
         // the two may not share attributes.
         VelDomElement copy = e.cloneNode(false).toElement();
         copy.setAttribute("b", "changed");
         return describe(copy.attributes()) + "\n" + describe(e.attributes());
     }},
    {"clone of a clone",
     [](VelDomDocument &, VelDomElement &e) {
         // The second clone copies an element that was itself made by cloning and not by the
         // parser.
         VelDomElement copy = e.cloneNode(true).toElement().cloneNode(true).toElement();
         return describe(copy.attributes());
     }},
    {"import",
     [](VelDomDocument &, VelDomElement &e) {
         VelDomDocument other;
         VelDomElement copy = other.importNode(e, false).toElement();
         return describe(copy.attributes()) + (copy.attributeNode("b").ownerDocument() == other ? " in other" : "");
     }},
    {"map handle outlives the element",
     [](VelDomDocument &doc, VelDomElement &e) {
         VelDomNamedNodeMap map = e.attributes();
         doc.removeChild(e);
         // With the element out of the tree and its handle cleared, the map handle is all that
         // still refers to it.
         e = VelDomElement();
         return describe(map) + "|" + describe(map.namedItem("b"));
     }},
    {"map handle outlives the document",
     [](VelDomDocument &doc, VelDomElement &e) {
         VelDomNamedNodeMap map = e.attributes();
         e = VelDomElement();
         doc = VelDomDocument();
         return describe(map);
     }},
    {"attribute handle outlives the document",
     [](VelDomDocument &doc, VelDomElement &e) {
         VelDomAttr a = e.attributeNode("b");
         e = VelDomElement();
         doc = VelDomDocument();
         return describe(a);
     }},
    {"attribute handle outlives the element",
     [](VelDomDocument &doc, VelDomElement &e) {
         VelDomAttr a = e.attributeNode("c");
         doc.removeChild(e);
         e = VelDomElement();
         return describe(a);
     }},
    {"element goes with its attributes unseen",
     [](VelDomDocument &doc, VelDomElement &e) {
         // The attributes are not looked at before the element goes, so it is torn down in just
         // the state the parse left it in.
         doc.removeChild(e);
         e = VelDomElement();
         return std::string(doc.firstChild().isNull() ? "empty" : "not empty");
     }},
    {"map identity",
     [](VelDomDocument &doc, VelDomElement &e) {
         // Handles obtained separately from one element must compare equal, also through the base
         // class, while the map of another element must not.
         VelDomElement other = doc.createElement("o");
         e.appendChild(other);
         std::string out = e.attributes() == e.attributes() ? "same" : "differs";
         out += VelDomNode(e).attributes() == e.attributes() ? " same" : " differs";
         out += other.attributes() == e.attributes() ? " shared" : " apart";
         out += e.hasAttributes() ? " has" : " hasnt";
         return out + describe(e.attributes());
     }},
    {"saved",
     [](VelDomDocument &doc, VelDomElement &e) { return doc.toString(-1).toStdString() + describe(e.attributes()); }},
};

// The text and the build function have to describe the same element with its attributes in the
// same order; a change to one needs the matching change to the other.
struct Variant {
    const char *what;
    const char *text;
    bool namespaces;
    std::function<void(VelDomDocument &)> build; // the same element through the handles
};

const Variant variants[] = {
    {"without namespaces", "<e b='1' c='&amp;' p:b='x'/>", false,
     [](VelDomDocument &doc) {
         VelDomElement e = doc.createElement("e");
         doc.appendChild(e);
         e.setAttribute("b", "1");
         // The setter takes the final value, so the text's &amp; is a plain & here.
         e.setAttribute("c", "&");
         e.setAttribute("p:b", "x");
     }},
    {"with namespaces", "<e xmlns:p='urn:p' b='1' c='&amp;' p:b='x' xmlns='urn:d'/>", true,
     [](VelDomDocument &doc) {
         // The default namespace is declared last in the start tag but applies to the element
         // itself, so it has to be known when the element is created.
         VelDomElement e = doc.createElementNS("urn:d", "e");
         doc.appendChild(e);
         e.setAttributeNS(xmlnsUri, "xmlns:p", "urn:p");
         // A default namespace does not apply to attributes, so b and c, having no prefix, get a
         // null one.
         e.setAttributeNS(VelString(), "b", "1");
         e.setAttributeNS(VelString(), "c", "&");
         e.setAttributeNS("urn:p", "p:b", "x");
         e.setAttributeNS(xmlnsUri, "xmlns", "urn:d");
     }},
    {"without attributes", "<e/>", false, [](VelDomDocument &doc) { doc.appendChild(doc.createElement("e")); }},
    {"without attributes, with namespaces", "<e/>", true,
     [](VelDomDocument &doc) { doc.appendChild(doc.createElementNS(VelString(), "e")); }},
    {"only a default namespace", "<e xmlns='urn:d'><f/></e>", true,
     [](VelDomDocument &doc) {
         VelDomElement e = doc.createElementNS("urn:d", "e");
         doc.appendChild(e);
         e.setAttributeNS(xmlnsUri, "xmlns", "urn:d");
         // The child has no declaration of its own and takes over urn:d from its parent.
         e.appendChild(doc.createElementNS("urn:d", "f"));
     }},
};

} // namespace

// Runs every operation on every variant. The element built through the setters serves as the
// reference, and the parsed one has to give the same text.
TEST(ParsedAttributes, BehaveAsTheOnesTheSettersMake)
{
    for (const Variant &variant : variants) {
        for (const Operation &op : operations) {
            SCOPED_TRACE(std::string(variant.what) + ": " + op.what);
            // Both documents are made anew for each pair, since many operations change or drop
            // them.
            VelDomDocument parsed;
            const auto options = variant.namespaces
                                     ? VelDomDocument::ParseOptions(VelDomDocument::ParseOption::ProcessNamespaces)
                                     : VelDomDocument::ParseOptions();
            ASSERT_TRUE(parsed.setContent(VelByteArray(variant.text), options));
            VelDomDocument built;
            built.setContent(VelByteArray("<x/>")); // the same kind of document: parsed into once
            built.removeChild(built.documentElement());
            variant.build(built);

            // The only handles to the two elements. An operation that clears the one it is given
            // therefore really lets go of the element.
            VelDomElement parsedElement = parsed.documentElement();
            VelDomElement builtElement = built.documentElement();
            ASSERT_FALSE(parsedElement.isNull());
            ASSERT_FALSE(builtElement.isNull());
            const std::string expected = op.run(built, builtElement);
            EXPECT_EQ(op.run(parsed, parsedElement), expected);
        }
    }
}

// Even an empty map belongs to one element. Asking twice gives the same map, and two elements
// without attributes must not share a common empty one.
TEST(ParsedAttributes, AnElementWithoutAttributesHasOneMapOfItsOwn)
{
    for (const bool namespaces : {false, true}) {
        SCOPED_TRACE(namespaces ? "with namespaces" : "without namespaces");
        VelDomDocument doc;
        ASSERT_TRUE(doc.setContent(VelByteArray("<e><f/><g a='1'/></e>"),
                                   namespaces
                                       ? VelDomDocument::ParseOptions(VelDomDocument::ParseOption::ProcessNamespaces)
                                       : VelDomDocument::ParseOptions()));
        VelDomElement e = doc.documentElement();
        VelDomElement f = e.firstChildElement();
        VelDomElement g = f.nextSiblingElement();
        EXPECT_FALSE(e.hasAttributes());
        EXPECT_FALSE(e.hasAttribute("a"));
        EXPECT_EQ(e.attribute("a", "none"), "none");
        VelDomNamedNodeMap map = e.attributes();
        EXPECT_EQ(map.length(), 0);
        EXPECT_TRUE(map == e.attributes());
        EXPECT_TRUE(map == VelDomNode(e).attributes());
        EXPECT_FALSE(map == f.attributes());
        EXPECT_FALSE(f.attributes() == g.attributes());
        // The map handed out before the element had attributes is the one that gets them.
        e.setAttribute("b", "2");
        EXPECT_EQ(map.length(), 1);
        EXPECT_EQ(map.namedItem("b").nodeValue(), "2");
        EXPECT_TRUE(e.hasAttributes());
        // The attribute added to e must not show up in a sibling's map.
        EXPECT_EQ(g.attributes().length(), 1);
        VelDomNamedNodeMap fMap = f.attributes();
        // The other direction: storing through the map must reach the element, which then counts
        // as the attribute's owner.
        fMap.setNamedItem(doc.createAttribute("c"));
        EXPECT_TRUE(f.hasAttribute("c"));
        EXPECT_EQ(f.attributeNode("c").ownerElement(), f);
    }
}
