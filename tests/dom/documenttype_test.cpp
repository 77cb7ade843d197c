// Document types: entity and notation maps that follow the children, copying, lifetime.
#include <veldom/veldom.h>

#include "xml/dom/collections/veldomnamednodemap_p.h"
#include "xml/dom/document/veldomdocument_p.h"
#include "xml/dom/kinds/veldomdocumenttype_p.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The cast is unchecked: it relies on the record behind a VelDomDocument being a
// VelDomDocumentPrivate. The two factories below need that type to call the record constructors.
VelDomDocumentPrivate *recordOf(const VelDomDocument &doc)
{
    return static_cast<VelDomDocumentPrivate *>(doc.record());
}

// No public factory makes entities and notations: the tree builder and importNode make them.
VelDomEntity entity(const VelDomDocument &doc, const char *name, const VelString &publicId = VelString(),
                    const VelString &systemId = VelString(), const VelString &notationName = VelString())
{
    // The record is wrapped in a handle before handOver() runs, so a handle already holds it when
    // the creating code gives up its own hold. From then on the record lives as long as a handle
    // or a tree holds it, which the lifetime tests below depend on.
    auto *record = new VelDomEntityPrivate(recordOf(doc), nullptr, name, publicId, systemId, notationName);
    VelDomEntity handle(record);
    VelDomNodePrivate::handOver(record);
    return handle;
}

// The ids default to null strings, not empty ones, so a test can tell an id that was left out from
// one that was given.
VelDomNotation notation(const VelDomDocument &doc, const char *name, const VelString &publicId = VelString(),
                        const VelString &systemId = VelString())
{
    // The order is the same as in entity(): wrap first, then hand over.
    auto *record = new VelDomNotationPrivate(recordOf(doc), nullptr, name, publicId, systemId);
    VelDomNotation handle(record);
    VelDomNodePrivate::handOver(record);
    return handle;
}

// Follows the sibling links from the first child, so the result shows the children in tree order.
// A node without children gives an empty vector.
std::vector<std::string> childNames(const VelDomNode &n)
{
    std::vector<std::string> out;
    for (VelDomNode c = n.firstChild(); !c.isNull(); c = c.nextSibling())
        out.push_back(c.nodeName().toStdString());
    return out;
}

// Goes by index, so the result shows the map's own order, which need not be that of the children.
// Comparing it with childNames() is how the tests tell the two structures apart.
std::vector<std::string> mapNames(const VelDomNamedNodeMap &map)
{
    std::vector<std::string> out;
    for (int i = 0; i < map.length(); ++i)
        out.push_back(map.item(i).nodeName().toStdString());
    return out;
}

using Names = std::vector<std::string>;

} // namespace

TEST(DocumentType, NewDocumentTypeIsEmpty)
{
    VelDomDocument doc("root");
    VelDomDocumentType type = doc.doctype();
    ASSERT_FALSE(type.isNull());
    EXPECT_EQ(type.name(), "root");
    EXPECT_EQ(type.nodeType(), VelDomNode::DOCUMENT_TYPE_NODE);
    EXPECT_TRUE(type.publicId().isNull());
    EXPECT_TRUE(type.systemId().isNull());
    EXPECT_TRUE(type.internalSubset().isNull());
    // An empty map is not a null map: both handles are live from the start although their length
    // is 0. Only a null document type answers with null maps.
    EXPECT_FALSE(type.entities().isNull());
    EXPECT_FALSE(type.notations().isNull());
    EXPECT_EQ(type.entities().length(), 0);
    EXPECT_EQ(type.notations().length(), 0);
    // Comparing map handles asks whether they stand for the same map. Repeated calls must reach
    // one map, while entities and notations must be two.
    EXPECT_NE(type.entities(), type.notations());
    EXPECT_EQ(type.entities(), type.entities());
}

TEST(DocumentType, NullHandlesAnswerNull)
{
    const VelDomDocumentType type;
    const VelDomEntity ent;
    const VelDomNotation note;
    // The braced list holds its own copies of the returned strings and lives until the loop ends,
    // so binding each one by reference is sound. Each accessor must answer null here, not an empty
    // string.
    for (const VelString &s : {type.name(), type.publicId(), type.systemId(), type.internalSubset(), ent.publicId(),
                               ent.systemId(), ent.notationName(), note.publicId(), note.systemId()})
        EXPECT_TRUE(s.isNull());
    EXPECT_TRUE(type.entities().isNull());
    EXPECT_TRUE(type.notations().isNull());
}

