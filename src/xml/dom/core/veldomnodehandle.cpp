// VelDomNode: the handle frame, navigation, tree changes, names and type tests.
#include "veldomnode_p.h"


#include <veldom/veldomimplementation.h>

#include <velcore/vellogging.h>

// --- frame ----------------------------------------------------------------------------------

VelDomNode::VelDomNode(const VelDomNode &other) noexcept : impl(other.impl)
{
    // Copying a handle shares the record, so both handles see later changes to the node.
    if (impl)
        impl->ref();
}

// Takes a reference of its own, so the methods below can pass a pointer they merely borrow, such
// as impl->firstChild. A null pointer gives a null handle, which is how a missing parent, child or
// sibling is reported.
VelDomNode::VelDomNode(VelDomNodePrivate *record) noexcept : impl(record)
{
    if (impl)
        impl->ref();
}

VelDomNode &VelDomNode::operator=(const VelDomNode &other) noexcept
{
    // The new reference is taken before the old one is dropped, so self-assignment needs no test:
    // a count of 1 goes to 2 and back to 1. In the other order it would reach 0 while the record
    // is still wanted.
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
    // Without this test a self-move would null impl and then release the record the handle should
    // keep.
    if (this != &other) {
        // The reference moves with the pointer, so no count is raised. The old record is released
        // last, when both handles already hold their final values.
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
    // The handle is already null while the release runs, so it never points at a record that is
    // going away.
    VelDomNodePrivate *old = impl;
    impl = nullptr;
    VelDomNodePrivate::release(old);
}

// --- tree changes ---------------------------------------------------------------------------

VelDomNode VelDomNode::insertBefore(const VelDomNode &newChild, const VelDomNode &refChild)
{
    // Only this handle is tested; a null newChild or refChild reaches the record as a null
    // pointer, unlike in replaceChild().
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
    // All three handles must hold a record; otherwise the tree is left untouched and a null handle
    // comes back.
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
    // Of the tree changes here, this one alone logs a warning on a null handle.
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
    // The node is not consulted, so a null handle gives the same answer as any other.
    return VelDomImplementation().hasFeature(feature, version);
}

// --- names and values -----------------------------------------------------------------------

VelString VelDomNode::nodeName() const
{
    if (!impl)
        return VelString();
    if (impl->prefix.isEmpty())
        return impl->name;
    // The name is stored without its prefix and joined here: "svg" and "rect" reserve 3 + 1 + 4 =
    // 8 units and give "svg:rect".
    VelString qualified = impl->prefix;
    qualified.reserve(impl->prefix.size() + 1 + impl->name.size());
    qualified.append(u':');
    qualified.append(impl->name);
    return qualified;
}

VelDomNode::NodeType VelDomNode::nodeType() const
{
    // BASE_NODE stands for a null handle, so callers can switch on the type without testing for
    // null first.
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
    // Must come before the read of firstChild, as in lastChild() and namedItem(); the sibling
    // links are read without it.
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

VelString VelDomNode::namespaceURI() const
{
    return impl ? impl->namespaceURI.get() : VelString();
}

VelString VelDomNode::localName() const
{
    // A namespace-unaware node has no local name, though nodeName() still returns its name.
    if (!impl || impl->namespaceUnaware)
        return VelString();
    return impl->name;
}

VelString VelDomNode::nodeValue() const
{
    return impl ? impl->value.get() : VelString();
}

void VelDomNode::setNodeValue(const VelString &value)
{
    if (impl)
        impl->setNodeValue(value);
}

VelString VelDomNode::prefix() const
{
    return impl ? impl->prefix.get() : VelString();
}

int VelDomNode::lineNumber() const
{
    // -1 marks a null handle, here and in columnNumber().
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
    // Searches direct children only, in sibling order, so the first of several equal names wins.
    for (VelDomNodePrivate *c = impl->firstChild; c; c = c->nextSibling) {
        // The prefix is not compared: a child shown as "svg:rect" is found by "rect".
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
    // A CDATA section passes this test and isCDATASection() alike, so code that treats the two
    // differently must ask isCDATASection() first.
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
