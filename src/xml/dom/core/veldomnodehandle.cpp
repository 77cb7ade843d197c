// VelDomNode: the handle frame, navigation, tree changes, names, type tests and casts.
#include "veldomnode_p.h"

#include "../document/veldomdocument_p.h"
#include "../document/veldomvalidation_p.h"
#include "../kinds/veldomcharacterdata_p.h"
#include "../kinds/veldomdocumentfragment_p.h"
#include "../kinds/veldomdocumenttype_p.h"
#include "../kinds/veldomelement_p.h"
#include "../kinds/veldomentityreference_p.h"
#include "../kinds/veldomprocessinginstruction_p.h"

#include <velcore/vellogging.h>

// --- frame ----------------------------------------------------------------------------------

VelDomNode::VelDomNode(const VelDomNode &other) noexcept : impl(other.impl)
{
    if (impl)
        impl->ref();
}

VelDomNode::VelDomNode(VelDomNodePrivate *record) noexcept : impl(record)
{
    if (impl)
        impl->ref();
}

VelDomNode &VelDomNode::operator=(const VelDomNode &other) noexcept
{
    VelDomNodePrivate *taken = other.impl;
    if (taken)
        taken->ref();
    VelDomNodePrivate *old = impl;
    impl = taken;
    VelDomNodePrivate::release(old);
    return *this;
}

VelDomNode &VelDomNode::operator=(VelDomNode &&other) noexcept
{
    if (this != &other) {
        VelDomNodePrivate *old = impl;
        impl = other.impl;
        other.impl = nullptr;
        VelDomNodePrivate::release(old);
    }
    return *this;
}

VelDomNode::~VelDomNode()
{
    VelDomNodePrivate::release(impl);
}

void VelDomNode::clear()
{
    VelDomNodePrivate *old = impl;
    impl = nullptr;
    VelDomNodePrivate::release(old);
}

// --- tree changes ---------------------------------------------------------------------------

VelDomNode VelDomNode::insertBefore(const VelDomNode &newChild, const VelDomNode &refChild)
{
    if (!impl)
        return VelDomNode();
    return VelDomNode(impl->insertBefore(newChild.impl, refChild.impl));
}

VelDomNode VelDomNode::insertAfter(const VelDomNode &newChild, const VelDomNode &refChild)
{
    if (!impl)
        return VelDomNode();
    return VelDomNode(impl->insertAfter(newChild.impl, refChild.impl));
}

VelDomNode VelDomNode::replaceChild(const VelDomNode &newChild, const VelDomNode &oldChild)
{
    if (!impl || !newChild.impl || !oldChild.impl)
        return VelDomNode();
    return VelDomNode(impl->replaceChild(newChild.impl, oldChild.impl));
}

VelDomNode VelDomNode::removeChild(const VelDomNode &oldChild)
{
    if (!impl || !oldChild.impl)
        return VelDomNode();
    return VelDomNode(impl->removeChild(oldChild.impl));
}

VelDomNode VelDomNode::appendChild(const VelDomNode &newChild)
{
    if (!impl) {
        velWarning("Calling appendChild() on a null node does nothing.");
        return VelDomNode();
    }
    return VelDomNode(impl->appendChild(newChild.impl));
}

bool VelDomNode::hasChildNodes() const
{
    return impl && impl->hasChildren();
}

VelDomNode VelDomNode::cloneNode(bool deep) const
{
    if (!impl)
        return VelDomNode();
    return VelDomNode(impl->cloneNode(deep));
}

void VelDomNode::normalize()
{
    if (impl)
        impl->normalize();
}

bool VelDomNode::isSupported(const VelString &feature, const VelString &version) const
{
    return VelDomImplementation().hasFeature(feature, version);
}

// --- names and values -----------------------------------------------------------------------

VelString VelDomNode::nodeName() const
{
    if (!impl)
        return VelString();
    if (impl->prefix.isEmpty())
        return impl->name;
    VelString qualified = impl->prefix;
    qualified.reserve(impl->prefix.size() + 1 + impl->name.size());
    qualified.append(u':');
    qualified.append(impl->name);
    return qualified;
}

VelDomNode::NodeType VelDomNode::nodeType() const
{
    return impl ? impl->nodeType() : BASE_NODE;
}

VelDomNode VelDomNode::parentNode() const
{
    return impl ? VelDomNode(impl->parent()) : VelDomNode();
}