TEST(DocumentType, EntityAndNotationRecords)
{
    VelDomDocument doc("root");
    VelDomEntity e = entity(doc, "pic", "-//P//EN", "pic.gif", "gif");
    VelDomNotation n = notation(doc, "gif", VelString(), "viewer");
    EXPECT_EQ(e.nodeType(), VelDomNode::ENTITY_NODE);
    EXPECT_EQ(e.nodeName(), "pic");
    EXPECT_EQ(e.publicId(), "-//P//EN");
    EXPECT_EQ(e.systemId(), "pic.gif");
    EXPECT_EQ(e.notationName(), "gif");
    EXPECT_TRUE(e.nodeValue().isNull());
    EXPECT_EQ(n.nodeType(), VelDomNode::NOTATION_NODE);
    EXPECT_EQ(n.nodeName(), "gif");
    // The public id was passed as a null string and must come back as null, not as an empty
    // string, even though the system id next to it is set.
    EXPECT_TRUE(n.publicId().isNull());
    EXPECT_EQ(n.systemId(), "viewer");
    EXPECT_TRUE(e.isEntity());
    EXPECT_TRUE(n.isNotation());
}

TEST(DocumentType, AppendingAndRemovingKeepsTheMapsInStep)
{
    VelDomDocument doc("root");
    VelDomDocumentType type = doc.doctype();
    // Both map handles are taken while the document type has no children and are used to the end
    // of the test. They must therefore show later changes, not a snapshot of the moment they were
    // fetched.
    VelDomNamedNodeMap entities = type.entities();
    VelDomNamedNodeMap notations = type.notations();
    VelDomEntity e = entity(doc, "e");
    VelDomNotation n = notation(doc, "n");

    type.appendChild(e);
    // The node's kind decides the map: the entity is entered among the entities, and the notations
    // stay at 0.
    EXPECT_EQ(entities.namedItem("e"), e);
    EXPECT_EQ(entities.length(), 1);
    EXPECT_EQ(notations.length(), 0);
    EXPECT_EQ(e.parentNode(), type);

    // Through the map: it forwards to the document type's own insertion.
    EXPECT_EQ(notations.setNamedItem(n), n);
    EXPECT_EQ(notations.namedItem("n"), n);
    EXPECT_EQ(n.parentNode(), type);
    EXPECT_EQ(childNames(type), (Names{"e", "n"}));

    // Elements and comments become children without entering a map.
    type.appendChild(doc.createComment("c"));
    type.appendChild(doc.createElement("el"));
    EXPECT_EQ(entities.length(), 1);
    EXPECT_EQ(notations.length(), 1);
    EXPECT_EQ(childNames(type), (Names{"e", "n", "#comment", "el"}));

    // Removal is tried from both sides. Here the child list is changed and the map must follow;
    // further down removeNamedItem() changes the map and the child must be unlinked from its
    // parent as well.
    EXPECT_EQ(type.removeChild(e), e);
    EXPECT_EQ(entities.length(), 0);
    EXPECT_TRUE(e.parentNode().isNull());

    EXPECT_EQ(notations.removeNamedItem("n"), n);
    EXPECT_EQ(notations.length(), 0);
    EXPECT_TRUE(n.parentNode().isNull());
    EXPECT_EQ(childNames(type), (Names{"#comment", "el"}));
    EXPECT_TRUE(notations.removeNamedItem("n").isNull());
}

TEST(DocumentType, EveryInsertionFormEntersTheMap)
{
    VelDomDocument doc("root");
    VelDomDocumentType type = doc.doctype();
    VelDomEntity a = entity(doc, "a");
    VelDomEntity b = entity(doc, "b");
    VelDomEntity c = entity(doc, "c");
    VelDomNotation d = notation(doc, "d");
    type.appendChild(a);
    type.insertBefore(b, a);
    type.insertAfter(c, b);
    type.entities().setNamedItemNS(d); // goes to the document type, which picks the map
    // The children go from a to b, a, then to b, c, a, and d is appended last. The entity map
    // ignores those positions and lists the entities in the order they arrived: a, b, c.
    EXPECT_EQ(childNames(type), (Names{"b", "c", "a", "d"}));
    EXPECT_EQ(mapNames(type.entities()), (Names{"a", "b", "c"}));
    EXPECT_EQ(mapNames(type.notations()), (Names{"d"}));
}

