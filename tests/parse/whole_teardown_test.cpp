// A parsed tree that dies as the parse left it, with nothing outside holding into it, goes back
// slab by slab without a record being read; anything else is walked as before. What shows which
// way it went: the count of trees given back whole, and the slab bytes held (every slab must be
// back once the last holder lets go). Whatever outlives the document stays readable either way;
// the sanitizer build reports any use after free or leak of the way taken.
#include <veldom/veldom.h>

#include "xml/dom/core/veldomslab_p.h"
#include "xml/dom/parse/veldomscanparse_p.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Elements with attributes, text, a comment, an instruction, a CDATA section, namespaces, the XML
// declaration, a document type, a text and an attribute value too long for a slab, and names
// repeated across the tree.
std::string sample(int count)
{
    std::string text = "<?xml version='1.0'?><!DOCTYPE r [<!ELEMENT r ANY>]><r xmlns:p='urn:p'>";
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        text += "<e a='" + n + "' kind='same' p:q='v" + n + "'>text " + n + "<p:s>deep " + n + "</p:s><!--c " + n +
                "--><?pi " + n + "?></e>";
    }
    text += "<c><![CDATA[cdata <here>]]></c><wide v='" + std::string(3000, 'v') + "'/>";
    text += "<long>" + std::string(5000, 'x') + "</long>";
    return text + "</r>";
}

long long whole()
{
    return VelDomSlab::wholeReleases();
}

VelDomDocument parsed(bool namespaces, int count = 300)
{
    VelDomDocument doc;
    const std::string text = sample(count);
    const auto options = namespaces ? VelDomDocument::ParseOptions(VelDomDocument::ParseOption::ProcessNamespaces)
                                    : VelDomDocument::ParseOptions();
    EXPECT_TRUE(doc.setContent(VelByteArray(text.data(), (long long)text.size()), options));
    return doc;
}

// Reads every node's name, value and namespace through handles that are let go. (Attributes
// are left out: looking one up makes the map's records, a change the tree cannot go whole after.)
std::size_t readAll(const VelDomDocument &doc)
{
    std::size_t units = 0;
    std::vector<VelDomNode> stack{doc.documentElement()};
    while (!stack.empty()) {
        VelDomNode n = stack.back();
        stack.pop_back();
        units += std::size_t(n.nodeName().size() + n.nodeValue().size() + n.namespaceURI().size());
        for (VelDomNode c = n.firstChild(); !c.isNull(); c = c.nextSibling())
            stack.push_back(c);
    }
    return units;
}

} // namespace

// Parsed from a byte array or a string, with or without namespaces, read or not: the tree goes
// whole, and every slab is back. Parsing again into the same document gives the old tree back
// whole too.
TEST(WholeTearDown, AParsedTreeNobodyHoldsIntoGoesWholeAndGivesEverySlabBack)
{
    const std::size_t held = VelDomSlab::bytesHeld();
    for (const bool namespaces : {false, true}) {
        for (const bool read : {false, true}) {
            SCOPED_TRACE(std::string(namespaces ? "namespaces" : "no namespaces") + (read ? ", read" : ""));
            const long long before = whole();
            {
                VelDomDocument doc = parsed(namespaces);
                if (read) {
                    EXPECT_GT(readAll(doc), 5000u);
                }
                EXPECT_GT(VelDomSlab::bytesHeld(), held);
            }
            EXPECT_EQ(whole(), before + 1);
            EXPECT_EQ(VelDomSlab::bytesHeld(), held);
        }
    }
    const long long before = whole();
    VelDomDocument doc;
    const std::string text = sample(50);
    ASSERT_TRUE(doc.setContent(VelString::fromUtf8(text)));
    ASSERT_TRUE(doc.setContent(VelString::fromUtf8(text)));
    EXPECT_EQ(whole(), before + 1);
    EXPECT_EQ(doc.documentElement().lastChild().firstChild().nodeValue().size(), 5000);
}

