// Named node maps: the multi-map, its order, namespaces, cloning and lifetime.
#include <veldom/veldom.h>

#include "xml/dom/collections/veldomnamednodemap_p.h"
#include "xml/dom/kinds/veldomelement_p.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

VelDomNamedNodeMapPrivate *recordOf(const VelDomElement &e)
{
    return static_cast<VelDomElementPrivate *>(e.record())->attributes;
}

// "name=value" of every entry, in iteration order.
std::vector<std::string> entries(const VelDomNamedNodeMap &map)
{
    std::vector<std::string> out;
    for (int i = 0; i < map.length(); ++i) {
        VelDomNode n = map.item(i);
        out.push_back(n.nodeName().toStdString() + "=" + n.nodeValue().toStdString());
    }
    return out;
}

using Entries = std::vector<std::string>;

VelDomAttr attr(VelDomDocument &doc, const char *name, const char *value)
{
    VelDomAttr a = doc.createAttribute(name);
    a.setValue(value);
    return a;
}

VelDomAttr attrNS(VelDomDocument &doc, const char *ns, const char *qname, const char *value)
{
    VelDomAttr a = doc.createAttributeNS(ns, qname);
    a.setValue(value);
    return a;
}

} // namespace

TEST(NamedNodeMap, SeveralNodesUnderOneNameMostRecentFirst)
{
    VelDomDocument doc("d");
    VelDomElement e = doc.createElement("e");
    VelDomNamedNodeMap map = e.attributes();
    VelDomAttr a1 = attr(doc, "a", "1");
    VelDomAttr a2 = attr(doc, "a", "2");
    VelDomAttr b = attr(doc, "b", "3");

    EXPECT_TRUE(map.setNamedItem(a1).isNull());
    EXPECT_EQ(map.length(), 1);
    EXPECT_TRUE(map.setNamedItem(b).isNull());
    EXPECT_EQ(map.setNamedItem(a2), a1); // the previous node is returned and stays
    EXPECT_EQ(map.length(), 3);
    EXPECT_EQ(map.namedItem("a"), a2);
    EXPECT_TRUE(map.contains("a"));
    EXPECT_EQ(entries(map), (Entries{"a=2", "a=1", "b=3"}));

    EXPECT_EQ(map.removeNamedItem("a"), a2);
    EXPECT_EQ(map.length(), 1);
    EXPECT_FALSE(map.contains("a"));
    EXPECT_TRUE(map.namedItem("a").isNull());
    EXPECT_TRUE(map.removeNamedItem("a").isNull());
    // Both removed nodes live on in their handles.
    EXPECT_EQ(a1.value(), "1");
    EXPECT_EQ(a2.value(), "2");
}

TEST(NamedNodeMap, RemovedNodesWithoutHandlesAreReleased)
{
    VelDomDocument doc("d");
    VelDomElement e = doc.createElement("e");
    VelDomNamedNodeMap map = e.attributes();
    map.setNamedItem(attr(doc, "a", "1"));
    map.setNamedItem(attr(doc, "a", "2"));
    map.setNamedItem(attr(doc, "a", "3"));
    VelDomNode removed = map.removeNamedItem("a");
    // The first is handed over with the returned handle as its only holder; the others went.
    EXPECT_EQ(removed.nodeValue(), "3"); // a count left too high leaks it (the sanitizer run)
    EXPECT_EQ(map.length(), 0);
}

TEST(NamedNodeMap, SameNodeStoredTwiceIsCountedTwice)
{
    VelDomDocument doc("d");
    VelDomElement e = doc.createElement("e");
    VelDomNamedNodeMap map = e.attributes();
    VelDomAttr a = attr(doc, "a", "1");
    map.setNamedItem(a);
    EXPECT_EQ(map.setNamedItem(a), a);
    EXPECT_EQ(map.length(), 2);
    // Only the two entries hold it now; counted once, removing both would free it under the
    // handle the removal answers (a use after free in the sanitizer run).
    a = VelDomAttr();
    EXPECT_EQ(map.item(1).nodeValue(), "1");
    VelDomNode removed = map.removeNamedItem("a");
    EXPECT_EQ(map.length(), 0);
    EXPECT_EQ(removed.nodeValue(), "1");
}

