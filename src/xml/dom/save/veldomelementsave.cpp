// Elements and the records that only write their children, walked without recursion.
#include "../collections/veldomnamednodemap_p.h"
#include "../kinds/veldomelement_p.h"
#include "veldomsave_p.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory_resource>
#include <unordered_set>
#include <vector>

namespace {

constexpr std::u16string_view xmlnsName = u"xmlns";

// One entry of an element's attribute list, collected before sorting. The views point into
// the attribute records, which do not change while the tree is saved.
struct AttributeOutput {
    std::u16string_view prefix; // written before the name with a colon, unless empty
    std::u16string_view name;
    std::u16string_view value; // escaped as it is written
    bool added;                // a declaration the writer added for an attribute's prefix
};

bool attributeOutputLess(const AttributeOutput &a, const AttributeOutput &b) noexcept
{
    // Code unit by code unit, a string before any longer string that begins with it, null as
    // empty. Among equal names an attribute of the map comes before an added declaration.
    if (const int byPrefix = a.prefix.compare(b.prefix); byPrefix != 0)
        return byPrefix < 0;
    if (const int byName = a.name.compare(b.name); byName != 0)
        return byName < 0;
    return !a.added && b.added;
}

// Whether the entry is itself a namespace declaration ("xmlns", "xmlns:p", also as a name made
// through a namespace-unaware interface), and for which prefix (empty: the default namespace).
bool declaresPrefix(std::u16string_view prefix, std::u16string_view name, std::u16string_view *declared)
{
    if (prefix == xmlnsName) {
        *declared = name;
        return true;
    }
    if (!prefix.empty() || name.substr(0, 5) != xmlnsName)
        return false;
    if (name.size() == 5) {
        *declared = {};
        return true;
    }
    if (name[5] != u':')
        return false;
    *declared = name.substr(6);
    return true;
}

// Room for 8 attributes and a namespace declaration for each: elements of up to 8 attributes
// never touch the heap for their bookkeeping.
constexpr std::size_t LocalAttributeEntries = 16;

// Starts loading a string's header and first code units.
void prefetchString(const VelString &s)
{
    if (!s.isNull()) {
        const char *units = reinterpret_cast<const char *>(s.utf16());
        __builtin_prefetch(units - 16);
        __builtin_prefetch(units + 32);
    }
}

// What the writer reads of one attribute: the strings of its record, or those of a parsed
// attribute still waiting in its map, which saving does not turn into a record.
struct AttributeSource {
    const VelString *namespaceURI;
    const VelString *prefix;
    const VelString *name;
    const VelString *value;
    const VelDomNodePrivate *owner;
};

const VelString &nullString()
{
    static const VelString none;
    return none;
}

// Collects the map's attributes in iteration order and starts loading them and their strings,
// so that the cache misses of one element's attributes overlap instead of following one another.
std::size_t gatherAttributes(const VelDomNodePrivate *element, const VelDomNamedNodeMapPrivate *map,
                             AttributeSource *sources, std::size_t capacity)
{
    std::size_t n = 0;
    map->forEachAsStored(
        [&](const VelDomNodePrivate *attr) {
            if (n == capacity)
                return;
            sources[n++] = {&attr->namespaceURI, &attr->prefix, &attr->name, &attr->value, attr->owner};
            __builtin_prefetch(attr);
            __builtin_prefetch(reinterpret_cast<const char *>(attr) + 64);
        },
        [&](const VelString *strings, std::size_t stride) {
            if (n == capacity)
                return;
            // Name and value; with namespaces, local name, value, prefix and namespace URI.
            if (stride == 2)
                sources[n++] = {&nullString(), &nullString(), &strings[0], &strings[1], element};
            else
                sources[n++] = {&strings[3], &strings[2], &strings[0], &strings[1], element};
        });
    for (std::size_t i = 0; i < n; ++i) {
        prefetchString(*sources[i].name);
        prefetchString(*sources[i].value);
    }
    return n;
}

// Whether the attribute is written with a prefix that some declaration must bind: a namespace
// attribute with a prefix of its own that neither XML reserves nor the element's own declaration
// binds. An empty prefix cannot be declared ("xmlns:" needs a name): such an attribute is
// written unprefixed and without a declaration rather than as malformed markup.
bool needsDeclaration(const AttributeSource &attr)
{
    if (attr.namespaceURI->isNull())
        return false;
    const std::u16string_view prefix = attr.prefix->view();
    if (prefix.empty() || velDomIsReservedPrefix(prefix))
        return false;
    return attr.owner == nullptr || attr.owner->prefix.view() != prefix;
}

// The entry of an attribute as it is stored.
void fillEntry(AttributeOutput &entry, const AttributeSource &attr)
{
    entry.prefix = attr.namespaceURI->isNull() ? std::u16string_view() : attr.prefix->view();
    entry.name = attr.name->view();
    entry.value = attr.value->view();
    entry.added = false;
}

// collectAttributes for an element some of whose attributes need a declaration: after each
// such attribute, a declaration of its prefix unless one was met already.
[[gnu::noinline]] std::size_t collectWithDeclarations(const AttributeSource *sources, std::size_t n,
                                                      AttributeOutput *out)
{
    // The set of declared prefixes lives in a local arena; views into the records, which
    // outlive the walk: no string is made.
    alignas(std::max_align_t) std::byte arenaBuffer[1536];
    std::pmr::monotonic_buffer_resource arena(arenaBuffer, sizeof arenaBuffer);
    std::pmr::unordered_set<std::u16string_view> declaredPrefixes(32, std::hash<std::u16string_view>(),
                                                                  std::equal_to<std::u16string_view>(), &arena);
    // A declaration that the map holds as an attribute is written as such; adding one for the
    // same prefix would repeat the attribute.
    for (std::size_t j = 0; j < n; ++j) {
        const AttributeSource &other = sources[j];
        std::u16string_view declared;
        const std::u16string_view otherPrefix =
            other.namespaceURI->isNull() ? std::u16string_view() : other.prefix->view();
        if (declaresPrefix(otherPrefix, other.name->view(), &declared) && !declared.empty())
            declaredPrefixes.insert(declared);
    }
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const AttributeSource &attr = sources[i];
        AttributeOutput &entry = out[count++];
        fillEntry(entry, attr);
        if (!needsDeclaration(attr) || !declaredPrefixes.insert(entry.prefix).second)
            continue; // the first attribute met decides the URI
        out[count++] = {xmlnsName, entry.prefix, attr.namespaceURI->view(), true};
    }
    return count;
}

