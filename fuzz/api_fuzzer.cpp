// A byte-driven sequence of API operations on a few small documents: create, insert, move,
// remove, replace, clone, import, attributes, split, normalise, handles held and dropped, lists
// and maps held across changes, parsing into documents whose nodes are still held, saving.
// Whatever the sequence, nothing may crash, leak or touch freed memory, and the trees must stay
// well linked (checked after the sequence and whenever the input asks for it).
#include "fuzz_support.h"

#include <veldom/veldom.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using ParseOptions = VelDomDocument::ParseOptions;

// Turns the input bytes into decisions. It reads the caller's buffer in place and owns nothing, so
// the buffer must outlive it.
class Input {
public:
    Input(const std::uint8_t *data, std::size_t size) : m_at(data), m_end(data + size) {}
    bool done() const { return m_at >= m_end; }
    // An exhausted input yields zeros, so an operation that runs out of bytes halfway still
    // completes, with its remaining choices at 0.
    std::uint8_t byte() { return m_at < m_end ? *m_at++ : 0; }
    // Takes one byte, so n must be at least 1 and results above 255 cannot occur. Byte 200 with n
    // = 44 gives 24. Changing the length of a table changes n, and with it the meaning of inputs
    // saved earlier.
    int below(int n) { return byte() % n; }
    bool flag() { return (byte() & 1) != 0; }

private:
    const std::uint8_t *m_at;
    const std::uint8_t *m_end;
};

// Serves the strings that need UTF-16 code units spelled out, such as lone surrogates. The view
// carries its own length, so an embedded zero unit does not end the string.
VelString u16(std::u16string_view s)
{
    return VelString::fromUtf16(s);
}

// Mixes plain and prefixed names with reserved ones, a null string, an empty string and malformed
// ones such as "1x" or "a:b:c", so creation and lookup also meet names that XML forbids. The table
// is built on first use and then shared by later sessions.
const std::vector<VelString> &names()
{
    static const std::vector<VelString> table = {
        "a",
        "b",
        "c",
        "p:a",
        "q:a",
        "p:b",
        "xmlns",
        "xmlns:p",
        "xml:lang",
        "*",
        "",
        VelString(),
        "1x",
        "a b",
        "p:",
        ":a",
        "a:b:c",
        "\xC3\xA9t\xC3\xA9",
        "#text",
        "-",
        "e",
        u16(u"\U0001F600x"),
        u16(std::u16string_view(u"\xD800", 1)),
        u16(std::u16string_view(u"n\xFFFE", 2)),
    };
    return table;
}

// Besides ordinary text this holds markup characters that need escaping and the sequences "--",
// "]]>" and "?>", which end or break a comment, a CDATA section or a processing instruction. The
// entry with a zero unit passes its length of 3 explicitly, because a length found by scanning
// would stop at 1.
const std::vector<VelString> &values()
{
    static const std::vector<VelString> table = {
        VelString(),
        "",
        "v",
        " ",
        "a<b&c\"d'e>f",
        "]]>",
        "--",
        "-",
        "?>",
        "\t\n\r",
        "&amp;",
        "x",
        u16(std::u16string_view(u"\xDC00", 1)),
        u16(std::u16string_view(u"x\0y", 3)),
        u16(std::u16string_view(u"\xFFFF", 1)),
        VelString(300, u'w'),
        "version='1.0' encoding='ISO-8859-1'",
    };
    return table;
}

// Holds a null and an empty string, two ordinary URIs, and the two that the namespace standard
// reserves for the prefixes xmlns and xml. A name is drawn independently of its URI, so reserved
// URIs also meet the wrong prefixes.
const std::vector<VelString> &namespaces()
{
    static const std::vector<VelString> table = {
        VelString(), "", "urn:a", "urn:b", "http://www.w3.org/2000/xmlns/", "http://www.w3.org/XML/1998/namespace",
    };
    return table;
}

