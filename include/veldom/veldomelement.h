// Elements and attributes.
#pragma once

#include <veldom/veldomnamednodemap.h>
#include <veldom/veldomnode.h>
#include <veldom/veldomnodelist.h>

// A handle on an attribute. A null handle answers as a null VelDomNode does.
class VEL_DOM_EXPORT VelDomAttr : public VelDomNode {
public:
    // A null handle.
    VelDomAttr() noexcept = default;
    // Another handle on the same node.
    VelDomAttr(const VelDomAttr &other) noexcept = default;
    // A handle on a record of the library's own (for the library's own code).
    explicit VelDomAttr(VelDomAttrPrivate *record) noexcept;
    // Names the other's node from now on.
    VelDomAttr &operator=(const VelDomAttr &other) noexcept = default;

    // The name as created (qualified name, or whole name without namespaces).
    VelString name() const;
    // True once setValue set the value of this attribute node (or of the one it was cloned from).
    bool specified() const;
    // The element that carries the attribute; a null handle while it is on none.
    VelDomElement ownerElement() const;
    // The value.
    VelString value() const;
    // Sets the value and marks the attribute specified.
    void setValue(const VelString &value);
};

// A handle on an element. On a null handle every change does nothing and every query answers
// a null string, a null handle or false (attribute() and attributeNS() their defaultValue).
class VEL_DOM_EXPORT VelDomElement : public VelDomNode {
public:
    // A null handle.
    VelDomElement() noexcept = default;
    // Another handle on the same node.
    VelDomElement(const VelDomElement &other) noexcept = default;
    // A handle on a record of the library's own (for the library's own code).
    explicit VelDomElement(VelDomElementPrivate *record) noexcept;
    // Names the other's node from now on.
    VelDomElement &operator=(const VelDomElement &other) noexcept = default;

    // The value of the attribute named name, or defaultValue when there is none.
    VelString attribute(const VelString &name, const VelString &defaultValue = VelString()) const;
    // Sets the attribute named name, adding it when there is none; number forms write decimal
    // integers, a float with 8 and a double with 17 significant digits, whatever the locale.
    void setAttribute(const VelString &name, const VelString &value);
    void setAttribute(const VelString &name, const char *value) { setAttribute(name, VelString(value)); }
    void setAttribute(const VelString &name, long long value);
    void setAttribute(const VelString &name, unsigned long long value);
    void setAttribute(const VelString &name, int value) { setAttribute(name, static_cast<long long>(value)); }
    void setAttribute(const VelString &name, unsigned int value)
    {
        setAttribute(name, static_cast<unsigned long long>(value));
    }
    void setAttribute(const VelString &name, long value) { setAttribute(name, static_cast<long long>(value)); }
    void setAttribute(const VelString &name, unsigned long value)
    {
        setAttribute(name, static_cast<unsigned long long>(value));
    }
    void setAttribute(const VelString &name, float value);
    void setAttribute(const VelString &name, double value);
    // Removes the attribute named name, when there is one.
    void removeAttribute(const VelString &name);
    // The attribute node named name, or a null handle.
    VelDomAttr attributeNode(const VelString &name);
    // Puts newAttr on this element; answers the attribute of that name it replaced, or a null handle.
    VelDomAttr setAttributeNode(const VelDomAttr &newAttr);
    // Takes oldAttr off this element; answers it, or a null handle when it was not here.
    VelDomAttr removeAttributeNode(const VelDomAttr &oldAttr);
    // A live list of the descendant elements named tagName (the local name in a namespace-aware
    // tree), in document order. No wildcard: "*" matches only an element named "*".
    VelDomNodeList elementsByTagName(const VelString &tagName) const;
    // True when an attribute named name is set.
    bool hasAttribute(const VelString &name) const;