// Fills out (room for twice as many entries as attributes) with the attributes in map order and
// the declarations their prefixes need; returns the number of entries.
std::size_t collectAttributes(const AttributeSource *sources, std::size_t n, AttributeOutput *out)
{
    // Most elements need no declaration: their entries are the attributes, filled member by
    // member (a whole-struct store had the compiler build the views on the stack and read them
    // back wider than written, a stall on every attribute).
    for (std::size_t i = 0; i < n; ++i) {
        if (needsDeclaration(sources[i]))
            return collectWithDeclarations(sources, n, out);
        fillEntry(out[i], sources[i]);
    }
    return n;
}

// Walks a subtree with an explicit stack of open elements and plain records, so that the depth
// of the tree never reaches the call stack.
class TreeWriter {
public:
    TreeWriter(VelDomWriter &writer, int indent) noexcept : m_writer(writer), m_indent(indent) {}

    void run(const VelDomNodePrivate *root, int depth);

private:
    // A node's next sibling is read only when the walk gets to it: after a subtree, in a parsed
    // tree it lies past all of that subtree in memory, and asking for its type on the way down
    // waited for it from memory at every level. It is loaded ahead instead.
    struct Frame {
        const VelDomNodePrivate *node;
        const VelDomNodePrivate *next; // next child to write
        int depth;                     // the node's own depth
        bool element;
        bool previousTextLike; // the child written last is text-like
    };

    // Writes the start tag (or the whole empty element); true when children follow.
    bool startElement(const VelDomNodePrivate *element, int depth, bool afterTextLike);
    void endElement(const VelDomNodePrivate *element, int depth, bool lastTextLike);
    void putQualifiedName(const VelDomNodePrivate *element);
    void putAttributes(const VelDomNodePrivate *element, const VelDomNamedNodeMapPrivate *map);

    void push(const Frame &frame)
    {
        if (m_top == m_capacity)
            grow();
        m_frames[m_top++] = frame;
    }
    void grow();

