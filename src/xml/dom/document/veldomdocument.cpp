// VelDomDocumentPrivate: construction, cloning, clearing, the record-level factories, import.
#include "veldomdocument_p.h"

#include "../kinds/veldomvalidation_p.h"

#include "../kinds/veldomcharacterdata_p.h"
#include "../kinds/veldomdocumentfragment_p.h"
#include "../kinds/veldomdocumenttype_p.h"
#include "../kinds/veldomelement_p.h"
#include "../kinds/veldomentityreference_p.h"
#include "../kinds/veldomprocessinginstruction_p.h"

// One value for the whole process, not one per implementation record: a change is seen by every
// document.
int VelDomImplementationPrivate::policy = VelDomImplementation::AcceptInvalidData;

namespace {

// Built on the first call and kept until the process ends, so the reference stays good for each
// later document.
const VelString &documentName()
{
    static const VelString s(u"#document");
    return s;
}

// A parsed record gets what validation made of the parser's string: where that is a copy, the
// parse's arena cannot count it.
void noteParsed(const VelString &checked, const VelString &given) noexcept
{
    // Shared storage means validation let the string through as it was, and the arena already
    // accounts for it. A separate string sets the arena's dirty flag, after which the tree has to
    // be walked when it dies instead of being freed whole.
    if (!checked.isSharedWith(given))
        VelDomSlab::parseCopied();
}

// Takes the pointer by reference and leaves it null, so a second call does nothing. The destructor
// relies on this when clear() has already run.
void releaseImplementation(VelDomImplementationPrivate *&implementation)
{
    if (implementation && !implementation->deref())
        delete implementation;
    implementation = nullptr;
}

} // namespace

// The new document type gets this document both as its document and as its parent, yet it is not
// put in the child list; releaseDoctype() depends on telling these apart.
VelDomDocumentPrivate::VelDomDocumentPrivate() : VelDomDocumentRoot(nullptr, nullptr)
{
    becomeDocumentRecord();
    name = documentName();
    implementation = new VelDomImplementationPrivate;
    doctype = new VelDomDocumentTypePrivate(this, this);
}

// The delegated constructor has already made the document type, so only its name is left to set.
// The name is stored as given, without the validation the factories do.
VelDomDocumentPrivate::VelDomDocumentPrivate(const VelString &doctypeName) : VelDomDocumentPrivate()
{
    doctype->name = doctypeName;
}

// Takes an existing document type, or makes an empty one when given null, so `doctype` is set
// either way.
VelDomDocumentPrivate::VelDomDocumentPrivate(VelDomDocumentTypePrivate *givenDoctype)
    : VelDomDocumentRoot(nullptr, nullptr)
{
    becomeDocumentRecord();
    name = documentName();
    implementation = new VelDomImplementationPrivate;
    if (givenDoctype) {
        // Shared, not re-parented: it may still name another document.
        doctype = givenDoctype;
        // The document's own reference, given back by releaseDoctype(). The caller keeps whatever
        // reference it had.
        doctype->ref();
    } else {
        doctype = new VelDomDocumentTypePrivate(this, this);
    }
}

// The base copies the node and, if `deep`, its children. The implementation record is made new,
// not shared with the source. A source that was cleared has no document type, and the copy then
// gets an empty one.
VelDomDocumentPrivate::VelDomDocumentPrivate(VelDomDocumentPrivate *source, bool deep)
    : VelDomDocumentRoot(source, deep)
{
    becomeDocumentRecord();
    implementation = new VelDomImplementationPrivate;
    modificationStamp = 1;
    // Always a deep copy of the document type, whatever `deep` says.
    if (source->doctype)
        doctype = new VelDomDocumentTypePrivate(source->doctype, true);
    else
        doctype = new VelDomDocumentTypePrivate(nullptr, nullptr);
    // Neither branch above names this document as parent, so the link is made here, for both.
    doctype->linkToParent(this);
}

