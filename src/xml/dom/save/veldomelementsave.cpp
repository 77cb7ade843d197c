// Elements and the records that only write their children, walked without recursion.
#include "../collections/veldomnamednodemap_p.h"
#include "../kinds/veldomelement_p.h"
#include "veldomsave_p.h"

#include <velcore/velhash.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory_resource>
#include <optional>
#include <unordered_set>
#include <vector>

namespace {

// One entry of an element's attribute list, collected before sorting.
struct AttributeOutput {
    VelString prefix;         // written before the name with a colon, unless empty
    VelString name;
    VelString escapedValue;   // written between quotation marks
};

bool attributeOutputLess(const AttributeOutput &a, const AttributeOutput &b) noexcept
{
    // Views compare code unit by code unit, a prefix before any longer string, null as empty.
    const int byPrefix = a.prefix.view().compare(b.prefix.view());
    if (byPrefix != 0)
        return byPrefix < 0;
    return a.name.view() < b.name.view();
}

const VelString &xmlnsPrefix()
{
    static const VelString prefix(u"xmlns");
    return prefix;
}

// Room for 8 attributes and a namespace declaration for each: elements of up to 8 attributes
// never touch the heap for their bookkeeping.
constexpr std::size_t LocalAttributeEntries = 16;

// Fills out (room for twice the map's length) with the attributes in map order and the
// declarations their prefixes need; returns the number of entries.
std::size_t collectAttributes(const VelDomNamedNodeMapPrivate *map, AttributeOutput *out)
{
    std::size_t count = 0;
    // The set of declared prefixes lives in a local arena and is made only when an attribute in
    // a namespace is met.
    alignas(std::max_align_t) std::byte arenaBuffer[1536];
    std::optional<std::pmr::monotonic_buffer_resource> arena;
    std::optional<std::pmr::unordered_set<VelString, VelStringHasher>> declaredPrefixes;

    map->forEach([&](const VelDomNodePrivate *attr) {
        const bool inNamespace = !attr->namespaceURI.isNull();
        AttributeOutput &entry = out[count++];
        entry.prefix = inNamespace ? attr->prefix : VelString();
        entry.name = attr->name;
        entry.escapedValue = velDomEscapeMarkup(attr->value, true, true, false);
        if (!inNamespace)
            return;
        // An empty prefix cannot be declared ("xmlns:" needs a name): the attribute is written
        // unprefixed and without a declaration rather than as malformed markup.
        if (attr->prefix.isEmpty())
            return;
        if (attr->owner != nullptr && attr->owner->prefix == attr->prefix)
            return;   // the element's own declaration binds it
        if (!declaredPrefixes) {
            arena.emplace(arenaBuffer, sizeof arenaBuffer);
            declaredPrefixes.emplace(32, VelStringHasher(), std::equal_to<VelString>(), &*arena);
        }
        if (!declaredPrefixes->insert(attr->prefix).second)
            return;   // the first attribute met decides the URI
        AttributeOutput &declaration = out[count++];
        declaration.prefix = xmlnsPrefix();
        declaration.name = attr->prefix;
        declaration.escapedValue = velDomEscapeMarkup(attr->namespaceURI, true, true, false);
    });
    return count;
}

// Walks a subtree with an explicit stack of open elements and plain records, so that the depth
// of the tree never reaches the call stack.
class TreeWriter {
public:
    TreeWriter(VelDomWriter &writer, int indent) noexcept : m_writer(writer), m_indent(indent) {}

    void run(const VelDomNodePrivate *root, int depth);

private:
    struct Frame {
        const VelDomNodePrivate *node;
        const VelDomNodePrivate *next;   // next child to write
        int depth;                       // the node's own depth
        bool element;
    };

    bool startElement(const VelDomNodePrivate *element, int depth);
    void endElement(const VelDomNodePrivate *element, int depth);
    void putQualifiedName(const VelDomNodePrivate *element);
    void putAttributes(const VelDomNamedNodeMapPrivate *map);
    void lineEndAfter(const VelDomNodePrivate *element);

    void push(const Frame &frame)
    {
        if (m_top == m_capacity)
            grow();
        m_frames[m_top++] = frame;
    }
    void grow();

    VelDomWriter &m_writer;
    const int m_indent;

    static constexpr std::size_t LocalFrames = 48;
    Frame m_localFrames[LocalFrames];
    std::vector<Frame> m_heapFrames;
    Frame *m_frames = m_localFrames;
    std::size_t m_top = 0;
    std::size_t m_capacity = LocalFrames;