    // A parsed tree lies in memory about in document order: records, attribute maps and strings
    // of the nodes that follow sit just after the node being written. Loading the next few
    // kilobytes ahead of each node overlaps the cache misses that the walk would otherwise take
    // one after another. A node away from the stream restarts it, loading at most one step's
    // worth, so a scattered tree pays little for it.
    void streamAhead(const VelDomNodePrivate *node)
    {
        constexpr std::uintptr_t Line = 64, Distance = 8192, Step = 4096;
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(node);
        std::uintptr_t from = m_ahead;
        if (from <= at || from > at + Distance)
            from = at + Distance - Step; // restart
        const std::uintptr_t to = std::min(at + Distance, from + Step);
        for (; from < to; from += Line)
            __builtin_prefetch(reinterpret_cast<const void *>(from));
        m_ahead = from;
    }

    VelDomWriter &m_writer;
    std::uintptr_t m_ahead = 0; // end of the range loaded ahead
    const int m_indent;

    static constexpr std::size_t LocalFrames = 48;
    Frame m_localFrames[LocalFrames];
    std::vector<Frame> m_heapFrames;
    Frame *m_frames = m_localFrames;
    std::size_t m_top = 0;
    std::size_t m_capacity = LocalFrames;

    // Where an entry's prefix and name are stored, which decides its place in the order.
    struct OrderKey {
        const char16_t *prefix;
        const char16_t *name;
        std::size_t prefixSize;
        std::size_t nameSize;
        bool added;
        static OrderKey of(const AttributeOutput &e)
        {
            return {e.prefix.data(), e.name.data(), e.prefix.size(), e.name.size(), e.added};
        }
        bool operator==(const OrderKey &) const = default;
    };
    // The entries' order (indices), or null when they were sorted in place (many entries).
    const std::uint8_t *sortedOrder(AttributeOutput *entries, std::size_t count);
    OrderKey m_orderKeys[LocalAttributeEntries];
    std::uint8_t m_order[LocalAttributeEntries];
    std::size_t m_orderCount = std::size_t(-1); // entries m_order was made for

    AttributeOutput m_localAttributes[LocalAttributeEntries];
    std::vector<AttributeOutput> m_heapAttributes;
    AttributeSource m_localSources[LocalAttributeEntries / 2];
    std::vector<AttributeSource> m_heapSources;
};

void TreeWriter::grow()
{
    if (m_frames == m_localFrames)
        m_heapFrames.assign(m_localFrames, m_localFrames + m_top);
    m_heapFrames.resize(m_capacity * 2);
    m_frames = m_heapFrames.data();
    m_capacity = m_heapFrames.size();
}

void TreeWriter::putQualifiedName(const VelDomNodePrivate *element)
{
    if (!element->namespaceURI.isNull() && !element->prefix.view().empty()) {
        m_writer.put(element->prefix);
        m_writer.put(u':');
    }
    m_writer.put(element->name);
}

const std::uint8_t *TreeWriter::sortedOrder(AttributeOutput *entries, std::size_t count)
{
    if (count > LocalAttributeEntries) {
        std::sort(entries, entries + count, attributeOutputLess);
        return nullptr;
    }
    // Names are shared between the records that carry them: the same strings in the same
    // places sort the same way, so the order found for the previous element usually fits.
    bool same = count == m_orderCount;
    for (std::size_t i = 0; same && i < count; ++i)
        same = m_orderKeys[i] == OrderKey::of(entries[i]);
    if (same)
        return m_order;
    // Insertion sort: stable, like the library's sort on so few entries.
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t j = i;
        for (; j > 0 && attributeOutputLess(entries[i], entries[m_order[j - 1]]); --j)
            m_order[j] = m_order[j - 1];
        m_order[j] = std::uint8_t(i);
        m_orderKeys[i] = OrderKey::of(entries[i]);
    }
    m_orderCount = count;
    return m_order;
}