VelDomNode VelDomNode::firstChild() const
{
    if (!impl)
        return VelDomNode();
    impl->ensureChildren();
    return VelDomNode(impl->firstChild);
}

VelDomNode VelDomNode::lastChild() const
{
    if (!impl)
        return VelDomNode();
    impl->ensureChildren();
    return VelDomNode(impl->lastChild);
}

VelDomNode VelDomNode::previousSibling() const
{
    return impl ? VelDomNode(impl->previousSibling) : VelDomNode();
}

VelDomNode VelDomNode::nextSibling() const
{
    return impl ? VelDomNode(impl->nextSibling) : VelDomNode();
}

VelDomDocument VelDomNode::ownerDocument() const
{
    return impl ? VelDomDocument(impl->ownerDocument()) : VelDomDocument();
}

VelString VelDomNode::namespaceURI() const
{
    return impl ? impl->namespaceURI : VelString();
}

VelString VelDomNode::localName() const
{
    if (!impl || impl->namespaceUnaware)
        return VelString();
    return impl->name;
}

VelString VelDomNode::nodeValue() const
{
    return impl ? impl->value : VelString();
}

void VelDomNode::setNodeValue(const VelString &value)
{
    if (impl)
        impl->setNodeValue(value);
}

VelString VelDomNode::prefix() const
{
    return impl ? impl->prefix : VelString();
}

void VelDomNode::setPrefix(const VelString &prefix)
{
    if (!impl || impl->prefix.isNull())
        return;
    const NodeType t = impl->nodeType();
    if (t != ELEMENT_NODE && t != ATTRIBUTE_NODE)
        return;
    // An empty prefix takes the prefix away; any other is a name, checked as the factories do.
    VelString checked;
    if (prefix.isEmpty())
        impl->prefix = prefix;
    else if (velDomValidatedName(prefix, false, checked) && !checked.isEmpty() && !checked.contains(u':'))
        impl->prefix = checked;
}

int VelDomNode::lineNumber() const
{
    return impl ? impl->lineNumber : -1;
}

int VelDomNode::columnNumber() const
{
    return impl ? impl->columnNumber : -1;
}

VelDomNode VelDomNode::namedItem(const VelString &name) const
{
    if (!impl)
        return VelDomNode();
    impl->ensureChildren();
    for (VelDomNodePrivate *c = impl->firstChild; c; c = c->nextSibling) {
        if (c->name == name)
            return VelDomNode(c);
    }
    return VelDomNode();
}

// --- type tests and casts -------------------------------------------------------------------

bool VelDomNode::isAttr() const { return impl && impl->nodeType() == ATTRIBUTE_NODE; }
bool VelDomNode::isCDATASection() const { return impl && impl->nodeType() == CDATA_SECTION_NODE; }
bool VelDomNode::isDocumentFragment() const { return impl && impl->nodeType() == DOCUMENT_FRAGMENT_NODE; }
bool VelDomNode::isDocument() const { return impl && impl->nodeType() == DOCUMENT_NODE; }
bool VelDomNode::isDocumentType() const { return impl && impl->nodeType() == DOCUMENT_TYPE_NODE; }
bool VelDomNode::isElement() const { return impl && impl->nodeType() == ELEMENT_NODE; }
bool VelDomNode::isEntityReference() const { return impl && impl->nodeType() == ENTITY_REFERENCE_NODE; }
bool VelDomNode::isEntity() const { return impl && impl->nodeType() == ENTITY_NODE; }
bool VelDomNode::isNotation() const { return impl && impl->nodeType() == NOTATION_NODE; }
bool VelDomNode::isProcessingInstruction() const { return impl && impl->nodeType() == PROCESSING_INSTRUCTION_NODE; }
bool VelDomNode::isComment() const { return impl && impl->nodeType() == COMMENT_NODE; }

bool VelDomNode::isText() const
{
    if (!impl)
        return false;
    const NodeType t = impl->nodeType();
    return t == TEXT_NODE || t == CDATA_SECTION_NODE;
}

bool VelDomNode::isCharacterData() const
{
    if (!impl)
        return false;
    // A CDATA section is a text node but not character data for this test.
    const NodeType t = impl->nodeType();
    return t == TEXT_NODE || t == COMMENT_NODE || t == CHARACTER_DATA_NODE;
}

VelDomAttr VelDomNode::toAttr() const
{
    return isAttr() ? VelDomAttr(static_cast<VelDomAttrPrivate *>(impl)) : VelDomAttr();
}

