// VelDomNode: the handle every node handle derives from.
#pragma once

#include <veldom/veldomglobal.h>

#include <cstddef>
#include <iterator>
#include <ranges>
#include <vector>

// A counted handle on a node of a tree; copies name the same node, and the node lives while
// any handle (or its tree) does. A null handle names no node: unless a line says otherwise,
// its queries answer a null string, a null handle, 0 or false, and its changes do nothing.
class VEL_DOM_EXPORT VelDomNode {
public:
    // The kind of a node, as nodeType() answers it; BASE_NODE for a null handle.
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
    // Which encoding save() writes a document in: the one its XML declaration names, or the stream's.
    enum EncodingPolicy { UseDocumentEncoding = 1, UseStreamEncoding = 2 };

    // A null handle.
    VelDomNode() noexcept = default;
    // Another handle on the same node.
    VelDomNode(const VelDomNode &other) noexcept;
    // Takes over the other's node; the other becomes null.
    VelDomNode(VelDomNode &&other) noexcept : impl(other.impl) { other.impl = nullptr; }
    // A handle on a record of the library's own (for the library's own code); null for nullptr.
    explicit VelDomNode(VelDomNodePrivate *record) noexcept;
    // Names the other's node from now on.
    VelDomNode &operator=(const VelDomNode &other) noexcept;
    // Takes over the other's node; the other becomes null.
    VelDomNode &operator=(VelDomNode &&other) noexcept;
    // Drops this handle's reference; the last one frees a node that is in no tree.
    ~VelDomNode();

    // True when both name the same node (or both are null), not when two nodes look alike.
    bool operator==(const VelDomNode &other) const noexcept { return impl == other.impl; }
    // Not operator==.
    bool operator!=(const VelDomNode &other) const noexcept { return impl != other.impl; }

    // Tree changes
    // Inserts newChild before refChild, moving it out of its old place; a fragment gives its
    // children. Answers newChild, or a null handle when the insertion is not allowed (wrong kind,
    // other document, an ancestor of this node). A null refChild inserts newChild first among the
    // children (not last, as W3C has it): callers rely on this.
    VelDomNode insertBefore(const VelDomNode &newChild, const VelDomNode &refChild);
    // As insertBefore, after refChild (at the end when refChild is null).
    VelDomNode insertAfter(const VelDomNode &newChild, const VelDomNode &refChild);
    // Puts newChild in oldChild's place; answers oldChild, or a null handle when not allowed.
    VelDomNode replaceChild(const VelDomNode &newChild, const VelDomNode &oldChild);
    // Takes oldChild out of this node's children; answers it, or a null handle when it is not a child.
    VelDomNode removeChild(const VelDomNode &oldChild);
    // As insertAfter(newChild, null). On a null handle: warns and answers a null handle.
    VelDomNode appendChild(const VelDomNode &newChild);
    // True when the node has at least one child.
    bool hasChildNodes() const;
    // A copy in the same document, in no tree; with deep, of the whole subtree.
    VelDomNode cloneNode(bool deep = true) const;
    // Merges each run of adjacent text and CDATA children into its first node; direct children
    // only, one level deep: descendants are left as they are.
    void normalize();
    // As VelDomImplementation::hasFeature; the same answer for a null handle.
    bool isSupported(const VelString &feature, const VelString &version) const;

    // Names and values
    // The qualified name of an element or attribute, the target of a processing instruction, or a fixed name such as
    // "#text".
    VelString nodeName() const;
    // The kind of node; BASE_NODE for a null handle.
    NodeType nodeType() const;
    // The parent; a null handle for a node in no tree, an attribute or a document.
    VelDomNode parentNode() const;
    // The children as a live list; an empty list for a null handle.
    VelDomNodeList childNodes() const;
    // The first child, or a null handle.
    VelDomNode firstChild() const;
    // The last child, or a null handle.
    VelDomNode lastChild() const;
    // The sibling before this node, or a null handle.
    VelDomNode previousSibling() const;
    // The sibling after this node, or a null handle.
    VelDomNode nextSibling() const;
    // The attributes of an element; a null map for other nodes and a null handle.
    VelDomNamedNodeMap attributes() const;
    // The document the node belongs to (a document is its own); a null handle when there is none.
    VelDomDocument ownerDocument() const;
    // The namespace of a node made with a namespace (createElementNS, a namespace-aware parse); null otherwise.
    VelString namespaceURI() const;
    // The name without prefix of a node made with a namespace; null otherwise.
    VelString localName() const;
    // True for an element with at least one attribute.
    bool hasAttributes() const;
    // The text of character data, an attribute or a processing instruction; null for other kinds.
    VelString nodeValue() const;
    // Sets the value of the kinds that have one; nothing for others.
    void setNodeValue(const VelString &value);
    // The namespace prefix; null for a node made without a namespace.
    VelString prefix() const;
    // Changes the prefix of an element or attribute made with a namespace; nothing otherwise.
    void setPrefix(const VelString &prefix);