    // The value of the attribute with that namespace and local name, or defaultValue.
    VelString attributeNS(const VelString &nsURI, const VelString &localName,
                          const VelString &defaultValue = VelString()) const;
    // Sets the attribute with that namespace and qualified name, adding it when there is none;
    // the number forms format as setAttribute does.
    void setAttributeNS(const VelString &nsURI, const VelString &qualifiedName, const VelString &value);
    void setAttributeNS(const VelString &nsURI, const VelString &qualifiedName, const char *value)
    {
        setAttributeNS(nsURI, qualifiedName, VelString(value));
    }
    void setAttributeNS(const VelString &nsURI, const VelString &qualifiedName, long long value);
    void setAttributeNS(const VelString &nsURI, const VelString &qualifiedName, unsigned long long value);
    void setAttributeNS(const VelString &nsURI, const VelString &qualifiedName, int value)
    {
        setAttributeNS(nsURI, qualifiedName, static_cast<long long>(value));
    }
    void setAttributeNS(const VelString &nsURI, const VelString &qualifiedName, unsigned int value)
    {
        setAttributeNS(nsURI, qualifiedName, static_cast<unsigned long long>(value));
    }
    void setAttributeNS(const VelString &nsURI, const VelString &qualifiedName, double value);
    // Removes the attribute with that namespace and local name, when there is one.
    void removeAttributeNS(const VelString &nsURI, const VelString &localName);
    // The attribute node with that namespace and local name, or a null handle.
    VelDomAttr attributeNodeNS(const VelString &nsURI, const VelString &localName);
    // As setAttributeNode, matching by namespace and local name.
    VelDomAttr setAttributeNodeNS(const VelDomAttr &newAttr);
    // A live list of the descendant elements with that namespace and local name (no wildcards).
    VelDomNodeList elementsByTagNameNS(const VelString &nsURI, const VelString &localName) const;
    // True when an attribute with that namespace and local name is set.
    bool hasAttributeNS(const VelString &nsURI, const VelString &localName) const;

    // The tag name (the local name in a namespace-aware tree).
    VelString tagName() const;
    // Renames the element; the name is not checked and the prefix stays.
    void setTagName(const VelString &name);

    // The attributes as a live map; a null map for a null handle.
    VelDomNamedNodeMap attributes() const;

    // The text of all descendant text and CDATA nodes, joined in document order.
    VelString text() const;
};

// Walks the matching child elements by nextSiblingElement(tagName, namespaceURI) from the
// current element at each step; a change of the tree during the walk steers it as it steers
// VelDomNode::ChildIterator.
class VelDomNode::ChildElementIterator {
public:
    // The standard iterator types: a forward iterator over handles.
    using iterator_category = std::forward_iterator_tag;
    using iterator_concept = std::forward_iterator_tag;
    using value_type = VelDomElement;
    using difference_type = std::ptrdiff_t;
    using pointer = const VelDomElement *;
    using reference = const VelDomElement &;

    // The end position.
    ChildElementIterator() noexcept = default;
    // The position of element, moving on to siblings that match tagName and namespaceURI.
    ChildElementIterator(const VelDomElement &element, const VelString &tagName, const VelString &namespaceURI)
        : m_element(element), m_tagName(tagName), m_namespaceURI(namespaceURI)
    {
    }

    // The current node: the iterator's own handle, valid until the iterator moves.
    reference operator*() const noexcept { return m_element; }
    // Member access on the current node.
    pointer operator->() const noexcept { return &m_element; }
    // Moves to the next position, read from the tree as it is now.
    ChildElementIterator &operator++()
    {
        m_element = m_element.nextSiblingElement(m_tagName, m_namespaceURI);
        return *this;
    }
    // Moves on; answers the position before.
    ChildElementIterator operator++(int)
    {
        ChildElementIterator before = *this;
        ++*this;
        return before;
    }
    // Equal when both name the same element (or both are at the end).
    bool operator==(const ChildElementIterator &other) const noexcept { return m_element == other.m_element; }

private:
    VelDomElement m_element;
    VelString m_tagName;
    VelString m_namespaceURI;
};

// The matching child elements of one node; holds a counted handle of the parent.
class VelDomNode::ChildElementRange {
public:
    // The standard range types.
    using iterator = ChildElementIterator;
    using const_iterator = ChildElementIterator;

    // An empty range.
    ChildElementRange() = default;
    // The child elements of parent that match tagName and namespaceURI.
    ChildElementRange(const VelDomNode &parent, const VelString &tagName, const VelString &namespaceURI)
        : m_parent(parent), m_tagName(tagName), m_namespaceURI(namespaceURI)
    {
    }
    // The first matching child element as it is when called.
    ChildElementIterator begin() const
    {
        return ChildElementIterator(m_parent.firstChildElement(m_tagName, m_namespaceURI), m_tagName, m_namespaceURI);
    }
    // The end position.
    ChildElementIterator end() const noexcept { return ChildElementIterator(); }
    // True when no child element matches (or the parent is null).
    bool empty() const { return m_parent.firstChildElement(m_tagName, m_namespaceURI).isNull(); }

private:
    VelDomNode m_parent;
    VelString m_tagName;
    VelString m_namespaceURI;
};

inline VelDomNode::ChildElementRange VelDomNode::childElements(const VelString &tagName,
                                                               const VelString &namespaceURI) const
{
    return ChildElementRange(*this, tagName, namespaceURI);
}

template <> inline constexpr bool std::ranges::enable_borrowed_range<VelDomNode::ChildElementRange> = true;