// Each way of holding into a parsed tree: the document dies, the tree is walked (not given back
// whole), what is held reads as before, and once it is let go (here, or on another thread)
// every slab is back. A copy of a string the parse put on the heap (a name, a namespace URI, a
// text too long for a slab) holds nothing in the slabs: the tree still goes whole, and the copy
// stays.
TEST(WholeTearDown, WhatIsHeldIntoTheTreeOutlivesTheDocumentOnAnyThread)
{
    struct Case {
        const char *what;
        // Takes a hold on the document's tree; the check reads it after the document died.
        std::function<std::function<void()>(VelDomDocument &)> hold;
        bool walked = true;
    };
    const std::vector<Case> cases = {
        {"a node deep in the tree",
         [](VelDomDocument &doc) -> std::function<void()> {
             VelDomElement e = doc.documentElement().childNodes().item(150).toElement();
             return [e] {
                 EXPECT_TRUE(e.parentNode().isNull());
                 EXPECT_EQ(e.tagName(), "e");
                 EXPECT_EQ(e.attribute("a"), "150");
                 EXPECT_EQ(e.firstChild().nodeValue(), "text 150");
                 EXPECT_EQ(e.firstChild().nextSibling().firstChild().nodeValue(), "deep 150");
             };
         }},
        {"a text value",
         [](VelDomDocument &doc) -> std::function<void()> {
             const VelString v = doc.documentElement().firstChild().firstChild().nodeValue();
             return [v] { EXPECT_EQ(v, "text 0"); };
         }},
        {"a long text value",
         [](VelDomDocument &doc) -> std::function<void()> {
             const VelString v = doc.documentElement().lastChild().firstChild().nodeValue();
             return [v] { EXPECT_EQ(v, VelString(std::string(5000, 'x').c_str())); };
         },
         false},
        {"an attribute value",
         [](VelDomDocument &doc) -> std::function<void()> {
             const VelString v = doc.documentElement().firstChild().toElement().attribute("kind");
             return [v] { EXPECT_EQ(v, "same"); };
         }},
        {"a name",
         [](VelDomDocument &doc) -> std::function<void()> {
             const VelString v = doc.documentElement().firstChild().nodeName();
             return [v] { EXPECT_EQ(v, "e"); };
         },
         false},
        {"a namespace URI",
         [](VelDomDocument &doc) -> std::function<void()> {
             const VelString v = doc.documentElement().firstChild().firstChild().nextSibling().namespaceURI();
             return [v] { EXPECT_EQ(v, "urn:p"); };
         },
         false},
        {"strings of another document's import",
         [](VelDomDocument &doc) -> std::function<void()> {
             auto other = std::make_shared<VelDomDocument>();
             other->appendChild(other->importNode(doc.documentElement().childNodes().item(3), true));
             return [other] {
                 const VelDomElement e = other->documentElement();
                 EXPECT_EQ(e.attribute("kind"), "same");
                 EXPECT_EQ(e.firstChild().nodeValue(), "text 3");
             };
         }},
        {"strings of a clone",
         [](VelDomDocument &doc) -> std::function<void()> {
             const VelDomNode copy = doc.documentElement().childNodes().item(4).cloneNode(true);
             return [copy] { EXPECT_EQ(copy.firstChild().nodeValue(), "text 4"); };
         }},
        {"a node list",
         [](VelDomDocument &doc) -> std::function<void()> {
             const VelDomNodeList list = doc.documentElement().childNodes().item(5).childNodes();
             return [list] {
                 ASSERT_EQ(list.length(), 4);
                 EXPECT_EQ(list.item(0).nodeValue(), "text 5");
             };
         }},
        {"a named node map",
         [](VelDomDocument &doc) -> std::function<void()> {
             const VelDomNamedNodeMap map = doc.documentElement().childNodes().item(6).attributes();
             return [map] { EXPECT_EQ(map.namedItem("a").nodeValue(), "6"); };
         }},
        {"an XPath result",
         [](VelDomDocument &doc) -> std::function<void()> {
             const VelDomXPathResult r = VelDomXPath("string(/r/e[8]/text())").evaluate(doc);
             const std::vector<VelDomNode> nodes = doc.documentElement().selectNodes("e[9]/text()");
             return [r, nodes] {
                 EXPECT_EQ(r.toString(), "text 7");
                 ASSERT_EQ(nodes.size(), 1u);
                 EXPECT_EQ(nodes[0].nodeValue(), "text 8");
             };
         }},
    };
    const std::size_t held = VelDomSlab::bytesHeld();
    for (const Case &c : cases) {
        for (const bool otherThread : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (otherThread ? ", let go on another thread" : ""));
            const long long before = whole();
            std::function<void()> check;
            {
                VelDomDocument doc = parsed(true);
                check = c.hold(doc);
            }
            EXPECT_EQ(whole(), c.walked ? before : before + 1);
            check();
            if (otherThread)
                std::thread([held = std::move(check)]() mutable { held = nullptr; }).join();
            else
                check = nullptr;
            EXPECT_EQ(VelDomSlab::bytesHeld(), held);
        }
    }
}

// A holder let go on another thread while the document dies: whichever comes first, nothing is
// freed under the other (the sanitizer build checks), and every slab is back.
TEST(WholeTearDown, AHolderLetGoWhileTheDocumentDiesRacesSafely)
{
    const std::size_t held = VelDomSlab::bytesHeld();
    for (int round = 0; round < 40; ++round) {
        auto doc = std::make_unique<VelDomDocument>(parsed(round % 2 == 0, 60));
        VelDomNode node = doc->documentElement().childNodes().item(round);
        VelString text = node.firstChild().nodeValue();
        std::atomic<bool> ready{false};
        std::atomic<bool> go{false};
        std::thread other([&] {
            // Down into the subtree it holds (before the race: a document is used by one
            // thread at a time, so nothing reads the tree while it dies)...
            VelDomNode deeper = node.firstChild().nextSibling();
            VelString deep = deeper.firstChild().nodeValue();
            EXPECT_EQ(deep, VelString(("deep " + std::to_string(round)).c_str()));
            ready.store(true);
            while (!go.load())
                std::this_thread::yield();
            // ...then it lets go of all of it while the document dies.
            deeper = VelDomNode();
            deep = VelString();
            node = VelDomNode();
            text = VelString();
        });
        while (!ready.load())
            std::this_thread::yield();
        go.store(true);
        doc.reset();
        other.join();
    }
    EXPECT_EQ(VelDomSlab::bytesHeld(), held);
}