TEST(NamedNodeMap, NullMapAndRefusals)
{
    VelDomNamedNodeMap null;
    VelDomDocument doc("d");
    VelDomAttr a = attr(doc, "a", "1");
    EXPECT_TRUE(null.isNull());
    EXPECT_EQ(null.length(), 0);
    EXPECT_FALSE(null.contains("a"));
    EXPECT_TRUE(null.namedItem("a").isNull());
    EXPECT_TRUE(null.namedItemNS("urn:x", "a").isNull());
    EXPECT_TRUE(null.item(0).isNull());
    EXPECT_TRUE(null.setNamedItem(a).isNull());
    EXPECT_TRUE(null.setNamedItemNS(a).isNull());
    EXPECT_TRUE(null.removeNamedItem("a").isNull());
    EXPECT_TRUE(null.removeNamedItemNS("urn:x", "a").isNull());

    VelDomElement e = doc.createElement("e");
    VelDomNamedNodeMap map = e.attributes();
    EXPECT_TRUE(map.setNamedItem(VelDomNode()).isNull());
    EXPECT_TRUE(map.setNamedItemNS(VelDomNode()).isNull());
    EXPECT_EQ(map.length(), 0);
    map.setNamedItem(a);
    EXPECT_TRUE(map.item(-1).isNull());
    EXPECT_TRUE(map.item(map.length()).isNull());
    EXPECT_EQ(map.item(0), a);
    EXPECT_TRUE(map.removeNamedItemNS("urn:x", "a").isNull());
    EXPECT_EQ(map.length(), 1);
}

TEST(NamedNodeMap, WriteProtectedMapChangesNothing)
{
    VelDomDocument doc("d");
    VelDomElement e = doc.createElement("e");
    e.setAttributeNS("urn:x", "p:a", "1");
    VelDomNamedNodeMap map = e.attributes();
    // No element map can be made read-only through the API; the document type's maps are, this way.
    recordOf(e)->writeProtected = true;
    VelDomAttr b = attrNS(doc, "urn:x", "p:b", "2");
    EXPECT_TRUE(map.setNamedItem(b).isNull());
    EXPECT_TRUE(map.setNamedItemNS(b).isNull());
    EXPECT_TRUE(map.removeNamedItem("a").isNull());
    EXPECT_TRUE(map.removeNamedItemNS("urn:x", "a").isNull());
    EXPECT_EQ(map.length(), 1);
    EXPECT_FALSE(map.namedItemNS("urn:x", "a").isNull());

    // A clone is protected too, and still holds copies of everything.
    VelDomElement clone = e.cloneNode(false).toElement();
    EXPECT_TRUE(recordOf(clone)->writeProtected);
    EXPECT_EQ(clone.attributes().length(), 1);
    EXPECT_EQ(clone.attribute("a"), "1");
    recordOf(e)->writeProtected = false;
    recordOf(clone)->writeProtected = false;
}

TEST(NamedNodeMap, IterationOrderIsTheOrderNamesEnteredTheMap)
{
    // Small maps are scanned, large ones indexed: both must give the same order.
    for (int count : {3, 12, 13, 40, 500}) {
        VelDomDocument doc("d");
        VelDomElement e = doc.createElement("e");
        Entries expected;
        for (int i = count - 1; i >= 0; --i) {
            const std::string name = "n" + std::to_string(i);
            e.setAttribute(VelString::fromUtf8(name), VelString::number(i));
            expected.push_back(name + "=" + std::to_string(i));
        }
        VelDomNamedNodeMap map = e.attributes();
        EXPECT_EQ(entries(map), expected) << count;

        // A group that is removed and comes back goes last.
        map.removeNamedItem("n0");
        expected.pop_back();
        map.removeNamedItem(VelString::fromUtf8("n" + std::to_string(count - 1)));
        expected.erase(expected.begin());
        e.setAttribute(VelString::fromUtf8("n" + std::to_string(count - 1)), "back");
        expected.push_back("n" + std::to_string(count - 1) + "=back");
        EXPECT_EQ(entries(map), expected) << count;
        // Nothing moved while nothing changed.
        EXPECT_EQ(entries(map), expected) << count;
    }
}

