// VelDomNode: what needs to know every kind: the owner document, the casts to each kind's
// handle, the element-seeking navigation and the checked prefix.
#include "veldomdocument_p.h"

#include "../kinds/veldomcharacterdata_p.h"
#include "../kinds/veldomdocumentfragment_p.h"
#include "../kinds/veldomdocumenttype_p.h"
#include "../kinds/veldomelement_p.h"
#include "../kinds/veldomentityreference_p.h"
#include "../kinds/veldomprocessinginstruction_p.h"
#include "../kinds/veldomvalidation_p.h"

// Holds the node operations that need the concrete record classes. Each cast tests the kind first
// and then wraps the same record in the typed handle, so both handles see the same changes; a node
// of another kind gives a null handle. The four element searches share seekElement() and differ in
// the link they start from and the direction they step. All of them accept a null node and answer
// with a null handle.
void VelDomNode::setPrefix(const VelString &prefix)
{
    // A null prefix marks a node that cannot be given one here. An empty prefix is not null, so a
    // node whose prefix was set to "" can still receive another.
    if (!impl || impl->prefix.isNull())
        return;
    const NodeType t = impl->nodeType();
    // For other kinds the call has no effect.
    if (t != ELEMENT_NODE && t != ATTRIBUTE_NODE)
        return;
    // An empty prefix takes the prefix away; any other is a name, checked as the factories do.
    VelString checked;
    if (prefix.isEmpty())
        impl->prefix = prefix;
    else if (velDomValidatedName(prefix, false, checked) && !checked.isEmpty() && !checked.contains(u':'))
        impl->prefix = checked;
}

VelDomDocument VelDomNode::ownerDocument() const
{
    // The owner is held as a document root, so VelDomDocumentPrivate::of() turns it into the
    // record type the handle needs.
    return impl ? VelDomDocument(VelDomDocumentPrivate::of(impl->ownerDocument())) : VelDomDocument();
}

// --- casts ----------------------------------------------------------------------------------

VelDomAttr VelDomNode::toAttr() const
{
    return isAttr() ? VelDomAttr(static_cast<VelDomAttrPrivate *>(impl)) : VelDomAttr();
}

VelDomCDATASection VelDomNode::toCDATASection() const
{
    return isCDATASection() ? VelDomCDATASection(static_cast<VelDomCDATASectionPrivate *>(impl)) : VelDomCDATASection();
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
    return isDocumentType() ? VelDomDocumentType(static_cast<VelDomDocumentTypePrivate *>(impl)) : VelDomDocumentType();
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

// Text, CDATA section and comment records all derive from VelDomCharacterDataPrivate, so the cast
// holds for each of them.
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

// An empty criterion matches anything, and both must hold. With tagName "p" and no namespace, a
// "p" element of any namespace matches; with both empty, any element does. The tag is compared
// with the name field alone; the prefix field is not consulted.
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

// Tests start itself before stepping, so callers pass the neighbour or child to begin with, not
// the node they search from. A null start, as for a node without children, gives a null element.
template <typename Step>
VelDomElement seekElement(VelDomNodePrivate *start, Step step, const VelString &tagName, const VelString &nsURI)
{
    for (VelDomNodePrivate *r = start; r; r = step(r)) {
        if (elementMatches(r, tagName, nsURI))
            return VelDomElement(static_cast<VelDomElementPrivate *>(r));
    }
    return VelDomElement();
}

// Goes with a start at firstChild or nextSibling.
VelDomNodePrivate *forward(VelDomNodePrivate *r)
{
    return r->nextSibling;
}
// Goes with a start at lastChild or previousSibling.
VelDomNodePrivate *backward(VelDomNodePrivate *r)
{
    return r->previousSibling;
}

} // namespace

// Searches direct children and does not descend into them.
VelDomElement VelDomNode::firstChildElement(const VelString &tagName, const VelString &namespaceURI) const
{
    return impl ? seekElement(impl->firstChild, forward, tagName, namespaceURI) : VelDomElement();
}

// Walks from the end: among children a, b, a the search for "a" gives the third child.
VelDomElement VelDomNode::lastChildElement(const VelString &tagName, const VelString &namespaceURI) const
{
    return impl ? seekElement(impl->lastChild, backward, tagName, namespaceURI) : VelDomElement();
}

// Begins one past this node, so the node is not its own result even if it matches.
VelDomElement VelDomNode::nextSiblingElement(const VelString &tagName, const VelString &namespaceURI) const
{
    return impl ? seekElement(impl->nextSibling, forward, tagName, namespaceURI) : VelDomElement();
}

// Walks away from this node, so the nearest match wins, not the first one in document order.
VelDomElement VelDomNode::previousSiblingElement(const VelString &tagName, const VelString &namespaceURI) const
{
    return impl ? seekElement(impl->previousSibling, backward, tagName, namespaceURI) : VelDomElement();
}
