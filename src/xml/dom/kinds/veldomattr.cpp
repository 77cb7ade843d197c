// VelDomAttrPrivate and the VelDomAttr handle.
#include "veldomelement_p.h"

#include "veldomcharacterdata_p.h"

#include "../collections/veldomnamednodemap_p.h"

// --- record ---------------------------------------------------------------------------------

VelDomAttrPrivate::VelDomAttrPrivate(VelDomDocumentRoot *document, VelDomNodePrivate *parent, const VelString &attrName)
    : VelDomNodePrivate(document, parent, attrName, VelString())
{
}

VelDomAttrPrivate::VelDomAttrPrivate(VelDomDocumentRoot *document, VelDomNodePrivate *parent, const VelString &nsURI,
                                     const VelString &qualifiedName)
    : VelDomNodePrivate(document, parent)
{
    setNameNS(nsURI, qualifiedName);
}

// For a name that is already split, so setNameNS() is not called and its fields are filled in
// here. The document argument is null: the record is tied in through its parent alone.
VelDomAttrPrivate::VelDomAttrPrivate(VelDomNodePrivate *parent, const VelString &nsURI, SplitName &&split)
    : VelDomNodePrivate(nullptr, parent)
{
    prefix = std::move(split.prefix);
    name = std::move(split.localName);
    namespaceURI = nsURI;
    // Set by hand, since this constructor does not go through setNameNS().
    namespaceUnaware = false;
}

VelDomAttrPrivate::VelDomAttrPrivate(VelDomAttrPrivate *source, bool deep)
    : VelDomNodePrivate(source, deep), specified(source->specified)
{
}

VelDomAttrPrivate::~VelDomAttrPrivate() = default;

// The creator's reference is given up before returning, so whoever receives the copy must take one
// of its own.
VelDomNodePrivate *VelDomAttrPrivate::cloneNode(bool deep)
{
    auto *copy = new VelDomAttrPrivate(this, deep);
    VelDomNodePrivate::handOver(copy);
    return copy;
}

// Keeps the value and the text child in step. While the child is still pending, storing the value
// is enough, because makePendingChild() reads it later; otherwise a new text record takes the
// place of the first child.
void VelDomAttrPrivate::setNodeValue(const VelString &v)
{
    if (valueChildPending()) {
        // The child nobody has seen is replaced by one nobody has seen: it stays pending.
        value = v;
        return;
    }
    ReleaseScope scope;
    value = v;
    auto *text = handOver(new VelDomTextPrivate(nullptr, this, v));
    // Only the first child is replaced.
    if (firstChild)
        destroyIfUnreferenced(removeChild(firstChild));
    adoptOwnChild(text);
}

// For a record that has just been built; later changes go through setNodeValue().
void VelDomAttrPrivate::initValue(const VelString &v)
{
    // Nothing can observe this record yet (no handle, no list): the text child that setNodeValue
    // would link is made only when the child list is first used.
    value = v;
    deferValueChild();
}

// Uses the value at the time of the call: after initValue("a") and setNodeValue("b") the child is
// made with "b".
VelDomNodePrivate *VelDomAttrPrivate::makePendingChild()
{
    return new VelDomTextPrivate(nullptr, this, value);
}

// Builds the attribute a map entry stands for. entry[0] is the name and entry[1] the value; a
// namespaced entry also has its prefix in entry[2] and its namespace in entry[3], with entry[0] as
// the local name. The namespaced branch moves strings out of the entry, so an entry can be turned
// into a record once.
VelDomNodePrivate *VelDomNamedNodeMapPrivate::makePendingAttribute(VelDomNodePrivate *holder, VelString *entry,
                                                                   bool namespaced)
{
    VelDomAttrPrivate *attr;
    if (!namespaced)
        attr = new VelDomAttrPrivate(nullptr, holder, entry[0]);
    else
        attr = new VelDomAttrPrivate(holder, entry[3],
                                     VelDomNodePrivate::SplitName{std::move(entry[2]), std::move(entry[0])});
    // The text child stays pending, so making the attribute does not yet make its text record.
    attr->initValue(entry[1]);
    return attr;
}

// --- handle ---------------------------------------------------------------------------------

namespace {

// Accepts null, so callers can guard a cast to VelDomAttrPrivate with this one test.
inline bool isAttribute(const VelDomNodePrivate *r)
{
    return r && r->nodeType() == VelDomNode::ATTRIBUTE_NODE;
}

} // namespace

VelDomAttr::VelDomAttr(VelDomAttrPrivate *record) noexcept : VelDomNode(record) {}

VelString VelDomAttr::name() const
{
    return impl ? impl->name.get() : VelString();
}

bool VelDomAttr::specified() const
{
    return isAttribute(impl) && static_cast<VelDomAttrPrivate *>(impl)->specified;
}

VelDomElement VelDomAttr::ownerElement() const
{
    // The owner field names a parent only while ownerIsParent() holds, so that is asked before the
    // kind of the owner is looked at.
    if (!impl || !impl->ownerIsParent() || !impl->owner || impl->owner->nodeType() != ELEMENT_NODE)
        return VelDomElement();
    return VelDomElement(static_cast<VelDomElementPrivate *>(impl->owner.get()));
}

VelString VelDomAttr::value() const
{
    return impl ? impl->value.get() : VelString();
}

void VelDomAttr::setValue(const VelString &value)
{
    if (!impl)
        return;
    impl->setNodeValue(value);
    // Setting a value through the handle marks the attribute as specified; setNodeValue() on the
    // record leaves the flag alone.
    if (isAttribute(impl))
        static_cast<VelDomAttrPrivate *>(impl)->specified = true;
}