// Random operations against a plain model of the rules: a list of groups in the order their
// names entered, each most recent first.
TEST(NamedNodeMap, AgreesWithAModelUnderRandomOperations)
{
    for (int keys : {4, 60}) {
        std::mt19937 random(12345u + unsigned(keys));
        VelDomDocument doc("d");
        VelDomElement e = doc.createElement("e");
        VelDomNamedNodeMap map = e.attributes();
        std::vector<std::pair<std::string, std::vector<VelDomNode>>> model;
        auto group = [&](const std::string &k) {
            for (auto it = model.begin(); it != model.end(); ++it)
                if (it->first == k)
                    return it;
            return model.end();
        };
        int serial = 0;
        for (int step = 0; step < 6000; ++step) {
            const std::string key = "k" + std::to_string(random() % unsigned(keys));
            const VelString vkey = VelString::fromUtf8(key);
            const unsigned op = random() % 10;
            auto g = group(key);
            if (op < 6) {
                VelDomAttr a = attr(doc, key.c_str(), std::to_string(serial++).c_str());
                VelDomNode previous = map.setNamedItem(a);
                if (g == model.end()) {
                    EXPECT_TRUE(previous.isNull());
                    model.push_back({key, {a}});
                } else {
                    EXPECT_EQ(previous, g->second.front());
                    g->second.insert(g->second.begin(), a);
                }
            } else if (op < 8) {
                VelDomNode removed = map.removeNamedItem(vkey);
                if (g == model.end()) {
                    EXPECT_TRUE(removed.isNull());
                } else {
                    EXPECT_EQ(removed, g->second.front());
                    model.erase(g);
                }
            } else {
                EXPECT_EQ(map.namedItem(vkey), g == model.end() ? VelDomNode() : g->second.front());
                EXPECT_EQ(map.contains(vkey), g != model.end());
            }
            if (step % 97 == 0 || step == 5999) {
                std::vector<VelDomNode> flat;
                for (auto &m : model)
                    flat.insert(flat.end(), m.second.begin(), m.second.end());
                ASSERT_EQ(map.length(), int(flat.size())) << "keys " << keys << " step " << step;
                for (int i = 0; i < map.length(); ++i)
                    ASSERT_EQ(map.item(i), flat[std::size_t(i)]) << "keys " << keys << " step " << step << " i " << i;
                // The walk the save and the tree use has no API of its own.
                int visited = 0;
                recordOf(e)->forEach([&](VelDomNodePrivate *n) {
                    EXPECT_EQ(n, flat[std::size_t(visited)].record());
                    ++visited;
                });
                EXPECT_EQ(visited, int(flat.size()));
            }
        }
    }
}

TEST(NamedNodeMap, NullAndEmptyNamesShareAGroup)
{
    VelDomDocument doc("d");
    VelDomElement e = doc.createElement("e");
    VelDomNamedNodeMap map = e.attributes();
    VelDomAttr empty = attr(doc, "x", "1");
    // No factory makes an attribute with an empty or a null name, so the records are renamed.
    empty.record()->name = VelString::empty();
    VelDomAttr null = attr(doc, "y", "2");
    null.record()->name = VelString();
    map.setNamedItem(empty);
    EXPECT_EQ(map.setNamedItem(null), empty);
    EXPECT_EQ(map.namedItem(VelString()), null);
    EXPECT_EQ(map.namedItem(""), null);
    EXPECT_EQ(map.removeNamedItem(""), null);
    EXPECT_EQ(map.length(), 0);
}

TEST(NamedNodeMap, NamesOfNamespaceAwareAndUnawareAttributes)
{
    VelDomDocument doc("d");
    VelDomElement e = doc.createElement("e");
    e.setAttributeNS("urn:a", "p:href", "ns");
    e.setAttribute("q:href", "plain");
    VelDomNamedNodeMap map = e.attributes();

    EXPECT_EQ(map.namedItem("href").nodeValue(), "ns");
    EXPECT_TRUE(map.namedItem("p:href").isNull());
    EXPECT_EQ(map.namedItem("q:href").nodeValue(), "plain");
    EXPECT_EQ(map.namedItemNS("urn:a", "href").nodeValue(), "ns");
    // Namespace-unaware attributes have a null prefix and are never found by namespace.
    EXPECT_TRUE(map.namedItemNS(VelString(), "q:href").isNull());
    EXPECT_TRUE(map.namedItemNS("", "q:href").isNull());
    EXPECT_TRUE(map.namedItemNS("urn:a", "p:href").isNull());
    EXPECT_TRUE(map.namedItemNS("urn:b", "href").isNull());
    // So is a namespace-aware attribute made without namespace and prefix.
    e.setAttributeNS(VelString(), "plainns", "v");
    EXPECT_EQ(map.namedItem("plainns").nodeValue(), "v");
    EXPECT_TRUE(map.namedItemNS(VelString(), "plainns").isNull());
}

