// Parsed attributes wait in their element's map as strings until something uses the map;
// saving reads those strings directly. It must write what the records would have written, and
// leave the attributes waiting.
#include <veldom/veldom.h>

#include "xml/dom/collections/veldomnamednodemap_p.h"
#include "xml/dom/kinds/veldomelement_p.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ParseOption = VelDomDocument::ParseOption;
using ParseOptions = VelDomDocument::ParseOptions;

// Saving from the strings instead of the records is only a saving of work: no answer of the
// API differs, so this one check reads the map.
bool waiting(const VelDomElement &e)
{
    const auto *record = static_cast<const VelDomElementPrivate *>(e.record());
    return record->attributes != nullptr && record->attributes->hasPending();
}

// Every attribute of the element and its descendants as the API answers it, in map order.
std::string attributesOf(const VelDomElement &top)
{
    std::string out;
    for (VelDomElement e = top; !e.isNull(); e = e.firstChildElement()) {
        const VelDomNamedNodeMap map = e.attributes();
        out += e.nodeName().toStdString() + ":";
        for (int i = 0; i < map.length(); ++i) {
            const VelDomAttr a = map.item(i).toAttr();
            out += " " + a.name().toStdString() + "=" + a.value().toStdString() + "{" + a.namespaceURI().toStdString() +
                   "|" + a.prefix().toStdString() + "|" + a.localName().toStdString() + "}";
        }
        out += ";";
    }
    return out;
}

struct Case {
    const char *what;
    const char *text;
    bool namespaces;
};

const Case cases[] = {
    {"plain, escaped values", "<r z='1' a='&lt;&amp;&quot;' m='x&#9;y'/>", false},
    {"colon in names without namespaces", "<r p:b='1' a='2' xmlns:p='urn:p'/>", false},
    {"prefixed attributes and declarations", "<r xmlns:q='urn:q' q:b='1' a='2' xmlns:p='urn:p' p:c='3'/>", true},
    {"prefix of the element", "<p:r xmlns:p='urn:p' p:a='1' b='2'/>", true},
    {"default namespace", "<r xmlns='urn:d' a='1'><s b='2'/></r>", true},
    {"more than eight", "<r a9='9' a1='1' a8='8' a2='2' a7='7' a3='3' a6='6' a4='4' a5='5' a0='0'/>", false},
    {"more than eight with namespaces",
     "<r xmlns:p='urn:p' p:a9='9' a1='1' p:a8='8' a2='2' p:a7='7' a3='3' p:a6='6' a4='4' p:a5='5' a0='0'/>", true},
};

} // namespace

TEST(SaveParsedAttributes, WrittenAsTheirRecordsWouldBeAndLeftWaiting)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ParseOptions options = c.namespaces ? ParseOptions(ParseOption::ProcessNamespaces) : ParseOptions();
        VelDomDocument doc;
        ASSERT_TRUE(doc.setContent(VelByteArray(c.text), options));
        const VelDomElement root = doc.documentElement();
        ASSERT_TRUE(waiting(root));
        const VelString fromStrings = doc.toString(4);
        const VelByteArray bytesFromStrings = doc.toByteArray(-1);
        EXPECT_TRUE(waiting(root)) << "saving made the records";

        // The map answers as in a document that was never saved, and saving again (now from
        // the records) writes the same text.
        VelDomDocument unsaved;
        ASSERT_TRUE(unsaved.setContent(VelByteArray(c.text), options));
        const std::string expected = attributesOf(unsaved.documentElement());
        EXPECT_EQ(attributesOf(root), expected);
        ASSERT_FALSE(waiting(root));
        EXPECT_EQ(fromStrings.toStdString(), doc.toString(4).toStdString());
        EXPECT_EQ(bytesFromStrings.toStdString(), doc.toByteArray(-1).toStdString());
        EXPECT_EQ(fromStrings.toStdString(), unsaved.toString(4).toStdString());
    }
}

// Changes to a parsed element that has not made its records yet: the save shows them, and
// the attributes left alone keep their values and places.
TEST(SaveParsedAttributes, ChangesBeforeTheRecordsAreMadeAreSaved)
{
    VelDomDocument doc;
    ASSERT_TRUE(doc.setContent(VelByteArray("<r z='1' a='2' m='3'/>")));
    VelDomElement root = doc.documentElement();
    root.setAttribute("a", "changed");
    root.removeAttribute("z");
    root.setAttribute("n", "new");
    EXPECT_EQ(doc.toString(-1).toStdString(), "<r a=\"changed\" m=\"3\" n=\"new\"/>");
    EXPECT_EQ(attributesOf(root), "r: a=changed{||} m=3{||} n=new{||};");
}