    AttributeOutput m_localAttributes[LocalAttributeEntries];
    std::vector<AttributeOutput> m_heapAttributes;
};

void TreeWriter::grow()
{
    if (m_frames == m_localFrames) {
        m_heapFrames.assign(m_localFrames, m_localFrames + m_top);
        m_heapFrames.resize(m_capacity * 2);
    } else {
        m_heapFrames.resize(m_capacity * 2);
    }
    m_frames = m_heapFrames.data();
    m_capacity = m_heapFrames.size();
}

void TreeWriter::putQualifiedName(const VelDomNodePrivate *element)
{
    if (!element->namespaceURI.isNull() && !element->prefix.isEmpty()) {
        m_writer.put(element->prefix);
        m_writer.put(u':');
    }
    m_writer.put(element->name);
}

void TreeWriter::putAttributes(const VelDomNamedNodeMapPrivate *map)
{
    const std::size_t length = std::size_t(map->length());
    AttributeOutput *entries = m_localAttributes;
    if (2 * length > LocalAttributeEntries) {
        if (m_heapAttributes.size() < 2 * length)
            m_heapAttributes.resize(2 * length);
        entries = m_heapAttributes.data();
    }
    const std::size_t count = collectAttributes(map, entries);
    std::sort(entries, entries + count, attributeOutputLess);
    for (std::size_t i = 0; i < count; ++i) {
        AttributeOutput &entry = entries[i];
        m_writer.put(u' ');
        if (!entry.prefix.isEmpty()) {
            m_writer.put(entry.prefix);
            m_writer.put(u':');
        }
        m_writer.put(entry.name);
        m_writer.put(u"=\"");
        m_writer.put(entry.escapedValue);
        m_writer.put(u'"');
        entry = AttributeOutput();   // the list lives for one element only
    }
}

void TreeWriter::lineEndAfter(const VelDomNodePrivate *element)
{
    if (m_indent != -1 && (element->nextSibling == nullptr || !element->nextSibling->isTextLike()))
        m_writer.lineEnd();
}

// Writes the start tag (or the whole empty element); true when children follow.
bool TreeWriter::startElement(const VelDomNodePrivate *element, int depth)
{
    if (element->previousSibling == nullptr || !element->previousSibling->isTextLike())
        m_writer.putIndent(depth, m_indent);
    m_writer.put(u'<');
    putQualifiedName(element);
    if (!element->namespaceURI.isNull()) {
        // Every element in a namespace declares it, whatever its ancestors declared.
        if (element->prefix.isEmpty()) {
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
        putAttributes(attributes);

    if (element->lastChild == nullptr || element->firstChild == nullptr) {
        m_writer.put(u"/>");
        lineEndAfter(element);
        return false;
    }
    m_writer.put(u'>');
    if (m_indent != -1 && !element->firstChild->isTextLike())
        m_writer.lineEnd();
    return true;
}

void TreeWriter::endElement(const VelDomNodePrivate *element, int depth)
{
    if (!element->lastChild->isTextLike())
        m_writer.putIndent(depth, m_indent);
    m_writer.put(u"</");
    putQualifiedName(element);
    m_writer.put(u'>');
    lineEndAfter(element);
}

void TreeWriter::run(const VelDomNodePrivate *root, int depth)
{
    if (root->nodeType() == VelDomNode::ELEMENT_NODE) {
        if (!startElement(root, depth))
            return;
        push({root, root->firstChild, depth, true});
    } else {
        push({root, root->firstChild, depth, false});
    }

    while (m_top != 0) {
        Frame &frame = m_frames[m_top - 1];
        const VelDomNodePrivate *child = frame.next;
        if (child == nullptr) {
            const Frame done = frame;
            --m_top;
            if (done.element)
                endElement(done.node, done.depth);
            continue;
        }
        frame.next = child->nextSibling;
        const int childDepth = frame.element ? frame.depth + 1 : frame.depth;

        switch (child->nodeType()) {
        case VelDomNode::ELEMENT_NODE:
            if (startElement(child, childDepth))
                push({child, child->firstChild, childDepth, true});
            break;
        case VelDomNode::TEXT_NODE:
            velDomWriteText(m_writer, child);
            break;
        case VelDomNode::CDATA_SECTION_NODE:
            velDomWriteCDATASection(m_writer, child);
            break;
        case VelDomNode::COMMENT_NODE:
            velDomWriteComment(m_writer, child, childDepth, m_indent);
            break;
        case VelDomNode::PROCESSING_INSTRUCTION_NODE:
            velDomWriteProcessingInstruction(m_writer, child);
            break;
        case VelDomNode::ENTITY_REFERENCE_NODE:
            velDomWriteEntityReference(m_writer, child);
            break;
        case VelDomNode::BASE_NODE:
        case VelDomNode::DOCUMENT_NODE:
        case VelDomNode::DOCUMENT_FRAGMENT_NODE:
        case VelDomNode::CHARACTER_DATA_NODE:
            // Records that only write their children, at their own depth.
            push({child, child->firstChild, childDepth, false});
            break;
        default:
            // Attributes, document types, entities and notations write no subtree.
            m_writer.drain();
            child->save(m_writer.stream(), childDepth, m_indent);
            break;
        }
    }
}

bool walksSubtree(VelDomNode::NodeType type)
{
    switch (type) {
    case VelDomNode::ELEMENT_NODE:
    case VelDomNode::BASE_NODE:
    case VelDomNode::DOCUMENT_NODE:
    case VelDomNode::DOCUMENT_FRAGMENT_NODE:
    case VelDomNode::CHARACTER_DATA_NODE:
        return true;
    default:
        return false;
    }
}

} // namespace

void velDomWriteNode(VelDomWriter &writer, const VelDomNodePrivate *node, int depth, int indent)
{
    const VelDomNode::NodeType type = node->nodeType();
    if (walksSubtree(type)) {
        TreeWriter(writer, indent).run(node, depth);
        return;
    }
    switch (type) {
    case VelDomNode::TEXT_NODE:
        velDomWriteText(writer, node);
        break;
    case VelDomNode::CDATA_SECTION_NODE:
        velDomWriteCDATASection(writer, node);
        break;
    case VelDomNode::COMMENT_NODE:
        velDomWriteComment(writer, node, depth, indent);
        break;
    case VelDomNode::PROCESSING_INSTRUCTION_NODE:
        velDomWriteProcessingInstruction(writer, node);
        break;
    case VelDomNode::ENTITY_REFERENCE_NODE:
        velDomWriteEntityReference(writer, node);
        break;
    default:
        writer.drain();
        node->save(writer.stream(), depth, indent);
        break;
    }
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