TEST(NamedNodeMap, OneLocalNameInTwoNamespaces)
{
    VelDomDocument doc("d");
    VelDomElement e = doc.createElement("e");
    VelDomNamedNodeMap map = e.attributes();
    VelDomAttr px = attrNS(doc, "urn:A", "p:x", "A");
    VelDomAttr qx = attrNS(doc, "urn:B", "q:x", "B");
    EXPECT_TRUE(map.setNamedItemNS(px).isNull());
    // No node of that namespace yet: nothing is returned although the name is taken.
    EXPECT_TRUE(map.setNamedItemNS(qx).isNull());
    EXPECT_EQ(map.length(), 2);
    EXPECT_EQ(map.namedItemNS("urn:A", "x"), px);
    EXPECT_EQ(map.namedItemNS("urn:B", "x"), qx);
    EXPECT_EQ(map.namedItem("x"), qx);

    // The removal is by name: both go, and the more recently stored comes back.
    EXPECT_EQ(map.removeNamedItemNS("urn:A", "x"), qx);
    EXPECT_EQ(map.length(), 0);
}

TEST(NamedNodeMap, NamespaceLookupTakesTheFirstMatchInIterationOrder)
{
    // Groups of up to 8 are scanned, larger ones indexed by namespace: same answers.
    for (int fillers : {0, 3, 20}) {
        VelDomDocument doc("d");
        VelDomElement e = doc.createElement("e");
        VelDomNamedNodeMap map = e.attributes();
        for (int i = 0; i < fillers; ++i) {
            const std::string ns = "urn:f" + std::to_string(i);
            map.setNamedItemNS(attrNS(doc, ns.c_str(), "f:x", "filler"));
        }
        VelDomAttr older = attrNS(doc, "urn:N", "p:x", "older");
        VelDomAttr newer = attrNS(doc, "urn:N", "q:x", "newer");
        EXPECT_TRUE(map.setNamedItemNS(older).isNull()) << fillers;
        EXPECT_EQ(map.setNamedItemNS(newer), older) << fillers;
        EXPECT_EQ(map.namedItemNS("urn:N", "x"), newer) << fillers;
        EXPECT_EQ(map.length(), fillers + 2);

        // A prefix set to null takes a node out of namespace lookups.
        newer.setPrefix(VelString());
        ASSERT_TRUE(newer.prefix().isNull());
        EXPECT_EQ(map.namedItemNS("urn:N", "x"), older) << fillers;
        older.setPrefix(VelString());
        EXPECT_TRUE(map.namedItemNS("urn:N", "x").isNull()) << fillers;
        // A namespace-unaware node stored under the same name is skipped as well.
        map.setNamedItem(attr(doc, "x", "plain"));
        EXPECT_EQ(map.namedItemNS("urn:f0", "x").isNull(), fillers == 0) << fillers;
    }
}

// An element is no attribute: an attribute map refuses it whatever its name, and the lookups
// by namespace see only the attributes stored (scanned and indexed maps alike).
TEST(NamedNodeMap, NamespaceLookupSeesOnlyAttributes)
{
    for (int fillers : {0, 20}) { // a scanned map and one with an index
        SCOPED_TRACE(fillers);
        VelDomDocument doc("d");
        VelDomElement e = doc.createElement("e");
        VelDomNamedNodeMap map = e.attributes();
        VelDomElement element = doc.createElementNS("urn:N", "p:b");
        EXPECT_TRUE(map.setNamedItemNS(element).isNull());
        for (int i = 0; i < fillers; ++i)
            map.setNamedItem(attr(doc, ("f" + std::to_string(i)).c_str(), "filler"));
        VelDomAttr later = attrNS(doc, "urn:N", "q:b", "later");
        map.setNamedItemNS(later);
        EXPECT_EQ(map.namedItemNS("urn:N", "b"), later);
        EXPECT_EQ(map.length(), fillers + 1);
        EXPECT_TRUE(e.hasAttributeNS("urn:N", "b"));
        EXPECT_TRUE(element.parentNode().isNull());
    }
}