void TreeWriter::putAttributes(const VelDomNodePrivate *element, const VelDomNamedNodeMapPrivate *map)
{
    const std::size_t length = std::size_t(map->length());
    AttributeOutput *entries = m_localAttributes;
    AttributeSource *sources = m_localSources;
    if (2 * length > LocalAttributeEntries) {
        if (m_heapAttributes.size() < 2 * length) {
            m_heapAttributes.resize(2 * length);
            m_heapSources.resize(length);
        }
        entries = m_heapAttributes.data();
        sources = m_heapSources.data();
    }
    const std::size_t n = gatherAttributes(element, map, sources, length);
    const std::size_t count = collectAttributes(sources, n, entries);
    const std::uint8_t *order = sortedOrder(entries, count);

    // The element's own declaration stands after its name; a declaration attribute for the same
    // prefix would repeat it, and so would a second declaration of one prefix.
    const bool ownDeclaration = !element->namespaceURI.isNull();
    const std::u16string_view ownPrefix = element->prefix.view();
    const AttributeOutput *previous = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        const AttributeOutput &entry = entries[order != nullptr ? order[i] : i];
        std::u16string_view declared;
        if (declaresPrefix(entry.prefix, entry.name, &declared)) {
            if (ownDeclaration && declared == ownPrefix)
                continue;
            if (previous != nullptr && previous->prefix == entry.prefix && previous->name == entry.name)
                continue;
        }
        previous = &entry;
        if (!velDomIsWritableName(entry.name) || (!entry.prefix.empty() && !velDomIsWritableName(entry.prefix)))
            m_writer.fail(VelString(u"VelDomNode::save(): an attribute name is not an XML name; the save stops"));
        if (entry.prefix.empty() && m_writer.tryPutPlainAttribute(entry.name, entry.value))
            continue;
        m_writer.put(u' ');
        if (!entry.prefix.empty()) {
            m_writer.put(entry.prefix);
            m_writer.put(u':');
        }
        m_writer.put(entry.name);
        m_writer.put(u"=\"");
        m_writer.putEscaped(entry.value, true, true, false);
        m_writer.put(u'"');
    }
}

bool isTextLike(VelDomNode::NodeType type)
{
    return type == VelDomNode::TEXT_NODE || type == VelDomNode::CDATA_SECTION_NODE;
}

bool followedByTextLike(const VelDomNodePrivate *node)
{
    return node->nextSibling != nullptr && node->nextSibling->isTextLike();
}

bool TreeWriter::startElement(const VelDomNodePrivate *element, int depth, bool afterTextLike)
{
    if (!afterTextLike)
        m_writer.putIndent(depth, m_indent);
    // A name accepted unchecked could be markup of its own.
    if (!velDomIsWritableName(element->name.view()) ||
        (!element->namespaceURI.isNull() && !element->prefix.isEmpty() && !velDomIsWritableName(element->prefix.view())))
        m_writer.fail(VelString(u"VelDomNode::save(): the element name '%1' is not an XML name; the save stops")
                          .arg(element->name));
    m_writer.put(u'<');
    putQualifiedName(element);
    if (!element->namespaceURI.isNull()) {
        // Every element in a namespace declares it, whatever its ancestors declared.
        if (element->prefix.view().empty()) {
            m_writer.put(u" xmlns=\"");
        } else {
            m_writer.put(u" xmlns:");
            m_writer.put(element->prefix);
            m_writer.put(u"=\"");
        }
        m_writer.putEscaped(element->namespaceURI.view(), true, false, false);
        m_writer.put(u'"');
    }
    const VelDomNamedNodeMapPrivate *attributes = static_cast<const VelDomElementPrivate *>(element)->attributes;
    if (attributes != nullptr && attributes->length() > 0)
        putAttributes(element, attributes);

    if (element->lastChild == nullptr || element->firstChild == nullptr) {
        m_writer.put(u"/>");
        if (m_indent != -1 && !followedByTextLike(element))
            m_writer.lineEnd();
        return false;
    }
    m_writer.put(u'>');
    if (m_indent != -1 && !element->firstChild->isTextLike())
        m_writer.lineEnd();
    return true;
}

void TreeWriter::endElement(const VelDomNodePrivate *element, int depth, bool lastTextLike)
{
    if (!lastTextLike)
        m_writer.putIndent(depth, m_indent);
    m_writer.put(u"</");
    putQualifiedName(element);
    m_writer.put(u'>');
    if (m_indent != -1 && !followedByTextLike(element))
        m_writer.lineEnd();
}

bool writesOnlyChildren(VelDomNode::NodeType type)
{
    return type == VelDomNode::BASE_NODE || type == VelDomNode::DOCUMENT_NODE ||
           type == VelDomNode::DOCUMENT_FRAGMENT_NODE || type == VelDomNode::CHARACTER_DATA_NODE;
}

