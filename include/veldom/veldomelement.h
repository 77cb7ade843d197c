// Elements and attributes.
#pragma once

#include <veldom/veldomnamednodemap.h>
#include <veldom/veldomnode.h>
#include <veldom/veldomnodelist.h>

class VEL_DOM_EXPORT VelDomAttr : public VelDomNode {
public:
    VelDomAttr() noexcept = default;
    VelDomAttr(const VelDomAttr &other) noexcept = default;
    explicit VelDomAttr(VelDomAttrPrivate *record) noexcept;
    VelDomAttr &operator=(const VelDomAttr &other) noexcept = default;

    VelString name() const;
    bool specified() const;
    VelDomElement ownerElement() const;
    VelString value() const;
    void setValue(const VelString &value);
};

class VEL_DOM_EXPORT VelDomElement : public VelDomNode {
public:
    VelDomElement() noexcept = default;
    VelDomElement(const VelDomElement &other) noexcept = default;
    explicit VelDomElement(VelDomElementPrivate *record) noexcept;
    VelDomElement &operator=(const VelDomElement &other) noexcept = default;

    VelString attribute(const VelString &name, const VelString &defaultValue = VelString()) const;
    void setAttribute(const VelString &name, const VelString &value);
    void setAttribute(const VelString &name, const char *value) { setAttribute(name, VelString(value)); }
    void setAttribute(const VelString &name, long long value);
    void setAttribute(const VelString &name, unsigned long long value);
    void setAttribute(const VelString &name, int value) { setAttribute(name, static_cast<long long>(value)); }
    void setAttribute(const VelString &name, unsigned int value) { setAttribute(name, static_cast<unsigned long long>(value)); }
    void setAttribute(const VelString &name, long value) { setAttribute(name, static_cast<long long>(value)); }
    void setAttribute(const VelString &name, unsigned long value) { setAttribute(name, static_cast<unsigned long long>(value)); }
    void setAttribute(const VelString &name, float value);
    void setAttribute(const VelString &name, double value);
    void removeAttribute(const VelString &name);
    VelDomAttr attributeNode(const VelString &name);
    VelDomAttr setAttributeNode(const VelDomAttr &newAttr);
    VelDomAttr removeAttributeNode(const VelDomAttr &oldAttr);
    VelDomNodeList elementsByTagName(const VelString &tagName) const;
    bool hasAttribute(const VelString &name) const;

    VelString attributeNS(const VelString &nsURI, const VelString &localName,
                          const VelString &defaultValue = VelString()) const;
    void setAttributeNS(const VelString &nsURI, const VelString &qualifiedName, const VelString &value);
    void setAttributeNS(const VelString &nsURI, const VelString &qualifiedName, const char *value)
    { setAttributeNS(nsURI, qualifiedName, VelString(value)); }
    void setAttributeNS(const VelString &nsURI, const VelString &qualifiedName, long long value);
    void setAttributeNS(const VelString &nsURI, const VelString &qualifiedName, unsigned long long value);
    void setAttributeNS(const VelString &nsURI, const VelString &qualifiedName, int value)
    { setAttributeNS(nsURI, qualifiedName, static_cast<long long>(value)); }
    void setAttributeNS(const VelString &nsURI, const VelString &qualifiedName, unsigned int value)
    { setAttributeNS(nsURI, qualifiedName, static_cast<unsigned long long>(value)); }
    void setAttributeNS(const VelString &nsURI, const VelString &qualifiedName, double value);
    void removeAttributeNS(const VelString &nsURI, const VelString &localName);
    VelDomAttr attributeNodeNS(const VelString &nsURI, const VelString &localName);
    VelDomAttr setAttributeNodeNS(const VelDomAttr &newAttr);
    VelDomNodeList elementsByTagNameNS(const VelString &nsURI, const VelString &localName) const;
    bool hasAttributeNS(const VelString &nsURI, const VelString &localName) const;

    VelString tagName() const;
    void setTagName(const VelString &name);

    VelDomNamedNodeMap attributes() const;

    VelString text() const;
};

// Walks the matching child elements by nextSiblingElement(tagName, namespaceURI) from the
// current element at each step; a change of the tree during the walk steers it as it steers
// VelDomNode::ChildIterator.
class VelDomNode::ChildElementIterator {
public:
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

    reference operator*() const noexcept { return m_element; }
    pointer operator->() const noexcept { return &m_element; }
    ChildElementIterator &operator++()
    {
        m_element = m_element.nextSiblingElement(m_tagName, m_namespaceURI);
        return *this;
    }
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
    using iterator = ChildElementIterator;
    using const_iterator = ChildElementIterator;

    ChildElementRange() = default;
    ChildElementRange(const VelDomNode &parent, const VelString &tagName, const VelString &namespaceURI)
        : m_parent(parent), m_tagName(tagName), m_namespaceURI(namespaceURI)
    {
    }
    // The first matching child element as it is when called.
    ChildElementIterator begin() const
    {
        return ChildElementIterator(m_parent.firstChildElement(m_tagName, m_namespaceURI), m_tagName, m_namespaceURI);
    }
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