// Covers a document with a DTD, entities and namespaces, one with mixed content, an empty input,
// one with unclosed elements, and one whose byte 0xE9 is valid only in its declared encoding. The
// Session constructor uses entries 0 and 1 by index, so new entries belong at the end.
const char *const documents[] = {
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE r [<!ENTITY e SYSTEM \"e.xml\"><!NOTATION n SYSTEM \"n.bin\"><!ENTITY u SYSTEM \"u\" NDATA n>]>\n"
    "<r xmlns:p=\"urn:a\" a=\"1\" p:b=\"2\"><p:c>text<![CDATA[cd]]><!--c--><?pi d?>&e;</p:c><d xmlns=\"urn:b\"/></r>",
    "<a><b><c/></b>t<b x='1' y='2'/>u<!--k--></a>",
    "",
    "<a><b>",
    "<?xml version='1.0' encoding='ISO-8859-1'?><x>\xE9</x>",
};

// These are the four combinations of the two lowest option bits.
const ParseOptions optionChoices[] = {
    ParseOptions::fromBits(0),
    ParseOptions::fromBits(1),
    ParseOptions::fromBits(2),
    ParseOptions::fromBits(3),
};

// The large values probe range checks: 0x80000000 is one more than a 32-bit signed integer holds,
// and adding ULONG_MAX to an offset wraps around, so 5 + ULONG_MAX is 4.
const unsigned long offsets[] = {0, 1, 2, 3, 5, 100, ULONG_MAX, 0x80000000UL, 0xFFFFFFFFUL};
// The signed counterpart of offsets, with negative values and both ends of the int range.
const int intOffsets[] = {-1, 0, 1, 2, 3, 1000, INT_MAX, INT_MIN};
const int indents[] = {-2, -1, 0, 1, 4};

// Keeps a node list together with the recipe that made it, so that checkList can build the same
// list again later and compare. A null root means that the recipe was given up and the list can no
// longer be checked.
struct HeldList {
    VelDomNodeList list;
    VelDomNode root;
    VelString name;
    VelString nsURI;
    int kind = 0; // 0 children, 1 by tag name, 2 by namespace
};

// Works on fixed pools of slots. An operation takes its operands from slots that the input picks
// and stores its result in another, and overwriting a slot is what lets go of the old handle.
// Slots are drawn independently, so operands may coincide, be null or belong to different
// documents.
class Session {
public:
    explicit Session(Input &in) : m_in(in)
    {
        m_docs[0].setContent(VelString(documents[0]), ParseOptions::fromBits(1));
        m_docs[1].setContent(VelString(documents[1]));
        // m_docs[2] stays a null handle until an operation gives it a document.
    }

    void run()
    {
        // The step limit bounds the length of a run. Bytes left over after 400 steps drive the
        // release phase below.
        for (int step = 0; step < 400 && !m_in.done(); ++step)
            operation();
        // The final checks run before the release phase, while the slots still hold what the
        // operations left in them.
        for (const VelDomNode &n : m_nodes)
            checkTree(n);
        for (const VelDomDocument &d : m_docs)
            checkTree(d);
        for (const HeldList &h : m_lists)
            checkList(h);
        // Drop everything in an order the input chooses, so that documents may die before or
        // after the nodes, lists and maps that refer to them.
        trace("\nrelease:");
        // Each turn consumes at least one byte, so the loop ends. Slots still filled afterwards
        // are released with the session, in reverse order of declaration: maps, lists, nodes, then
        // documents.
        while (!m_in.done()) {
            switch (pick(" drop", 4)) {
            case 0:
                node().clear();
                break;
            case 1:
                m_lists[pick("list", 4)] = HeldList();
                break;
            case 2:
                m_maps[pick("map", 4)] = VelDomNamedNodeMap();
                break;
            default:
                m_docs[pick("doc", 3)] = VelDomDocument();
                break;
            }
        }
    }

private:
    // FUZZ_TRACE=1 in the environment prints each choice as it is made, to turn a crashing
    // input into a program.
    template <typename... Args> void trace(const char *format, Args... args)
    {
        // A static local, so the environment is consulted once per process and not at every
        // choice.
        static const bool on = std::getenv("FUZZ_TRACE") != nullptr;
        if (!on)
            return;
        // A call without arguments prints its text as it stands, with no format processing.
        if constexpr (sizeof...(args) == 0)
            std::fputs(format, stderr);
        else
            std::fprintf(stderr, format, args...);
    }
    // Draws a choice and traces it under its label, so the trace shows which slot or table entry
    // an operation used.
    int pick(const char *what, int n)
    {
        const int i = m_in.below(n);
        trace(" %s%d", what, i);
        return i;
    }
    // Returns the slot itself, not a copy, so the same call can supply an operand or receive a
    // result. The 16, and the 3 in doc(), must equal the array sizes declared at the end of the
    // class.
    VelDomNode &node() { return m_nodes[pick("node", 16)]; }
    VelDomDocument &doc() { return m_docs[pick("doc", 3)]; }
    const VelString &name() { return names()[std::size_t(pick("name", int(names().size())))]; }
    const VelString &value() { return values()[std::size_t(pick("value", int(values().size())))]; }
    const VelString &nsURI() { return namespaces()[std::size_t(pick("ns", int(namespaces().size())))]; }
    unsigned long offset() { return offsets[m_in.below(int(sizeof offsets / sizeof offsets[0]))]; }
    int intOffset() { return intOffsets[m_in.below(int(sizeof intOffsets / sizeof intOffsets[0]))]; }
    int indent() { return indents[m_in.below(int(sizeof indents / sizeof indents[0]))]; }
    // Favours the edges of a list: one before the start, one past the end, the last entry and
    // INT_MAX. For an empty list, length - 1 is -1 as well. Two draws in six fall to the default,
    // which spends a second byte on an index from 0 to 3.
    int index(int length)
    {
        switch (m_in.below(6)) {
        case 0:
            return -1;
        case 1:
            return length;
        case 2:
            return length - 1;
        case 3:
            return INT_MAX;
        default:
            return m_in.below(4);
        }
    }
    // Deep copies double a tree at most; bound them so that a run stays small.
    bool mayCopy() { return m_copies-- > 0; }

    void operation()
    {
        // The modulus must match the switch: cases 0 to 42 plus the default, which takes 43. A new
        // operation needs a larger number here, which also changes what existing inputs do.
        const int op = m_in.below(44);
        trace("\nop %d:", op);
        switch (op) {
        case 0:
            // In C++17 the right side of an assignment is evaluated first, so the input chooses
            // the document and the name before the slot that receives the node.
            node() = doc().createElement(name());
            break;
        case 1:
            node() = doc().createElementNS(nsURI(), name());
            break;
        case 2:
            node() = doc().createTextNode(value());
            break;
        case 3:
            node() = doc().createComment(value());
            break;
        case 4:
            node() = doc().createCDATASection(value());
            break;
        case 5:
            node() = doc().createProcessingInstruction(name(), value());
            break;
        case 6:
            node() = doc().createAttribute(name());
            break;
        case 7:
            node() = doc().createAttributeNS(nsURI(), name());
            break;
        case 8:
            node() = doc().createEntityReference(name());
            break;
        case 9:
            node() = doc().createDocumentFragment();
            break;
        case 10: {
            VelDomNode &parent = node();
            VelDomNode &child = node();
            // Parent and child may be one node, ancestor and descendant, null, or from different
            // documents, so the call also meets requests that would create a cycle.
            node() = parent.appendChild(child);
            break;
        }
        case 11: {
            VelDomNode &parent = node();
            VelDomNode &child = node();
            VelDomNode &ref = node();
            // The reference node is drawn freely and need not be a child of the parent.
            node() = m_in.flag() ? parent.insertBefore(child, ref) : parent.insertAfter(child, ref);
            break;
        }
        case 12: {
            VelDomNode &parent = node();
            VelDomNode &child = node();
            VelDomNode &old = node();
            node() = parent.replaceChild(child, old);
            break;
        }
        case 13: {
            VelDomNode &parent = node();
            VelDomNode &child = node();
            node() = parent.removeChild(child);
            break;
        }
        case 14: {
            VelDomNode &source = node();
            // The copy allowance is consulted only when the input asks for a deep copy.
            const bool deep = m_in.flag() && mayCopy();
            node() = source.cloneNode(deep);
            break;
        }
        case 15: {
            VelDomDocument &target = doc();
            VelDomNode &source = node();
            const bool deep = m_in.flag() && mayCopy();
            // The source may already belong to the target document, come from another one or be
            // null.
            node() = target.importNode(source, deep);
            break;
        }
        case 16:
            attributeChange();
            break;
        case 17:
            attributeNodeChange();
            break;
        case 18: {
            // The conversion is not tested before use, so splitText is also called on what toText
            // returns for a node of another type.
            VelDomText text = node().toText();
            node() = text.splitText(intOffset());
            break;
        }
        case 19:
            node().normalize();
            break;
        case 20:
            node().clear();
            break;
        case 21: {
            VelDomNode &from = node();
            // Puts the same node in two slots, so that one handle can be dropped while the other
            // remains. When both picks name one slot, this is a self-assignment.
            node() = from;
            break;
        }
        case 22:
            navigate();
            break;
        case 23:
            holdList();
            break;
        case 24:
            useList();
            break;
        case 25:
            holdMap();
            break;
        case 26:
            useMap();
            break;
        case 27:
            save();
            break;
        case 28:
            characterData();
            break;
        case 29:
            rename();
            break;
        case 30:
            parse();
            break;
        case 31:
            // The policy is static state and outlasts the session, which is why the fuzzer entry
            // point sets it again around each input.
            VelDomImplementation::setInvalidDataPolicy(
                static_cast<VelDomImplementation::InvalidDataPolicy>(m_in.below(3)));
            break;
        case 32:
            newDocument();
            break;
        case 33:
            query(node());
            break;
        case 34:
            checkTree(node());
            break;
        case 35:
            checkList(m_lists[m_in.below(4)]);
            break;
        case 36: {
            VelDomDocument &d = doc();
            // The two calls return different handle types, so both are converted to VelDomNode to
            // give the conditional expression a single type.
            node() = m_in.flag() ? VelDomNode(d.documentElement()) : VelDomNode(d.doctype());
            break;
        }
        case 37: {
            VelDomDocument &d = doc();
            m_docs[m_in.below(3)] = d;
            break;
        }
        case 38: {
            VelDomDocument &d = doc();
            // A document in a node slot becomes an operand for the node operations, for instance
            // as the child in an append.
            node() = d;
            break;
        }
        case 39: {
            VelDomNode n = node();
            // The way back from a node slot to a document slot. Other nodes leave the documents
            // unchanged.
            if (n.isDocument())
                m_docs[m_in.below(3)] = n.toDocument();
            break;
        }
        case 40: {
            VelDomNode &n = node();
            n.setNodeValue(value());
            break;
        }
        case 41: {
            VelDomElement e = node().toElement();
            node() = e.namedItem(name());
            break;
        }
        case 42: {
            VelDomNode &n = node();
            // Name and URI come from independent draws, so null and empty filters occur in both
            // positions.
            node() = m_in.flag() ? n.firstChildElement(name(), nsURI()) : n.lastChildElement(name(), nsURI());
            break;
        }
        default: {
            VelDomNode &n = node();
            node() = m_in.flag() ? n.nextSiblingElement(name(), nsURI()) : n.previousSiblingElement(name(), nsURI());
            break;
        }
        }
    }

    void attributeChange()
    {
        // The picked node may be of another type, so these calls also run on the result of a
        // failed conversion.
        VelDomElement e = node().toElement();
        switch (pick("attr-op", 10)) {
        case 0:
            e.setAttribute(name(), value());
            break;
        case 1:
            e.setAttributeNS(nsURI(), name(), value());
            break;
        case 2:
            e.removeAttribute(name());
            break;
        case 3:
            e.removeAttributeNS(nsURI(), name());
            break;
        case 4:
            // Maps the byte to the range -128 to 127, so negative numbers are written too: byte 0
            // gives -128 and byte 200 gives 72.
            e.setAttribute(name(), static_cast<long long>(m_in.byte()) - 128);
            break;
        case 5:
            // Gives values from 0 to 25.5, many of which have no exact binary form: 0.1 * 3 is
            // slightly more than 0.3, which exercises the number formatting.
            e.setAttribute(name(), 0.1 * m_in.byte());
            break;
        case 6:
            e.setAttribute(name(), 1.5f);
            break;
        case 7:
            // This value does not fit a signed 64-bit integer, so it comes out right only if it is
            // treated as unsigned throughout.
            e.setAttributeNS(nsURI(), name(), ULLONG_MAX);
            break;
        case 8:
            (void)e.attribute(name(), value());
            (void)e.hasAttribute(name());
            break;
        default:
            (void)e.attributeNS(nsURI(), name(), value());
            (void)e.hasAttributeNS(nsURI(), name());
            break;
        }
    }

    void attributeNodeChange()
    {
        VelDomElement e = node().toElement();
        // Element and attribute are drawn separately, so the attribute may already sit on this
        // element, sit on another one or be null.
        VelDomAttr a = node().toAttr();
        switch (pick("attr-node-op", 6)) {
        case 0:
            node() = e.setAttributeNode(a);
            break;
        case 1:
            node() = e.setAttributeNodeNS(a);
            break;
        case 2:
            node() = e.removeAttributeNode(a);
            break;
        case 3:
            node() = e.attributeNode(name());
            break;
        case 4:
            node() = e.attributeNodeNS(nsURI(), name());
            break;
        default:
            a.setValue(value());
            (void)a.value();
            (void)a.specified();
            // Stores the owner so that the link from an attribute back to its element is followed
            // by later operations.
            node() = a.ownerElement();
            break;
        }
    }

    void navigate()
    {
        // Starts from whatever the slot holds, null handles included, and stores the neighbour, so
        // repeated steps let the input walk to nodes that no operation created directly.
        VelDomNode &n = node();
        switch (pick("nav", 7)) {
        case 0:
            node() = n.parentNode();
            break;
        case 1:
            node() = n.firstChild();
            break;
        case 2:
            node() = n.lastChild();
            break;
        case 3:
            node() = n.nextSibling();
            break;
        case 4:
            node() = n.previousSibling();
            break;
        case 5:
            node() = n.ownerDocument();
            break;
        default:
            node() = n.namedItem(name());
            break;
        }
    }

    void holdList()
    {
        HeldList &h = m_lists[pick("list", 4)];
        // Clears the name and URI of the previous list, which a children list would otherwise keep
        // because it returns early.
        h = HeldList();
        h.kind = pick("kind", 3);
        // The root is an arbitrary node or a document; a node slot may hold a document too, which
        // is why the type is tested again below.
        h.root = m_in.flag() ? node() : VelDomNode(doc());
        if (h.kind == 0) {
            h.list = h.root.childNodes();
            return;
        }
        h.name = name();
        if (h.kind == 2)
            h.nsURI = nsURI();
        // The name searches are called through the document or the element type, so the root has
        // to be converted first. A root that is neither goes through toElement, and the search
        // runs on that result.
        if (h.root.isDocument()) {
            VelDomDocument d = h.root.toDocument();
            h.list = h.kind == 1 ? d.elementsByTagName(h.name) : d.elementsByTagNameNS(h.nsURI, h.name);
        } else {
            const VelDomElement e = h.root.toElement();
            h.list = h.kind == 1 ? e.elementsByTagName(h.name) : e.elementsByTagNameNS(h.nsURI, h.name);
        }
        // The list keeps its root alive; the handle need not.
        if (m_in.flag())
            h.root = VelDomNode();
    }

    void useList()
    {
        HeldList &h = m_lists[pick("list", 4)];
        // The length is read at the moment of use, after any changes made since the list was
        // stored, so index() aims at the current ends.
        const int length = h.list.length();
        node() = h.list.item(index(length));
    }

    void holdMap()
    {
        VelDomNamedNodeMap &m = m_maps[pick("map", 4)];
        switch (pick("kind", 3)) {
        case 0:
            // The map is kept in its slot across later operations, so the element it came from can
            // change or be dropped in the meantime.
            m = node().attributes();
            break;
        case 1:
            // The document may be null or lack a document type; the calls are chained without a
            // test to cover that too.
            m = doc().doctype().entities();
            break;
        default:
            m = doc().doctype().notations();
            break;
        }
    }

    void useMap()
    {
        VelDomNamedNodeMap &m = m_maps[pick("map", 4)];
        switch (pick("map-op", 8)) {
        case 0:
            node() = m.item(index(m.length()));
            break;
        case 1:
            node() = m.namedItem(name());
            break;
        case 2:
            node() = m.namedItemNS(nsURI(), name());
            break;
        case 3:
            // The argument may be of any node type, not just an attribute, and the map may be one
            // of entities or notations.
            node() = m.setNamedItem(node());
            break;
        case 4:
            node() = m.setNamedItemNS(node());
            break;
        case 5:
            node() = m.removeNamedItem(name());
            break;
        case 6:
            node() = m.removeNamedItemNS(nsURI(), name());
            break;
        default:
            (void)m.contains(name());
            (void)m.isEmpty();
            break;
        }
    }

    void save()
    {
        switch (pick("save", 5)) {
        case 0: {
            // Declared before the stream that writes to it, so that it is destroyed after the
            // stream.
            VelString out;
            VelTextStream stream(&out);
            node().save(stream, indent(),
                        m_in.flag() ? VelDomNode::UseDocumentEncoding : VelDomNode::UseStreamEncoding);
            break;
        }
        case 1: {
            VelString out;
            VelTextStream stream(&out);
            stream << node();
            break;
        }
        case 2: {
            // On a device, the document's own declaration may switch the stream's encoding.
            VelBuffer buffer;
            buffer.open(VelIODevice::WriteOnly);
            VelTextStream stream(&buffer);
            node().save(stream, indent(),
                        m_in.flag() ? VelDomNode::UseDocumentEncoding : VelDomNode::UseStreamEncoding);
            // Pushes out what the stream still holds while the buffer exists, so the device write
            // path runs as well.
            stream.flush();
            break;
        }
        case 3:
            (void)doc().toString(indent());
            break;
        default:
            (void)doc().toByteArray(indent());
            break;
        }
    }

    void characterData()
    {
        // Offsets and counts below are independent draws, so ranges that start past the end or
        // reach beyond it are common.
        VelDomCharacterData c = node().toCharacterData();
        switch (pick("data-op", 7)) {
        case 0:
            (void)c.substringData(offset(), offset());
            break;
        case 1:
            c.appendData(value());
            break;
        case 2:
            c.insertData(offset(), value());
            break;
        case 3:
            c.deleteData(offset(), offset());
            break;
        case 4:
            c.replaceData(offset(), offset(), value());
            break;
        case 5:
            c.setData(value());
            break;
        default:
            (void)c.length();
            (void)c.data();
            (void)c.nodeType();
            break;
        }
    }

    void rename()
    {
        VelDomNode &n = node();
        switch (pick("rename", 3)) {
        case 0:
            n.setPrefix(name());
            break;
        case 1:
            // The conversion is applied whatever the node is, so renaming is also tried on nodes
            // that are not elements.
            n.toElement().setTagName(name());
            break;
        default:
            n.toProcessingInstruction().setData(value());
            break;
        }
    }

    // Replaces the content of a document while slots may still hold nodes, lists and maps from its
    // old tree. The fixed sources are given either as bytes, which leave the decoding to the
    // parser, or as text that is already decoded.
    void parse()
    {
        VelDomDocument &target = doc();
        const ParseOptions options = optionChoices[pick("options", 4)];
        // One value more than the table has entries: with five documents the draw runs from 0 to
        // 5, and 5 selects the round trip through a saved document.
        const int source = pick("source", int(sizeof documents / sizeof documents[0]) + 1);
        if (source == int(sizeof documents / sizeof documents[0])) {
            // The saved text of another document (possibly this one).
            const VelString text = doc().toString(indent());
            (void)target.setContent(text, options);
        } else if (m_in.flag()) {
            (void)target.setContent(VelByteArray(documents[source]), options);
        } else {
            (void)target.setContent(VelString::fromLatin1(documents[source]), options);
        }
    }

    void newDocument()
    {
        VelDomDocument &target = doc();
        switch (pick("new-doc", 4)) {
        case 0:
            target = VelDomDocument(name());
            break;
        case 1: {
            VelDomImplementation impl = doc().implementation();
            VelDomDocumentType type = impl.createDocumentType(name(), value(), value());
            // The new type is handed over or withheld as the input decides. It is stored in a node
            // slot in both cases, so it can outlive the document or exist without one.
            target = impl.createDocument(nsURI(), name(), m_in.flag() ? type : VelDomDocumentType());
            node() = type;
            break;
        }
        case 2: {
            VelDomDocumentType type = doc().doctype();
            // The type comes from an existing document, so the constructor also meets one that is
            // already in use.
            target = VelDomDocument(type);
            break;
        }
        default:
            target = VelDomDocument();
            break;
        }
    }

    // Reads every answer a node gives; nothing may crash whatever the node's state.
    void query(const VelDomNode &n)
    {
        (void)n.nodeName();
        (void)n.nodeValue();
        (void)n.nodeType();
        (void)n.localName();
        (void)n.prefix();
        (void)n.namespaceURI();
        (void)n.hasAttributes();
        (void)n.hasChildNodes();
        (void)n.lineNumber();
        (void)n.columnNumber();
        (void)n.isSupported("XML", "2.0");
        (void)n.ownerDocument();
        (void)n.toElement().text();
        (void)n.toElement().tagName();
        (void)n.toAttr().name();
        (void)n.toAttr().ownerElement();
        (void)n.toProcessingInstruction().target();
        (void)n.toCharacterData().length();
        // For a node of another type this conversion has no real document type to return; the
        // reads below are made regardless.
        const VelDomDocumentType type = n.toDocumentType();
        (void)type.name();
        (void)type.publicId();
        (void)type.systemId();
        (void)type.internalSubset();
        (void)type.entities().length();
        (void)type.notations().length();
        (void)n.toEntity().notationName();
        (void)n.toNotation().publicId();
        VelDomDocument d = n.toDocument();
        (void)d.documentElement();
        (void)d.implementation().hasFeature("XML", "1.0");
        (void)d.elementById("x");
    }

    // The tree around n is well linked: every child names its parent, sibling links agree in
    // both directions, the last child is where the walk ends, and children lists agree with the
    // links. Climbing from n reaches a root (no cycles).
    void checkTree(const VelDomNode &start)
    {
        if (start.isNull())
            return;
        // Climbs first, so the check covers the whole tree that contains the start node and not
        // just the part below it.
        VelDomNode top = start;
        for (int climb = 0;; ++climb) {
            // With a cycle among the parents the climb would not end; the limit turns a hang into
            // a reported failure.
            FUZZ_CHECK(climb < 1000000, "parent links form a cycle");
            VelDomNode up = top.parentNode();
            if (up.isNull())
                break;
            top = up;
        }
        // An explicit stack replaces recursion, so a deep tree cannot exhaust the call stack here.
        std::vector<VelDomNode> pending{top};
        // Counts children over the whole walk. Once 5000 have been seen no further node is taken
        // up, though the child list in progress is finished.
        int budget = 5000;
        while (!pending.empty() && budget > 0) {
            const VelDomNode n = pending.back();
            pending.pop_back();
            // Starts as a null handle, so the first child must have no previous sibling, and a
            // node without children must have a null last child.
            VelDomNode previous;
            int count = 0;
            for (VelDomNode c = n.firstChild(); !c.isNull(); c = c.nextSibling()) {
                FUZZ_CHECK(c.parentNode() == n, "a child does not name its parent");
                FUZZ_CHECK(c.previousSibling() == previous, "sibling links disagree");
                FUZZ_CHECK(c != n, "a node is its own child");
                FUZZ_CHECK(++count < 1000000, "sibling links form a cycle");
                previous = c;
                pending.push_back(c);
                --budget;
            }
            FUZZ_CHECK(n.lastChild() == previous, "last child is not the end of the child list");
            FUZZ_CHECK(n.hasChildNodes() == (count > 0), "hasChildNodes disagrees with the links");
            const VelDomNodeList children = n.childNodes();
            FUZZ_CHECK(children.length() == count, "children list length disagrees with the links");
            // Indexed access is compared only for short lists, which keeps the check cheap even if
            // item() has to count from the start.
            if (count > 0 && count <= 64) {
                int i = 0;
                for (VelDomNode c = n.firstChild(); !c.isNull(); c = c.nextSibling(), ++i)
                    FUZZ_CHECK(children.item(i) == c, "children list order disagrees with the links");
            }
            // A map stores whatever it is given (an element too); its entries answer queries.
            const VelDomNamedNodeMap attrs = n.attributes();
            // Looks at no more than the first 16 entries, for the same reason of cost.
            for (int i = 0, len = attrs.length(); i < len && i < 16; ++i)
                query(attrs.item(i));
        }
    }

    // A list held across changes answers as a list made now would.
    void checkList(const HeldList &h)
    {
        // Without a root the list cannot be built again, so a list whose root holdList dropped is
        // not compared.
        if (h.list.isNull() || h.root.isNull())
            return;
        // The choice of call must mirror holdList; a difference between the two would compare
        // lists built from different queries.
        VelDomNodeList fresh;
        if (h.kind == 0) {
            fresh = h.root.childNodes();
        } else if (h.root.isDocument()) {
            VelDomDocument d = h.root.toDocument();
            fresh = h.kind == 1 ? d.elementsByTagName(h.name) : d.elementsByTagNameNS(h.nsURI, h.name);
        } else {
            const VelDomElement e = h.root.toElement();
            fresh = h.kind == 1 ? e.elementsByTagName(h.name) : e.elementsByTagNameNS(h.nsURI, h.name);
        }
        const int length = h.list.length();
        // For name lists the fresh copy is not compared. Reading up to 64 entries shows whether
        // they can still be used.
        if (h.kind != 0) {
            // A rename is no structural change: a held name list may keep its older contents
            // until the next insertion or removal. Its entries must still be live nodes.
            for (int i = 0; i < length && i < 64; ++i)
                query(h.list.item(i));
            return;
        }
        // A children list has no such tolerance: its length, and the order of its first 64
        // entries, must match a new list at any time.
        FUZZ_CHECK(length == fresh.length(), "a held children list is stale");
        for (int i = 0; i < length && i < 64; ++i)
            FUZZ_CHECK(h.list.item(i) == fresh.item(i), "a held children list is out of order");
    }

    // A reference, so the Input must outlive the session; the entry point declares it first.
    Input &m_in;
    VelDomDocument m_docs[3];
    // The lengths of these arrays are repeated as numbers in the pick calls above and have to
    // change together with them.
    VelDomNode m_nodes[16];
    HeldList m_lists[4];
    VelDomNamedNodeMap m_maps[4];
    // If each copy at most doubles a tree, eight of them enlarge it by a factor of 256 at most.
    int m_copies = 8;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // libFuzzer calls this function once at start-up, before the first input.
    fuzz::silenceWarnings();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Sets a known starting policy, so that the result of an input does not depend on the inputs
    // that ran before it in the same process.
    VelDomImplementation::setInvalidDataPolicy(VelDomImplementation::AcceptInvalidData);
    Input in(data, size);
    // The session is a temporary and is destroyed at the end of this statement, so its remaining
    // handles are released before the policy is restored.
    Session(in).run();
    VelDomImplementation::setInvalidDataPolicy(VelDomImplementation::AcceptInvalidData);
    // libFuzzer expects 0 for an input that was processed normally.
    return 0;
}