// Each change after the parse, then the document dies: the tree is walked, nothing leaks and
// nothing is used after its death (the sanitizer build), and every slab is back.
TEST(WholeTearDown, AChangedTreeIsWalked)
{
    struct Case {
        const char *what;
        std::function<void(VelDomDocument &)> change;
    };
    const std::vector<Case> cases = {
        {"append", [](VelDomDocument &doc) { doc.documentElement().appendChild(doc.createElement("made")); }},
        {"remove",
         [](VelDomDocument &doc) {
             VelDomElement r = doc.documentElement();
             r.removeChild(r.childNodes().item(2));
         }},
        {"move within the tree",
         [](VelDomDocument &doc) {
             VelDomElement r = doc.documentElement();
             r.appendChild(r.firstChild());
         }},
        {"setNodeValue",
         [](VelDomDocument &doc) { doc.documentElement().firstChild().firstChild().setNodeValue("new"); }},
        {"setNodeValue to a long heap string",
         [](VelDomDocument &doc) {
             doc.documentElement().firstChild().firstChild().setNodeValue(VelString(std::string(4000, 'y').c_str()));
         }},
        {"setNodeValue to another parsed value",
         [](VelDomDocument &doc) {
             VelDomElement r = doc.documentElement();
             r.firstChild().firstChild().setNodeValue(r.lastChild().firstChild().nodeValue());
         }},
        {"appendData",
         [](VelDomDocument &doc) { doc.documentElement().firstChild().firstChild().toText().appendData("+"); }},
        {"setAttribute",
         [](VelDomDocument &doc) { doc.documentElement().firstChild().toElement().setAttribute("a", "x"); }},
        {"normalize",
         [](VelDomDocument &doc) {
             VelDomElement e = doc.documentElement().firstChild().toElement();
             e.insertBefore(doc.createTextNode("before "), e.firstChild());
             e.normalize();
         }},
        {"setPrefix",
         [](VelDomDocument &doc) { doc.documentElement().firstChild().firstChild().nextSibling().setPrefix("o"); }},
        {"looking an attribute up",
         [](VelDomDocument &doc) { EXPECT_EQ(doc.documentElement().firstChild().toElement().attribute("a"), "0"); }},
        {"reading attributes as records",
         [](VelDomDocument &doc) {
             VelDomAttr a = doc.documentElement().firstChild().toElement().attributeNode("a");
             EXPECT_EQ(a.value(), "0");
         }},
        {"an attribute's text child",
         [](VelDomDocument &doc) {
             VelDomAttr a = doc.documentElement().firstChild().toElement().attributeNode("kind");
             EXPECT_EQ(a.firstChild().nodeValue(), "same");
         }},
        {"a map for an element without one",
         [](VelDomDocument &doc) {
             VelDomElement s = doc.documentElement().firstChild().firstChild().nextSibling().toElement();
             EXPECT_EQ(s.attributes().length(), 0);
         }},
    };
    const std::size_t held = VelDomSlab::bytesHeld();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const long long before = whole();
        {
            VelDomDocument doc = parsed(true);
            c.change(doc);
            EXPECT_GT(readAll(doc), 5000u);
        }
        EXPECT_EQ(whole(), before);
        EXPECT_EQ(VelDomSlab::bytesHeld(), held);
    }
}

// The parses that do not build on the scanner keep the walk, and give every slab back.
TEST(WholeTearDown, TheOtherParsesKeepTheWalk)
{
    const std::size_t held = VelDomSlab::bytesHeld();
    const long long before = whole();
    const std::string text = sample(100);
    {
        VelDomDocument doc;
        VelXmlStreamReader reader(VelString::fromUtf8(text));
        ASSERT_TRUE(doc.setContent(&reader));
        EXPECT_GT(readAll(doc), 1000u);
    }
    {
        const bool was = VelDomScanParse::enabled();
        VelDomScanParse::setEnabled(false);
        VelDomDocument doc;
        const bool ok = bool(doc.setContent(VelByteArray(text.data(), (long long)text.size())));
        VelDomScanParse::setEnabled(was);
        ASSERT_TRUE(ok);
        EXPECT_GT(readAll(doc), 1000u);
    }
    {
        // Not well-formed: the partial tree stays, and goes the long way.
        VelDomDocument doc;
        const std::string broken = text.substr(0, text.size() / 2);
        EXPECT_FALSE(doc.setContent(VelByteArray(broken.data(), (long long)broken.size())));
    }
    EXPECT_EQ(whole(), before);
    EXPECT_EQ(VelDomSlab::bytesHeld(), held);
}
