// VelDomNode: the handle every node handle derives from.
#pragma once

#include <veldom/veldomglobal.h>

#include <cstddef>
#include <iterator>
#include <ranges>

class VEL_DOM_EXPORT VelDomNode {
public:
    enum NodeType {
        ELEMENT_NODE = 1,
        ATTRIBUTE_NODE = 2,
        TEXT_NODE = 3,
        CDATA_SECTION_NODE = 4,
        ENTITY_REFERENCE_NODE = 5,
        ENTITY_NODE = 6,
        PROCESSING_INSTRUCTION_NODE = 7,
        COMMENT_NODE = 8,
        DOCUMENT_NODE = 9,
        DOCUMENT_TYPE_NODE = 10,
        DOCUMENT_FRAGMENT_NODE = 11,
        NOTATION_NODE = 12,
        BASE_NODE = 21,
        CHARACTER_DATA_NODE = 22
    };
    enum EncodingPolicy { UseDocumentEncoding = 1, UseStreamEncoding = 2 };

    VelDomNode() noexcept = default;
    VelDomNode(const VelDomNode &other) noexcept;
    VelDomNode(VelDomNode &&other) noexcept : impl(other.impl) { other.impl = nullptr; }
    explicit VelDomNode(VelDomNodePrivate *record) noexcept;
    VelDomNode &operator=(const VelDomNode &other) noexcept;
    VelDomNode &operator=(VelDomNode &&other) noexcept;
    ~VelDomNode();

    bool operator==(const VelDomNode &other) const noexcept { return impl == other.impl; }
    bool operator!=(const VelDomNode &other) const noexcept { return impl != other.impl; }

    // Tree changes
    VelDomNode insertBefore(const VelDomNode &newChild, const VelDomNode &refChild);
    VelDomNode insertAfter(const VelDomNode &newChild, const VelDomNode &refChild);
    VelDomNode replaceChild(const VelDomNode &newChild, const VelDomNode &oldChild);
    VelDomNode removeChild(const VelDomNode &oldChild);
    VelDomNode appendChild(const VelDomNode &newChild);
    bool hasChildNodes() const;
    VelDomNode cloneNode(bool deep = true) const;
    void normalize();
    bool isSupported(const VelString &feature, const VelString &version) const;

    // Names and values
    VelString nodeName() const;
    NodeType nodeType() const;
    VelDomNode parentNode() const;
    VelDomNodeList childNodes() const;
    VelDomNode firstChild() const;
    VelDomNode lastChild() const;
    VelDomNode previousSibling() const;
    VelDomNode nextSibling() const;
    VelDomNamedNodeMap attributes() const;
    VelDomDocument ownerDocument() const;
    VelString namespaceURI() const;
    VelString localName() const;
    bool hasAttributes() const;
    VelString nodeValue() const;
    void setNodeValue(const VelString &value);
    VelString prefix() const;
    void setPrefix(const VelString &prefix);

    // Type tests
    bool isAttr() const;
    bool isCDATASection() const;
    bool isDocumentFragment() const;
    bool isDocument() const;
    bool isDocumentType() const;
    bool isElement() const;
    bool isEntityReference() const;
    bool isText() const;
    bool isEntity() const;
    bool isNotation() const;
    bool isProcessingInstruction() const;
    bool isCharacterData() const;
    bool isComment() const;

    // Shortcuts
    VelDomNode namedItem(const VelString &name) const;
    bool isNull() const noexcept { return impl == nullptr; }
    void clear();

    // Casts: a handle of the target class on the same record, or a null one.
    VelDomAttr toAttr() const;
    VelDomCDATASection toCDATASection() const;
    VelDomDocumentFragment toDocumentFragment() const;
    VelDomDocument toDocument() const;
    VelDomDocumentType toDocumentType() const;
    VelDomElement toElement() const;
    VelDomEntityReference toEntityReference() const;
    VelDomText toText() const;
    VelDomEntity toEntity() const;
    VelDomNotation toNotation() const;
    VelDomProcessingInstruction toProcessingInstruction() const;
    VelDomCharacterData toCharacterData() const;
    VelDomComment toComment() const;

