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
