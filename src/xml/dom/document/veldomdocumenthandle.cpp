// VelDomDocument: construction, the factories, importNode and the whole-document queries.
#include "veldomdocument_p.h"

#include "../kinds/veldomcharacterdata_p.h"
#include "../kinds/veldomdocumentfragment_p.h"
#include "../kinds/veldomdocumenttype_p.h"
#include "../kinds/veldomelement_p.h"
#include "../kinds/veldomentityreference_p.h"
#include "../kinds/veldomprocessinginstruction_p.h"

#include <velcore/vellogging.h>

// Puts a handle over the counted document record and turns each record-level factory result into
// the handle of its kind. The factories go through documentRecord(), which makes a record on first
// use, so they also work on a null document. The const queries test impl themselves and answer
// with a null handle, leaving a null document null. The static_casts rely on a document handle's
// impl being a document record.
VelDomDocument::VelDomDocument(const VelString &name)
{
    impl = new VelDomDocumentPrivate(name);   // the handle takes the initial reference
}

VelDomDocument::VelDomDocument(const VelDomDocumentType &doctype)
{
    impl = new VelDomDocumentPrivate(static_cast<VelDomDocumentTypePrivate *>(doctype.record()));
}

VelDomDocument::VelDomDocument(VelDomDocumentPrivate *record) noexcept : VelDomNode(record) {}

VelDomDocument::~VelDomDocument() = default;

// Gives the record the factories work on. A null document turns into an empty one at the first
// factory call, and later calls reuse that record, so nodes made through one handle share one
// document.
VelDomDocumentPrivate *VelDomDocument::documentRecord()
{
    if (!impl)
        impl = new VelDomDocumentPrivate;   // the handle takes the initial reference
    return static_cast<VelDomDocumentPrivate *>(impl);
}

VelDomElement VelDomDocument::createElement(const VelString &tagName)
{
    return VelDomElement(documentRecord()->createElement(tagName));
}

VelDomDocumentFragment VelDomDocument::createDocumentFragment()
{
    return VelDomDocumentFragment(documentRecord()->createDocumentFragment());
}

VelDomText VelDomDocument::createTextNode(const VelString &data)
{
    return VelDomText(documentRecord()->createTextNode(data));
}

VelDomComment VelDomDocument::createComment(const VelString &data)
{
    return VelDomComment(documentRecord()->createComment(data));
}

VelDomCDATASection VelDomDocument::createCDATASection(const VelString &data)
{
    return VelDomCDATASection(documentRecord()->createCDATASection(data));
}

VelDomProcessingInstruction VelDomDocument::createProcessingInstruction(const VelString &target, const VelString &data)
{
    return VelDomProcessingInstruction(documentRecord()->createProcessingInstruction(target, data));
}

VelDomAttr VelDomDocument::createAttribute(const VelString &name)
{
    return VelDomAttr(documentRecord()->createAttribute(name));
}

VelDomEntityReference VelDomDocument::createEntityReference(const VelString &name)
{
    return VelDomEntityReference(documentRecord()->createEntityReference(name));
}

// The null test comes before documentRecord(), so importing a null node into a null document
// creates nothing.
VelDomNode VelDomDocument::importNode(const VelDomNode &importedNode, bool deep)
{
    if (importedNode.isNull())
        return VelDomNode();
    return VelDomNode(documentRecord()->importNode(importedNode.record(), deep));
}

VelDomElement VelDomDocument::createElementNS(const VelString &nsURI, const VelString &qName)
{
    // The record factory can answer null, a case VelDomImplementation::createDocument() tests for
    // before it uses the root.
    return VelDomElement(documentRecord()->createElementNS(nsURI, qName));
}

VelDomAttr VelDomDocument::createAttributeNS(const VelString &nsURI, const VelString &qName)
{
    return VelDomAttr(documentRecord()->createAttributeNS(nsURI, qName));
}

// The argument is unnamed because no lookup takes place: the result is a null element for every
// id.
VelDomElement VelDomDocument::elementById(const VelString &)
{
    velWarning("elementById() is not implemented and will always return a null node.");
    return VelDomElement();
}

VelDomDocumentType VelDomDocument::doctype() const
{
    if (!impl)
        return VelDomDocumentType();
    return VelDomDocumentType(static_cast<VelDomDocumentPrivate *>(impl)->doctype);
}

VelDomImplementation VelDomDocument::implementation() const
{
    if (!impl)
        return VelDomImplementation();
    return VelDomImplementation(static_cast<VelDomDocumentPrivate *>(impl)->implementation);
}

VelDomElement VelDomDocument::documentElement() const
{
    if (!impl)
        return VelDomElement();
    // Looks at direct children in document order and stops at the first element, so a comment or
    // processing instruction ahead of the root is stepped over. A document without an element
    // child falls through to the null handle.
    for (VelDomNodePrivate *c = impl->firstChild; c; c = c->nextSibling) {
        if (c->nodeType() == ELEMENT_NODE)
            return VelDomElement(static_cast<VelDomElementPrivate *>(c));
    }
    return VelDomElement();
}