TEST(DocumentType, TwoEntitiesUnderOneName)
{
    VelDomDocument doc("root");
    VelDomDocumentType type = doc.doctype();
    VelDomEntity first = entity(doc, "e", VelString(), "one");
    VelDomEntity second = entity(doc, "e", VelString(), "two");
    type.appendChild(first);
    type.appendChild(second);
    VelDomNamedNodeMap entities = type.entities();
    // Two entries may share a name. Both count towards the length, and the look-up by name answers
    // with the one stored last.
    EXPECT_EQ(entities.length(), 2);
    EXPECT_EQ(entities.namedItem("e"), second);

    // Removing either one removes every entry under that name; the other stays a child.
    type.removeChild(first);
    // The length falls from 2 to 0 although only one child was taken out, so a child can be in the
    // tree without having an entry in the map.
    EXPECT_EQ(entities.length(), 0);
    EXPECT_EQ(second.parentNode(), type);

    // Storing through the map appends: the stored node itself comes back and nothing is
    // replaced. Removing through the map takes the most recent one out of the children.
    EXPECT_EQ(entities.setNamedItem(first), first);
    EXPECT_EQ(childNames(type), (Names{"e", "e"}));
    // Both nodes are children again, but the map counts 1: storing first adds its own entry and
    // does not bring back the one second lost above.
    EXPECT_EQ(entities.length(), 1);
    EXPECT_EQ(entities.removeNamedItem("e"), first);
    EXPECT_EQ(childNames(type), (Names{"e"}));
    // The child that is left is second, which has had no entry since the first removal. The
    // removal by name must therefore pick its node through the map, not take the first child
    // called "e".
    EXPECT_EQ(type.firstChild(), second);
    EXPECT_TRUE(first.parentNode().isNull());
}

TEST(DocumentType, ReplacingChildren)
{
    VelDomDocument doc("root");
    VelDomDocumentType type = doc.doctype();
    VelDomEntity oldEntity = entity(doc, "old");
    VelDomEntity newEntity = entity(doc, "new");
    VelDomNotation note = notation(doc, "note");
    type.appendChild(oldEntity);
    type.appendChild(note);

    // replaceChild() hands back the node it took out. In the same call the entry for "old" must go
    // and the one for "new" must come, so the length stays 1.
    EXPECT_EQ(type.replaceChild(newEntity, oldEntity), oldEntity);
    EXPECT_TRUE(type.entities().namedItem("old").isNull());
    EXPECT_EQ(type.entities().namedItem("new"), newEntity);
    EXPECT_EQ(type.entities().length(), 1);

    // An entity replaced by a comment leaves no entry behind.
    EXPECT_EQ(type.replaceChild(doc.createComment("c"), newEntity), newEntity);
    EXPECT_EQ(type.entities().length(), 0);

    // A notation replaced by an entity moves from one map to the other.
    EXPECT_EQ(type.replaceChild(oldEntity, note), note);
    // oldEntity was taken out by the first replacement, so it is free to be inserted again and
    // gets a new entry.
    EXPECT_EQ(mapNames(type.entities()), (Names{"old"}));
    EXPECT_EQ(type.notations().length(), 0);
    // The children went from old, note to new, note, then to #comment, note, and now to #comment,
    // old. Each replacement keeps the position of the node it replaces.
    EXPECT_EQ(childNames(type), (Names{"#comment", "old"}));

    // Refused replacements touch no map.
    EXPECT_TRUE(type.replaceChild(newEntity, note).isNull());
    // note left the children in the step before, so it cannot be the target of a replacement.
    // newEntity must not be entered in the map before that is found out.
    EXPECT_EQ(mapNames(type.entities()), (Names{"old"}));
}

