// VelDomDocumentFragmentPrivate and its handle.
#include "veldomdocumentfragment_p.h"

namespace {

// Made on the first call and then shared by the fragment records built from it.
const VelString &fragmentName()
{
    static const VelString s(u"#document-fragment");
    return s;
}

} // namespace

VelDomDocumentFragmentPrivate::VelDomDocumentFragmentPrivate(VelDomDocumentRoot *document, VelDomNodePrivate *parent)
    : VelDomNodePrivate(document, parent, fragmentName(), VelString())
{
}

// The name is not passed again; it has to come over with the base copy.
VelDomDocumentFragmentPrivate::VelDomDocumentFragmentPrivate(VelDomDocumentFragmentPrivate *source, bool deep)
    : VelDomNodePrivate(source, deep)
{
}

VelDomDocumentFragmentPrivate::~VelDomDocumentFragmentPrivate() = default;

// The creator's reference is given up before returning, so the receiver must take its own.
VelDomNodePrivate *VelDomDocumentFragmentPrivate::cloneNode(bool deep)
{
    auto *copy = new VelDomDocumentFragmentPrivate(this, deep);
    VelDomNodePrivate::handOver(copy);
    return copy;
}

VelDomDocumentFragment::VelDomDocumentFragment(VelDomDocumentFragmentPrivate *record) noexcept : VelDomNode(record) {}