TEST(NamedNodeMap, HandlesAndEquality)
{
    VelDomDocument doc("d");
    VelDomElement e = doc.createElement("e");
    VelDomElement f = doc.createElement("e");
    e.setAttribute("a", "1");
    f.setAttribute("a", "1");
    EXPECT_EQ(e.attributes(), e.attributes());
    EXPECT_EQ(VelDomNode(e).attributes(), e.attributes());
    EXPECT_NE(e.attributes(), f.attributes());
    EXPECT_EQ(VelDomNamedNodeMap(), VelDomNamedNodeMap());
    EXPECT_NE(e.attributes(), VelDomNamedNodeMap());

    VelDomNamedNodeMap m = e.attributes();
    const VelDomNamedNodeMap &alias = m;
    m = alias;
    EXPECT_EQ(m.length(), 1);
    VelDomNamedNodeMap other;
    other = m;
    m = VelDomNamedNodeMap();
    EXPECT_TRUE(m.isNull());
    EXPECT_EQ(other.namedItem("a").nodeValue(), "1");
}

TEST(NamedNodeMap, AttributesOfNodesThatAreNotElements)
{
    VelDomDocument doc("d");
    VelDomElement e = doc.createElement("e");
    EXPECT_FALSE(e.hasAttributes());
    EXPECT_FALSE(VelDomNode(e).attributes().isNull());
    e.setAttribute("a", "1");
    EXPECT_TRUE(e.hasAttributes());
    EXPECT_TRUE(VelDomNode(e).hasAttributes());

    const VelDomNode others[] = {doc.createTextNode("t"), doc.createComment("c"),   doc,
                                 doc.doctype(),           doc.createAttribute("a"), VelDomNode()};
    for (const VelDomNode &n : others) {
        EXPECT_TRUE(n.attributes().isNull()) << n.nodeType();
        EXPECT_FALSE(n.hasAttributes()) << n.nodeType();
    }
    EXPECT_TRUE(VelDomElement().attributes().isNull());
}

// An element kept in its own attribute map (or in that of a descendant) would hold itself
// through the map and never be freed: such stores are refused. The leak checker of the
// sanitizer build sees the fault if they are not.
TEST(NamedNodeMap, AnElementCannotBeStoredInTheMapsOfItselfOrItsDescendants)
{
    VelDomDocument doc("d");
    VelDomElement outer = doc.createElement("outer");
    VelDomElement inner = doc.createElement("inner");
    outer.appendChild(inner);
    doc.appendChild(outer);

    VelDomNamedNodeMap own = outer.attributes();
    EXPECT_TRUE(own.setNamedItem(outer).isNull());
    EXPECT_EQ(own.length(), 0);
    VelDomNamedNodeMap below = inner.attributes();
    EXPECT_TRUE(below.setNamedItem(outer).isNull());
    EXPECT_TRUE(below.setNamedItemNS(outer).isNull());
    EXPECT_EQ(below.length(), 0);

    // An unrelated element is refused as well: an attribute map holds attributes.
    VelDomElement other = doc.createElement("other");
    EXPECT_TRUE(below.setNamedItem(other).isNull());
    EXPECT_EQ(below.length(), 0);
    EXPECT_TRUE(below.namedItem("other").isNull());
}

TEST(NamedNodeMap, MapOutlivesItsElement)
{
    VelDomNamedNodeMap map;
    VelDomAttr kept;
    {
        VelDomDocument doc("d");
        VelDomElement e = doc.createElement("e");
        doc.appendChild(e);
        e.setAttribute("a", "1");
        e.setAttributeNS("urn:x", "p:b", "2");
        map = e.attributes();
        kept = e.attributeNode("a");
        doc.removeChild(e);
        // Which element a map names as holder shows in no API answer while the element lives.
        EXPECT_EQ(recordOf(e)->holder, e.record());
    }
    // Element and document are gone; the map answers from its entries, which it keeps alive.
    ASSERT_EQ(map.length(), 2);
    EXPECT_EQ(map.namedItem("a").nodeValue(), "1");
    EXPECT_EQ(map.namedItemNS("urn:x", "b").nodeValue(), "2");
    EXPECT_EQ(map.item(1).nodeName(), "p:b");
    EXPECT_EQ(kept.value(), "1");
    EXPECT_TRUE(kept.ownerElement().isNull());
    // It can still be changed; nothing reaches the destroyed holder.
    EXPECT_EQ(map.setNamedItem(kept), kept);
    EXPECT_EQ(map.length(), 3);
    EXPECT_EQ(map.removeNamedItem("a"), kept);
    EXPECT_EQ(map.length(), 1);
}