TEST(DocumentType, FragmentsAreFollowed)
{
    VelDomDocument doc("root");
    VelDomDocumentType type = doc.doctype();
    VelDomEntity kept = entity(doc, "kept");
    type.appendChild(kept);

    // Inserting a fragment moves its children, not the fragment itself, so each of them has to be
    // sorted by kind: e1 to the entities, n1 to the notations, and the comment to neither.
    VelDomDocumentFragment frag = doc.createDocumentFragment();
    frag.appendChild(entity(doc, "e1"));
    frag.appendChild(doc.createComment("c"));
    frag.appendChild(notation(doc, "n1"));
    type.appendChild(frag);
    EXPECT_EQ(mapNames(type.entities()), (Names{"kept", "e1"}));
    EXPECT_EQ(mapNames(type.notations()), (Names{"n1"}));

    // The insertion emptied the fragment, so it can be filled and used again. Only e2 is in it
    // now.
    frag.appendChild(entity(doc, "e2"));
    type.insertBefore(frag, kept);
    // e2 stands before kept among the children but after e1 in the map, because new names are
    // added at the map's end.
    EXPECT_EQ(mapNames(type.entities()), (Names{"kept", "e1", "e2"}));

    // An empty fragment replaces nothing, so the entry of the child it was aimed at stays.
    EXPECT_EQ(type.replaceChild(frag, kept), frag);
    EXPECT_EQ(type.entities().namedItem("kept"), kept);

    frag.appendChild(entity(doc, "e3"));
    frag.appendChild(notation(doc, "n2"));
    EXPECT_EQ(type.replaceChild(frag, kept), kept);
    EXPECT_EQ(mapNames(type.entities()), (Names{"e1", "e2", "e3"}));
    EXPECT_EQ(mapNames(type.notations()), (Names{"n1", "n2"}));
    // Before this replacement the children were e2, kept, e1, #comment, n1. The fragment's e3 and
    // n2 take the place of kept in their own order, which gives e2, e3, n2, e1, #comment, n1.
    EXPECT_EQ(childNames(type), (Names{"e2", "e3", "n2", "e1", "#comment", "n1"}));
}

TEST(DocumentType, MovingAnEntityBetweenDocumentTypes)
{
    VelDomDocument doc("root");
    VelDomDocumentType from = doc.doctype();
    VelDomDocumentType to = VelDomImplementation().createDocumentType("other", VelString(), VelString());
    VelDomEntity e = entity(doc, "e");
    from.appendChild(e);
    // e is not removed from its first parent beforehand. The insertion itself must unlink it there
    // and drop the entry in that parent's map, or both document types would list it.
    to.appendChild(e);
    EXPECT_EQ(from.entities().length(), 0);
    EXPECT_EQ(to.entities().namedItem("e"), e);
    // And back through the other map.
    from.entities().setNamedItem(e);
    EXPECT_EQ(to.entities().length(), 0);
    EXPECT_EQ(from.entities().namedItem("e"), e);
    // Moving within one document type keeps one entry.
    from.appendChild(notation(doc, "n"));
    // e is already a child here. Appending it again moves it behind n, and its entry must be taken
    // out and added once, not doubled.
    from.appendChild(e);
    EXPECT_EQ(from.entities().length(), 1);
    EXPECT_EQ(childNames(from), (Names{"n", "e"}));
}

TEST(DocumentType, Cloning)
{
    VelDomDocumentType type = VelDomImplementation().createDocumentType("t", "-//T//EN", "t.dtd");
    // The source must really have a public id. Without this check the null ids expected of the
    // copy below would prove nothing.
    ASSERT_EQ(type.publicId(), "-//T//EN");
    VelDomDocument doc("root");
    VelDomEntity e1 = entity(doc, "e1", VelString(), "one.xml");
    type.appendChild(e1);
    type.appendChild(entity(doc, "e2", "-//E//EN", "two.xml", "gif"));
    type.appendChild(notation(doc, "gif", "-//G//EN", "view"));

    VelDomDocumentType deep = type.cloneNode(true).toDocumentType();
    ASSERT_FALSE(deep.isNull());
    EXPECT_EQ(deep.name(), "t");
    // A clone keeps the name but not the ids, although the source was created with both.
    EXPECT_TRUE(deep.publicId().isNull());
    EXPECT_TRUE(deep.systemId().isNull());
    EXPECT_TRUE(deep.internalSubset().isNull());
    EXPECT_EQ(childNames(deep), (Names{"e1", "e2", "gif"}));
    EXPECT_EQ(mapNames(deep.entities()), (Names{"e1", "e2"}));
    EXPECT_EQ(mapNames(deep.notations()), (Names{"gif"}));
    // The copy's maps must be filled with the copied children. An entry that still pointed at the
    // original e1 would have the right name but be the wrong node, so identity is compared as
    // well.
    EXPECT_NE(deep.entities().namedItem("e1"), e1);
    EXPECT_EQ(deep.entities().namedItem("e1"), deep.firstChild());
    EXPECT_EQ(deep.entities().namedItem("e2").toEntity().notationName(), "gif");
    EXPECT_EQ(deep.notations().namedItem("gif").toNotation().publicId(), "-//G//EN");
    // The copy's maps forward to the copy.
    deep.entities().removeNamedItem("e1");
    EXPECT_EQ(childNames(deep), (Names{"e2", "gif"}));
    // Removing e1 through the copy's map must leave the source's children alone, which fails if
    // the copied map still forwards to the source.
    EXPECT_EQ(childNames(type), (Names{"e1", "e2", "gif"}));

    VelDomDocumentType shallow = type.cloneNode(false).toDocumentType();
    EXPECT_EQ(shallow.name(), "t");
    EXPECT_FALSE(shallow.hasChildNodes());
    // The maps follow the children, so a copy without children has empty maps too.
    EXPECT_EQ(shallow.entities().length(), 0);
    EXPECT_EQ(shallow.notations().length(), 0);
}