VelDomDocumentPrivate::~VelDomDocumentPrivate()
{
    // Must come first: releaseDoctype() asks isDying() to decide whether a surviving document type
    // may still point at this document. Without the mark, one held elsewhere would keep a pointer
    // to freed memory.
    markDying();
    releaseDoctype();
    releaseImplementation(implementation);
    // A parsed tree nobody holds into goes whole; any other is walked by the node's destructor.
    releaseArena();
}

// Safe to call twice, as happens when a cleared document is destroyed: the second call finds null
// and returns. The field is emptied before the release, so nothing that runs during it can reach
// the document type through this document.
void VelDomDocumentPrivate::releaseDoctype()
{
    VelDomDocumentTypePrivate *dt = doctype;
    doctype = nullptr;
    if (!dt)
        return;
    // The document's own document type names it as parent without being in the child list: once
    // the document lets go of it, it is a free node of the document (or of none, when dying).
    if (dt->owner == this && !dt->inChildList())
        dt->linkToDocument(isDying() ? nullptr : this);
    // Last, since this may free the record; the relinking above has to happen while it is surely
    // alive.
    release(dt);
}

VelDomNodePrivate *VelDomDocumentPrivate::cloneNode(bool deep)
{
    // The constructor leaves the count at one; handOver() brings it to the zero that callers of
    // the factories expect.
    return handOver(new VelDomDocumentPrivate(this, deep));
}

// Leaves `implementation` and `doctype` null, and they stay so until resetForParse() makes new
// ones. The arena is let go before the base clears the children, as in the destructor, so that a
// tree that can go whole is not walked first.
void VelDomDocumentPrivate::clear()
{
    ReleaseScope scope;
    releaseImplementation(implementation);
    releaseDoctype();
    releaseArena();
    VelDomNodePrivate::clear();
}

// Replaces only the implementation record and the document type. Children and arena are not
// touched here, so clearing an old tree is up to the caller.
void VelDomDocumentPrivate::resetForParse()
{
    ReleaseScope scope;
    releaseImplementation(implementation);
    releaseDoctype();
    implementation = new VelDomImplementationPrivate;
    doctype = new VelDomDocumentTypePrivate(this, this);
}

// --- factories ------------------------------------------------------------------------------

VelDomElementPrivate *VelDomDocumentPrivate::createElement(const VelString &tagName)
{
    // Receives the name to store, which may differ from `tagName`; the record must be built from
    // this one. A refused name returns before anything is allocated.
    VelString checked;
    if (!velDomValidatedName(tagName, false, checked))
        return nullptr;
    return handOver(new VelDomElementPrivate(this, nullptr, checked));
}

VelDomElementPrivate *VelDomDocumentPrivate::createElementNS(const VelString &nsURI, const VelString &qualifiedName)
{
    VelString checked;
    // The last argument tells the namespace check that this is an element; createAttributeNS()
    // passes false. Both checks run before the record is made.
    if (!velDomNamespaceAllows(nsURI, qualifiedName, true) || !velDomValidatedName(qualifiedName, true, checked))
        return nullptr;
    return handOver(new VelDomElementPrivate(this, nullptr, nsURI, checked));
}

// Differs from createElement() in three ways: the parent is set at construction, a changed name
// marks the arena, and without handOver() the count stays at one, which is the parent's reference.
VelDomElementPrivate *VelDomDocumentPrivate::createParsedElement(const VelString &tagName, VelDomNodePrivate *parent)
{
    VelString checked;
    if (!velDomValidatedName(tagName, false, checked))
        return nullptr;
    noteParsed(checked, tagName);
    return new VelDomElementPrivate(this, parent, checked, VelDomElementPrivate::ParsedTag());
}