// The kinds that write no subtree.
void writeLeaf(VelDomWriter &writer, const VelDomNodePrivate *node, VelDomNode::NodeType type, int depth, int indent)
{
    switch (type) {
    case VelDomNode::TEXT_NODE:
        velDomWriteText(writer, node);
        return;
    case VelDomNode::CDATA_SECTION_NODE:
        velDomWriteCDATASection(writer, node);
        return;
    case VelDomNode::COMMENT_NODE:
        velDomWriteComment(writer, node, depth, indent);
        return;
    case VelDomNode::PROCESSING_INSTRUCTION_NODE:
        velDomWriteProcessingInstruction(writer, node);
        return;
    case VelDomNode::ENTITY_REFERENCE_NODE:
        velDomWriteEntityReference(writer, node);
        return;
    case VelDomNode::ATTRIBUTE_NODE:
        velDomWriteAttribute(writer, node);
        return;
    case VelDomNode::DOCUMENT_TYPE_NODE:
        velDomWriteDocumentType(writer, node, indent);
        return;
    case VelDomNode::NOTATION_NODE:
        velDomWriteNotation(writer, node);
        return;
    case VelDomNode::ENTITY_NODE:
        velDomWriteEntity(writer, node);
        return;
    default:
        // Not a kind of this library; only a stream can take its own save.
        if (VelTextStream *stream = writer.stream()) {
            writer.drain();
            node->save(*stream, depth, indent);
        }
        return;
    }
}

void TreeWriter::run(const VelDomNodePrivate *root, int depth)
{
    if (root->nodeType() == VelDomNode::ELEMENT_NODE) {
        const bool afterTextLike = root->previousSibling != nullptr && root->previousSibling->isTextLike();
        if (!startElement(root, depth, afterTextLike))
            return;
        push({root, root->firstChild, depth, true, false});
    } else if (root->firstChild != nullptr) {
        push({root, root->firstChild, depth, false, false});
    }

    while (m_top != 0) {
        Frame &frame = m_frames[m_top - 1];
        const VelDomNodePrivate *child = frame.next;
        if (child == nullptr) {
            const Frame done = frame;
            --m_top;
            if (done.element)
                endElement(done.node, done.depth, done.previousTextLike);
            continue;
        }
        streamAhead(child);
        const VelDomNode::NodeType type = child->nodeType();
        const bool afterTextLike = frame.previousTextLike;
        const VelDomNodePrivate *next = child->nextSibling;
        if (next != nullptr)
            __builtin_prefetch(next);
        frame.next = next;
        frame.previousTextLike = isTextLike(type);
        const bool inElement = frame.element;
        const int childDepth = inElement ? frame.depth + 1 : frame.depth;

        if (type == VelDomNode::ELEMENT_NODE) {
            if (startElement(child, childDepth, afterTextLike))
                push({child, child->firstChild, childDepth, true, false});
        } else if (type == VelDomNode::TEXT_NODE) {
            // Quotation marks are plain character data inside an element only.
            m_writer.putEscaped(child->value.view(), !inElement, false, true);
        } else if (writesOnlyChildren(type)) {
            // Records that only write their children, at their own depth.
            if (child->firstChild != nullptr)
                push({child, child->firstChild, childDepth, false, false});
        } else {
            writeLeaf(m_writer, child, type, childDepth, m_indent);
        }
    }
}

} // namespace

void velDomWriteNode(VelDomWriter &writer, const VelDomNodePrivate *node, int depth, int indent)
{
    const VelDomNode::NodeType type = node->nodeType();
    if (type == VelDomNode::ELEMENT_NODE || writesOnlyChildren(type))
        TreeWriter(writer, indent).run(node, depth);
    else
        writeLeaf(writer, node, type, depth, indent);
}

void VelDomElementPrivate::save(VelTextStream &stream, int depth, int indent) const
{
    VelDomWriter writer(stream);
    TreeWriter(writer, indent).run(this, depth);
}

void VelDomNodePrivate::save(VelTextStream &stream, int depth, int indent) const
{
    VelDomWriter writer(stream);
    TreeWriter(writer, indent).run(this, depth);
}