    void save(VelTextStream &stream, int indent, EncodingPolicy encodingPolicy = UseDocumentEncoding) const;

    VelDomElement firstChildElement(const VelString &tagName = VelString(), const VelString &namespaceURI = VelString()) const;
    VelDomElement nextSiblingElement(const VelString &tagName = VelString(), const VelString &namespaceURI = VelString()) const;
    VelDomElement lastChildElement(const VelString &tagName = VelString(), const VelString &namespaceURI = VelString()) const;
    VelDomElement previousSiblingElement(const VelString &tagName = VelString(), const VelString &namespaceURI = VelString()) const;

    // Forward ranges for range-for; the classes follow below and in veldomelement.h.
    class ChildIterator;
    class ChildRange;
    class ChildElementIterator;
    class ChildElementRange;
    // The children in order: for (VelDomNode child : node.children()). Empty for a null handle.
    ChildRange children() const;
    // The child elements, or those named tagName (with namespaceURI: that namespace and local
    // name), matched as firstChildElement/nextSiblingElement match. Empty for a null handle.
    ChildElementRange childElements(const VelString &tagName = VelString(),
                                    const VelString &namespaceURI = VelString()) const;

    int lineNumber() const;
    int columnNumber() const;

    // The record this handle names (for the library's own code).
    VelDomNodePrivate *record() const noexcept { return impl; }

protected:
    VelDomNodePrivate *impl = nullptr;
};

// Writes the node as node.save(stream, 1).
VEL_DOM_EXPORT VelTextStream &operator<<(VelTextStream &stream, const VelDomNode &node);

// Walks the sibling links as they are at each step: ++ moves to the current node's next
// sibling at that moment. The iterator holds a counted handle, so a change of the tree never
// leaves it dangling, but a change does steer the walk: children appended during the walk are
// visited, and removing (or moving) the current node ends the walk there (its next sibling is
// then null or in the new place). To remove while walking, take nextSibling() first.
// *it is the iterator's own handle: copy it (VelDomNode child : ...) to change the node.
class VelDomNode::ChildIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using iterator_concept = std::forward_iterator_tag;
    using value_type = VelDomNode;
    using difference_type = std::ptrdiff_t;
    using pointer = const VelDomNode *;
    using reference = const VelDomNode &;

    // The end position.
    ChildIterator() noexcept = default;
    // The position of node; a null node is the end.
    explicit ChildIterator(const VelDomNode &node) noexcept : m_node(node) {}

    reference operator*() const noexcept { return m_node; }
    pointer operator->() const noexcept { return &m_node; }
    ChildIterator &operator++()
    {
        m_node = m_node.nextSibling();
        return *this;
    }
    ChildIterator operator++(int)
    {
        ChildIterator before = *this;
        ++*this;
        return before;
    }
    // Equal when both name the same node (or both are at the end).
    bool operator==(const ChildIterator &other) const noexcept { return m_node == other.m_node; }

private:
    VelDomNode m_node;
};

// The children of one node; holds a counted handle of the parent.
class VelDomNode::ChildRange {
public:
    using iterator = ChildIterator;
    using const_iterator = ChildIterator;

    ChildRange() noexcept = default;
    explicit ChildRange(const VelDomNode &parent) noexcept : m_parent(parent) {}
    // The first child as it is when called.
    ChildIterator begin() const { return ChildIterator(m_parent.firstChild()); }
    ChildIterator end() const noexcept { return ChildIterator(); }
    // True when the parent has no children (or is null).
    bool empty() const { return m_parent.firstChild().isNull(); }

private:
    VelDomNode m_parent;
};

inline VelDomNode::ChildRange VelDomNode::children() const
{
    return ChildRange(*this);
}

// The iterators hold their own handles, so they outlive the range they came from.
template <> inline constexpr bool std::ranges::enable_borrowed_range<VelDomNode::ChildRange> = true;