TEST(DocumentType, CloneRefillsDuplicatesLaterFirst)
{
    VelDomDocument doc("root");
    VelDomDocumentType type = doc.doctype();
    type.appendChild(entity(doc, "e", VelString(), "first"));
    type.appendChild(entity(doc, "e", VelString(), "second"));
    VelDomDocumentType copy = type.cloneNode(true).toDocumentType();
    ASSERT_EQ(copy.entities().length(), 2);
    // Under one name the entry stored later is listed first. The children are copied in the order
    // first, second, so item(0) is "second" and item(1) is "first".
    EXPECT_EQ(copy.entities().item(0).toEntity().systemId(), "second");
    EXPECT_EQ(copy.entities().item(1).toEntity().systemId(), "first");
}

TEST(DocumentType, CloningEntitiesAndNotations)
{
    VelDomDocument doc("root");
    VelDomEntity e = entity(doc, "e", "-//E//EN", "e.xml", "n");
    e.appendChild(doc.createTextNode("t"));
    VelDomNotation n = notation(doc, "n", "-//N//EN", "n.exe");
    n.appendChild(doc.createComment("c"));

    VelDomEntity deepEntity = e.cloneNode(true).toEntity();
    EXPECT_EQ(deepEntity.nodeName(), "e");
    EXPECT_EQ(deepEntity.publicId(), "-//E//EN");
    EXPECT_EQ(deepEntity.systemId(), "e.xml");
    EXPECT_EQ(deepEntity.notationName(), "n");
    EXPECT_EQ(childNames(deepEntity), (Names{"#text"}));
    EXPECT_FALSE(e.cloneNode(false).hasChildNodes());
    // A shallow copy leaves out the children only; strings that belong to the entity itself, such
    // as the notation name, are still copied.
    EXPECT_EQ(e.cloneNode(false).toEntity().notationName(), "n");

    VelDomNotation deepNotation = n.cloneNode(true).toNotation();
    EXPECT_EQ(deepNotation.publicId(), "-//N//EN");
    EXPECT_EQ(deepNotation.systemId(), "n.exe");
    EXPECT_EQ(childNames(deepNotation), (Names{"#comment"}));
    EXPECT_FALSE(n.cloneNode(false).hasChildNodes());
}

TEST(DocumentType, ForwardingMapOutlivesItsDocumentType)
{
    // These three handles are declared outside the block so that they outlive the document and its
    // document type.
    VelDomNamedNodeMap entities;
    VelDomNamedNodeMap notations;
    VelDomEntity kept;
    {
        VelDomDocument doc("root");
        VelDomDocumentType type = doc.doctype();
        kept = entity(doc, "kept");
        type.appendChild(kept);
        // The handle for "gone" is a temporary, so after this line only the document type holds
        // that entity, while kept also has a handle outside the block.
        type.appendChild(entity(doc, "gone"));
        type.appendChild(notation(doc, "n"));
        entities = type.entities();
        notations = type.notations();
        // The map has to be filled at this point; otherwise the zeros expected after the block
        // would hold without any clean-up.
        ASSERT_EQ(entities.length(), 2);
    }
    // The document type and the records only it held are gone; the maps hand out nothing.
    EXPECT_EQ(entities.length(), 0);
    EXPECT_EQ(notations.length(), 0);
    EXPECT_TRUE(entities.namedItem("gone").isNull());
    EXPECT_TRUE(entities.item(0).isNull());
    // The entity still exists through its handle, yet the map no longer finds it: entries end with
    // the document type, not with the entity.
    EXPECT_FALSE(entities.contains("kept"));
    // Changes have nowhere to go and are refused.
    EXPECT_TRUE(entities.setNamedItem(kept).isNull());
    EXPECT_TRUE(entities.setNamedItemNS(kept).isNull());
    EXPECT_TRUE(entities.removeNamedItem("kept").isNull());
    EXPECT_EQ(entities.length(), 0);
    // An entity held by a handle survived its document type, detached.
    EXPECT_EQ(kept.nodeName(), "kept");
    EXPECT_TRUE(kept.parentNode().isNull());
    // The next sibling was "gone", which is destroyed by now. The link has to be cut when the
    // document type goes, or it would lead to a dead record.
    EXPECT_TRUE(kept.nextSibling().isNull());
}