// Does not call velDomNamespaceAllows(), unlike the two-argument form. `split` is moved from only
// on success; when the name is refused it is left as the caller passed it.
VelDomElementPrivate *VelDomDocumentPrivate::createElementNS(const VelString &nsURI, const VelString &qualifiedName,
                                                             SplitName &&split, VelDomNodePrivate *parent)
{
    VelString checked;
    if (!velDomValidatedName(qualifiedName, true, checked))
        return nullptr;
    // The caller split `qualifiedName`. If that passed as it was, say "a:b", `checked` shares its
    // storage and the split still fits; otherwise its parts could disagree with the checked name.
    if (!checked.isSharedWith(qualifiedName)) { // validation changed the name: split what is left
        VelDomSlab::parseCopied();
        // Null, not emptiness, decides: an empty but non-null URI still counts as a namespace
        // here, as it did for the caller's split.
        split = splitQualifiedName(checked, !nsURI.isNull());
    }
    return new VelDomElementPrivate(this, parent, nsURI, std::move(split), VelDomElementPrivate::ParsedTag());
}

// `cdata` picks the check as well as the record class, since the two kinds of text have separate
// validators.
VelDomNodePrivate *VelDomDocumentPrivate::createParsedText(const VelString &data, bool cdata, VelDomNodePrivate *parent)
{
    VelString checked;
    if (cdata) {
        if (!velDomValidatedCData(data, checked))
            return nullptr;
        noteParsed(checked, data);
        return new VelDomCDATASectionPrivate(this, parent, checked);
    }
    if (!velDomValidatedCharData(data, checked))
        return nullptr;
    noteParsed(checked, data);
    return new VelDomTextPrivate(this, parent, checked);
}

VelDomNodePrivate *VelDomDocumentPrivate::createParsedComment(const VelString &data, VelDomNodePrivate *parent)
{
    VelString checked;
    if (!velDomValidatedComment(data, checked))
        return nullptr;
    noteParsed(checked, data);
    return new VelDomCommentPrivate(this, parent, checked);
}

VelDomNodePrivate *VelDomDocumentPrivate::createParsedInstruction(const VelString &target, const VelString &data,
                                                                  VelDomNodePrivate *parent)
{
    VelString checkedData, checkedTarget;
    if (!velDomValidatedInstructionData(data, checkedData))
        return nullptr;
    if (!velDomValidatedName(target, false, checkedTarget))
        return nullptr;
    // Noted only once both strings have passed, so a refused instruction does not mark the arena.
    // One copied string of the two is enough to mark it.
    noteParsed(checkedData, data);
    noteParsed(checkedTarget, target);
    return new VelDomProcessingInstructionPrivate(this, parent, checkedTarget, checkedData);
}

VelDomAttrPrivate *VelDomDocumentPrivate::createAttribute(const VelString &attrName)
{
    VelString checked;
    if (!velDomValidatedName(attrName, false, checked))
        return nullptr;
    return handOver(new VelDomAttrPrivate(this, nullptr, checked));
}

VelDomAttrPrivate *VelDomDocumentPrivate::createAttributeNS(const VelString &nsURI, const VelString &qualifiedName)
{
    VelString checked;
    // False selects the attribute rules of the namespace check.
    if (!velDomNamespaceAllows(nsURI, qualifiedName, false) || !velDomValidatedName(qualifiedName, true, checked))
        return nullptr;
    return handOver(new VelDomAttrPrivate(this, nullptr, nsURI, checked));
}

VelDomTextPrivate *VelDomDocumentPrivate::createTextNode(const VelString &data)
{
    VelString checked;
    if (!velDomValidatedCharData(data, checked))
        return nullptr;
    return handOver(new VelDomTextPrivate(this, nullptr, checked));
}

VelDomCommentPrivate *VelDomDocumentPrivate::createComment(const VelString &data)
{
    VelString checked;
    if (!velDomValidatedComment(data, checked))
        return nullptr;
    return handOver(new VelDomCommentPrivate(this, nullptr, checked));
}

VelDomCDATASectionPrivate *VelDomDocumentPrivate::createCDATASection(const VelString &data)
{
    VelString checked;
    if (!velDomValidatedCData(data, checked))
        return nullptr;
    return handOver(new VelDomCDATASectionPrivate(this, nullptr, checked));
}