TEST(NamedNodeMap, CloneHoldsCopiesOwnedByTheNewElementWithGroupsReversed)
{
    VelDomDocument doc("d");
    VelDomElement e = doc.createElement("e");
    VelDomAttr a1 = attr(doc, "a", "1");
    VelDomAttr a2 = attr(doc, "a", "2");
    e.setAttribute("z", "first");
    e.setAttributeNode(a1);
    e.setAttributeNode(a2);
    e.setAttributeNS("urn:x", "p:m", "3");
    ASSERT_EQ(entries(e.attributes()), (Entries{"z=first", "a=2", "a=1", "p:m=3"}));

    VelDomElement clone = e.cloneNode(false).toElement();
    VelDomNamedNodeMap copies = clone.attributes();
    // Groups keep their order; within a group the copies come out reversed.
    EXPECT_EQ(entries(copies), (Entries{"z=first", "a=1", "a=2", "p:m=3"}));
    for (int i = 0; i < copies.length(); ++i) {
        VelDomAttr c = copies.item(i).toAttr();
        EXPECT_EQ(c.ownerElement(), clone);
        for (int j = 0; j < e.attributes().length(); ++j)
            EXPECT_NE(c, e.attributes().item(j));
    }
    EXPECT_EQ(copies.namedItemNS("urn:x", "m").nodeValue(), "3");
    clone.setAttribute("z", "changed");
    EXPECT_EQ(e.attribute("z"), "first");
}

TEST(NamedNodeMap, LargeNamespacedMap)
{
    const int count = 100000;
    VelDomDocument doc("d");
    VelDomElement e = doc.createElement("e");
    std::vector<VelString> locals;
    locals.reserve(count);
    for (int i = 0; i < count; ++i)
        locals.push_back(VelString::fromUtf8("a" + std::to_string(i)));
    const VelString ns[] = {"urn:one", "urn:two", "urn:three"};
    for (int i = 0; i < count; ++i)
        e.setAttributeNS(ns[i % 3], "p:" + locals[std::size_t(i)], VelString::number(i));
    VelDomNamedNodeMap map = e.attributes();
    ASSERT_EQ(map.length(), count);
    for (int i = 0; i < count; ++i) {
        const VelString &local = locals[std::size_t(i)];
        ASSERT_EQ(map.namedItemNS(ns[i % 3], local).nodeValue(), VelString::number(i)) << i;
        ASSERT_TRUE(map.namedItemNS(ns[(i + 1) % 3], local).isNull()) << i;
    }
    // Setting again updates in place.
    for (int i = 0; i < count; i += 2)
        e.setAttributeNS(ns[i % 3], "q:" + locals[std::size_t(i)], "again");
    ASSERT_EQ(map.length(), count);
    // Walking by index visits the entries in the order they entered.
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(map.item(i).localName(), locals[std::size_t(i)]) << i;
    // Remove every other one; the rest keep their order and stay reachable.
    for (int i = 0; i < count; i += 2)
        ASSERT_FALSE(map.removeNamedItemNS(ns[i % 3], locals[std::size_t(i)]).isNull()) << i;
    ASSERT_EQ(map.length(), count / 2);
    for (int i = 1; i < count; i += 2)
        ASSERT_EQ(e.attributeNS(ns[i % 3], locals[std::size_t(i)]), VelString::number(i)) << i;
    for (int i = 0; i < count / 2; ++i)
        ASSERT_EQ(map.item(i).localName(), locals[std::size_t(2 * i + 1)]) << i;
    EXPECT_TRUE(map.namedItem(locals[0]).isNull());
}

TEST(NamedNodeMap, LargeGroupOfOneLocalNameInManyNamespaces)
{
    const int count = 100000;
    VelDomDocument doc("d");
    VelDomElement e = doc.createElement("e");
    for (int i = 0; i < count; ++i)
        e.setAttributeNS(VelString::fromUtf8("urn:" + std::to_string(i)), "p:x", VelString::number(i));
    VelDomNamedNodeMap map = e.attributes();
    ASSERT_EQ(map.length(), count);
    for (int i = 0; i < count; i += 7)
        ASSERT_EQ(e.attributeNS(VelString::fromUtf8("urn:" + std::to_string(i)), "x"), VelString::number(i)) << i;
    // Most recent first.
    EXPECT_EQ(map.item(0).nodeValue(), VelString::number(count - 1));
    EXPECT_EQ(map.item(count - 1).nodeValue(), "0");
    EXPECT_EQ(map.namedItem("x").nodeValue(), VelString::number(count - 1));
    EXPECT_FALSE(map.removeNamedItemNS("urn:5", "x").isNull());
    EXPECT_EQ(map.length(), 0);
}