TEST(DocumentType, EntityHandlesOutliveAFreeDocumentType)
{
    VelDomEntity e;
    VelDomNotation n;
    {
        VelDomDocumentType type = VelDomImplementation().createDocumentType("t", VelString(), VelString());
        // Locals are destroyed in reverse order, so doc goes before type while type still holds
        // two children that were made for doc.
        VelDomDocument doc("root");
        e = entity(doc, "e", VelString(), "e.xml");
        n = notation(doc, "n", VelString(), "n.exe");
        type.appendChild(e);
        type.appendChild(n);
    }
    EXPECT_EQ(e.systemId(), "e.xml");
    EXPECT_EQ(n.systemId(), "n.exe");
    EXPECT_TRUE(e.parentNode().isNull());
    // e was the previous sibling and is still alive, but the link must be cut all the same, since
    // the two no longer share a parent.
    EXPECT_TRUE(n.previousSibling().isNull());
}

TEST(DocumentType, ForwardingMapRefusesWhenProtected)
{
    VelDomDocument doc("root");
    VelDomDocumentType type = doc.doctype();
    VelDomEntity e = entity(doc, "e");
    type.appendChild(e);
    // Protection is set by the library's own code only; no call of the API turns it on.
    auto *map = static_cast<VelDomDocumentTypePrivate *>(type.record())->entities;
    map->writeProtected = true;
    EXPECT_TRUE(type.entities().setNamedItem(entity(doc, "f")).isNull());
    EXPECT_TRUE(type.entities().removeNamedItem("e").isNull());
    // The child list is checked as well as the answers: a refused change must not reach the
    // document type first.
    EXPECT_EQ(childNames(type), (Names{"e"}));
    map->writeProtected = false;
}

TEST(DocumentType, ClearingTheRecordEmptiesTheMaps)
{
    VelDomDocument doc("root");
    VelDomDocumentType type = doc.doctype();
    type.appendChild(entity(doc, "e"));
    type.appendChild(notation(doc, "n"));
    // The handle is taken before the record is cleared and read again after the refill. The maps
    // must therefore be emptied in place; a new map would leave this handle with nothing to show.
    VelDomNamedNodeMap entities = type.entities();
    type.record()->clear(); // a step of a new parse; no call of the API runs it alone
    EXPECT_FALSE(type.hasChildNodes());
    EXPECT_EQ(entities.length(), 0);
    EXPECT_EQ(type.notations().length(), 0);
    type.appendChild(entity(doc, "again"));
    EXPECT_EQ(mapNames(entities), (Names{"again"}));
}

TEST(DocumentType, ClonedDocumentHasItsOwnDocumentTypeAndMaps)
{
    VelDomDocument doc("root");
    doc.doctype().appendChild(entity(doc, "e"));
    // The clone is shallow, yet the document type comes along with its entity. The checks below
    // make sure that the document type, its map and the entity are all new ones.
    VelDomDocument copy = doc.cloneNode(false).toDocument();
    ASSERT_FALSE(copy.doctype().isNull());
    EXPECT_NE(copy.doctype(), doc.doctype());
    EXPECT_EQ(mapNames(copy.doctype().entities()), (Names{"e"}));
    EXPECT_NE(copy.doctype().entities().namedItem("e"), doc.doctype().entities().namedItem("e"));
    EXPECT_NE(copy.doctype().entities(), doc.doctype().entities());
}