VelDomProcessingInstructionPrivate *VelDomDocumentPrivate::createProcessingInstruction(const VelString &target,
                                                                                       const VelString &data)
{
    // Two results, because either string may be changed on its own; if either is refused, no
    // record is made.
    VelString checkedData, checkedTarget;
    if (!velDomValidatedInstructionData(data, checkedData))
        return nullptr;
    if (!velDomValidatedName(target, false, checkedTarget))
        return nullptr;
    return handOver(new VelDomProcessingInstructionPrivate(this, nullptr, checkedTarget, checkedData));
}

VelDomEntityReferencePrivate *VelDomDocumentPrivate::createEntityReference(const VelString &refName)
{
    VelString checked;
    if (!velDomValidatedName(refName, false, checked))
        return nullptr;
    return handOver(new VelDomEntityReferencePrivate(this, nullptr, checked));
}

VelDomDocumentFragmentPrivate *VelDomDocumentPrivate::createDocumentFragment()
{
    // There is no text to validate, so unlike the other factories this one has no null result.
    return handOver(new VelDomDocumentFragmentPrivate(this, nullptr));
}

// Makes a copy that belongs to this document; the original stays where it is. Null comes back for
// null input and for kinds that cannot be imported. The casts rely on nodeType() matching the
// record's class.
VelDomNodePrivate *VelDomDocumentPrivate::importNode(VelDomNodePrivate *importedNode, bool deep)
{
    if (!importedNode)
        return nullptr;
    VelDomNodePrivate *copy = nullptr;
    switch (importedNode->nodeType()) {
    case VelDomNode::ELEMENT_NODE:
        copy = new VelDomElementPrivate(static_cast<VelDomElementPrivate *>(importedNode), deep);
        break;
    case VelDomNode::ATTRIBUTE_NODE:
        // Always deep, whatever the caller asked: an attribute's children carry its value, as the
        // DOM standard has it.
        copy = new VelDomAttrPrivate(static_cast<VelDomAttrPrivate *>(importedNode), true);
        break;
    case VelDomNode::TEXT_NODE:
        copy = new VelDomTextPrivate(static_cast<VelDomTextPrivate *>(importedNode), deep);
        break;
    case VelDomNode::CDATA_SECTION_NODE:
        copy = new VelDomCDATASectionPrivate(static_cast<VelDomCDATASectionPrivate *>(importedNode), deep);
        break;
    case VelDomNode::COMMENT_NODE:
        copy = new VelDomCommentPrivate(static_cast<VelDomCommentPrivate *>(importedNode), deep);
        break;
    case VelDomNode::PROCESSING_INSTRUCTION_NODE:
        copy = new VelDomProcessingInstructionPrivate(static_cast<VelDomProcessingInstructionPrivate *>(importedNode),
                                                      deep);
        break;
    case VelDomNode::DOCUMENT_FRAGMENT_NODE:
        copy = new VelDomDocumentFragmentPrivate(static_cast<VelDomDocumentFragmentPrivate *>(importedNode), deep);
        break;
    case VelDomNode::ENTITY_REFERENCE_NODE:
        // Never deep: the DOM standard copies only the reference itself, since this document may
        // define the entity differently.
        copy = new VelDomEntityReferencePrivate(static_cast<VelDomEntityReferencePrivate *>(importedNode), false);
        break;
    case VelDomNode::ENTITY_NODE:
        copy = new VelDomEntityPrivate(static_cast<VelDomEntityPrivate *>(importedNode), deep);
        break;
    case VelDomNode::NOTATION_NODE:
        copy = new VelDomNotationPrivate(static_cast<VelDomNotationPrivate *>(importedNode), deep);
        break;
    default: // documents, document types, plain character data and plain nodes are not copied
        return nullptr;
    }
    // The copy constructors were given only the source, so the new record must be tied to this
    // document before it is handed out.
    copy->linkToDocument(this);
    return handOver(copy);
}

// Lets the layers below reach the document type, which they would not find among the children.
// Null after clear().
const VelDomNodePrivate *VelDomDocumentPrivate::heldDocumentType() const noexcept
{
    return doctype;
}