    // Type tests
    // True when the node is of that kind (isText also for CDATA sections; isCharacterData for
    // text, comments and plain character data, not CDATA sections); false for a null handle.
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
    // The first child whose name is name (the local name in a namespace-aware tree), or a null handle.
    VelDomNode namedItem(const VelString &name) const;
    // True when the handle names no node.
    bool isNull() const noexcept { return impl == nullptr; }
    // Makes this handle null (the node itself is untouched).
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

    // Writes the node as XML to stream, children indented by indent spaces per level (none below 0).
    // A document also writes its prolog and, with UseDocumentEncoding, switches the stream to the
    // encoding its declaration names. Nothing for a null handle.
    void save(VelTextStream &stream, int indent, EncodingPolicy encodingPolicy = UseDocumentEncoding) const;

    // Saving beyond the plain form, each choice opt-in. A default-constructed value writes what
    // save(stream, indent) writes.
    struct SaveOptions {
        int indent = 1;
        // Indentation stops growing past this depth (-1: it never stops), so the output of a
        // deeply nested document stays linear in its size.
        int maxIndentDepth = -1;
        // No indentation or line ends inside an element that has text other than white space,
        // CDATA or entity reference children, nor anywhere under xml:space="preserve" (until a
        // descendant says "default"): the white space there is content.
        bool keepMixedContent = false;
        // The document type's internal subset written as parsed (element and attribute-list
        // declarations, comments, parameter entities) instead of regenerated from its maps.
        bool keepInternalSubset = false;
        // The document type declaration written where it stood among the comments and
        // instructions before the root element when the document was parsed, not first.
        bool doctypeInPlace = false;
        // Characters the stream's encoding cannot hold written as character references in
        // text and attribute values (CDATA sections are split around them). Where XML allows
        // no reference (names, comments, processing instructions, the document type) such a
        // character stops the save, and the stream's status says so: never a substitute.
        bool characterReferences = false;
        // A namespace declaration left out when the output already binds that prefix to that
        // URI in scope.
        bool omitRedundantNamespaces = false;
    };
    void save(VelTextStream &stream, const SaveOptions &options,
              EncodingPolicy encodingPolicy = UseDocumentEncoding) const;

    // The first child element (named tagName when it is not empty; in namespaceURI when it is not
    // empty), or a null handle. A tag name is matched against the local name in a namespace-aware tree.
    VelDomElement firstChildElement(const VelString &tagName = VelString(),
                                    const VelString &namespaceURI = VelString()) const;
    // As firstChildElement, among the siblings after this node.
    VelDomElement nextSiblingElement(const VelString &tagName = VelString(),
                                     const VelString &namespaceURI = VelString()) const;
    // As firstChildElement, from the last child backwards.
    VelDomElement lastChildElement(const VelString &tagName = VelString(),
                                   const VelString &namespaceURI = VelString()) const;
    // As firstChildElement, among the siblings before this node, nearest first.
    VelDomElement previousSiblingElement(const VelString &tagName = VelString(),
                                         const VelString &namespaceURI = VelString()) const;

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

    // Where a parse found the node: line from 1, column from 0; -1 for a node made otherwise and a null handle.
    int lineNumber() const;
    int columnNumber() const;

    // XPath 1.0 (see <veldom/veldomxpath.h>): the nodes the expression selects from this node in
    // document order, or the first of them; empty or null when it selects none or fails.
    std::vector<VelDomNode> selectNodes(const VelString &expression) const;
    VelDomNode selectSingleNode(const VelString &expression) const;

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
    // The standard iterator types: a forward iterator over handles.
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

    // The current node: the iterator's own handle, valid until the iterator moves.
    reference operator*() const noexcept { return m_node; }
    // Member access on the current node.
    pointer operator->() const noexcept { return &m_node; }
    // Moves to the next position, read from the tree as it is now.
    ChildIterator &operator++()
    {
        m_node = m_node.nextSibling();
        return *this;
    }
    // Moves on; answers the position before.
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
    // The standard range types.
    using iterator = ChildIterator;
    using const_iterator = ChildIterator;

    // An empty range.
    ChildRange() noexcept = default;
    // The children of parent.
    explicit ChildRange(const VelDomNode &parent) noexcept : m_parent(parent) {}
    // The first child as it is when called.
    ChildIterator begin() const { return ChildIterator(m_parent.firstChild()); }
    // The end position.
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