VelDomCDATASection VelDomNode::toCDATASection() const
{
    return isCDATASection() ? VelDomCDATASection(static_cast<VelDomCDATASectionPrivate *>(impl))
                            : VelDomCDATASection();
}

VelDomDocumentFragment VelDomNode::toDocumentFragment() const
{
    return isDocumentFragment() ? VelDomDocumentFragment(static_cast<VelDomDocumentFragmentPrivate *>(impl))
                                : VelDomDocumentFragment();
}

VelDomDocument VelDomNode::toDocument() const
{
    return isDocument() ? VelDomDocument(static_cast<VelDomDocumentPrivate *>(impl)) : VelDomDocument();
}

VelDomDocumentType VelDomNode::toDocumentType() const
{
    return isDocumentType() ? VelDomDocumentType(static_cast<VelDomDocumentTypePrivate *>(impl))
                            : VelDomDocumentType();
}

VelDomElement VelDomNode::toElement() const
{
    return isElement() ? VelDomElement(static_cast<VelDomElementPrivate *>(impl)) : VelDomElement();
}

VelDomEntityReference VelDomNode::toEntityReference() const
{
    return isEntityReference() ? VelDomEntityReference(static_cast<VelDomEntityReferencePrivate *>(impl))
                               : VelDomEntityReference();
}

VelDomText VelDomNode::toText() const
{
    return isText() ? VelDomText(static_cast<VelDomTextPrivate *>(impl)) : VelDomText();
}

VelDomEntity VelDomNode::toEntity() const
{
    return isEntity() ? VelDomEntity(static_cast<VelDomEntityPrivate *>(impl)) : VelDomEntity();
}

VelDomNotation VelDomNode::toNotation() const
{
    return isNotation() ? VelDomNotation(static_cast<VelDomNotationPrivate *>(impl)) : VelDomNotation();
}

VelDomProcessingInstruction VelDomNode::toProcessingInstruction() const
{
    return isProcessingInstruction()
               ? VelDomProcessingInstruction(static_cast<VelDomProcessingInstructionPrivate *>(impl))
               : VelDomProcessingInstruction();
}

VelDomCharacterData VelDomNode::toCharacterData() const
{
    return isCharacterData() ? VelDomCharacterData(static_cast<VelDomCharacterDataPrivate *>(impl))
                             : VelDomCharacterData();
}

VelDomComment VelDomNode::toComment() const
{
    return isComment() ? VelDomComment(static_cast<VelDomCommentPrivate *>(impl)) : VelDomComment();
}

// --- element-seeking navigation -------------------------------------------------------------

namespace {

bool elementMatches(const VelDomNodePrivate *r, const VelString &tagName, const VelString &namespaceURI)
{
    if (r->nodeType() != VelDomNode::ELEMENT_NODE)
        return false;
    if (!namespaceURI.isEmpty() && r->namespaceURI != namespaceURI)
        return false;
    if (!tagName.isEmpty() && r->name != tagName)
        return false;
    return true;
}

template <typename Step>
VelDomElement seekElement(VelDomNodePrivate *start, Step step, const VelString &tagName, const VelString &nsURI)
{
    for (VelDomNodePrivate *r = start; r; r = step(r)) {
        if (elementMatches(r, tagName, nsURI))
            return VelDomElement(static_cast<VelDomElementPrivate *>(r));
    }
    return VelDomElement();
}

VelDomNodePrivate *forward(VelDomNodePrivate *r) { return r->nextSibling; }
VelDomNodePrivate *backward(VelDomNodePrivate *r) { return r->previousSibling; }

} // namespace

VelDomElement VelDomNode::firstChildElement(const VelString &tagName, const VelString &namespaceURI) const
{
    return impl ? seekElement(impl->firstChild, forward, tagName, namespaceURI) : VelDomElement();
}

VelDomElement VelDomNode::lastChildElement(const VelString &tagName, const VelString &namespaceURI) const
{
    return impl ? seekElement(impl->lastChild, backward, tagName, namespaceURI) : VelDomElement();
}

VelDomElement VelDomNode::nextSiblingElement(const VelString &tagName, const VelString &namespaceURI) const
{
    return impl ? seekElement(impl->nextSibling, forward, tagName, namespaceURI) : VelDomElement();
}

VelDomElement VelDomNode::previousSiblingElement(const VelString &tagName, const VelString &namespaceURI) const
{
    return impl ? seekElement(impl->previousSibling, backward, tagName, namespaceURI) : VelDomElement();
}
