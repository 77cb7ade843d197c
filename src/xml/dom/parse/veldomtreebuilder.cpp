#include "veldomtreebuilder_p.h"

#include "../collections/veldomnamednodemap_p.h"
#include "../document/veldomdocument_p.h"
#include "../kinds/veldomcharacterdata_p.h"
#include "../kinds/veldomdocumenttype_p.h"
#include "../kinds/veldomelement_p.h"
#include "../kinds/veldomentityreference_p.h"
#include "../kinds/veldomprocessinginstruction_p.h"
#include "../kinds/veldomvalidation_p.h"

#include "core/velxmlstreamreader_p.h"

#include <algorithm>
#include <cstring>

namespace {

// A record handed over with count zero that could not be placed in the tree.
void discard(VelDomNodePrivate *node) noexcept
{
    VelDomNodePrivate::destroyIfUnreferenced(node);
}

// Whether no two of the n keys key(0) .. key(n - 1) are equal; `shared`: keys with the same text
// are one string.
template <typename Key> bool distinctNames(std::size_t n, bool shared, Key key)
{
    for (std::size_t i = 1; i < n; ++i) {
        const VelString &a = key(i);
        for (std::size_t j = 0; j < i; ++j) {
            const VelString &b = key(j);
            if (a.isSharedWith(b) || (!shared && a.size() == b.size() && a == b))
                return false;
        }
    }
    return true;
}

bool startsWithAt(const VelString &s, std::int64_t at, const VelString &part)
{
    return std::memcmp(s.utf16() + at, part.utf16(), std::size_t(part.size()) * sizeof(char16_t)) == 0;
}

// splitQualifiedName(qualified, hasNamespaceURI), reusing the tokenizer's prefix and local name
// when they are the two sides of the first colon: they are shared strings, one per name.
VelDomNodePrivate::SplitName splitParsedName(const VelString &qualified, const VelString &prefix,
                                             const VelString &local, bool hasNamespaceURI)
{
    if (prefix.isNull()) {
        if (!qualified.contains(u':'))
            return {hasNamespaceURI ? VelString::empty() : VelString(), qualified};
    } else if (!prefix.isEmpty() && prefix.size() + 1 + local.size() == qualified.size() &&
               qualified.at(prefix.size()) == u':' && !prefix.contains(u':') && startsWithAt(qualified, 0, prefix) &&
               startsWithAt(qualified, prefix.size() + 1, local)) {
        return {prefix, local};
    }
    return VelDomNodePrivate::splitQualifiedName(qualified, hasNamespaceURI);
}

} // namespace

VelDomTreeBuilder::VelDomTreeBuilder(VelDomDocumentPrivate *document, VelXmlStreamReader *tokenizer,
                                     ParseOptions options)
    : document(document), top(document), currentNode(document), tokenizer(tokenizer),
      textName(VelDomTextPrivate::kindName()), options(options)
{
    // Records are linked without moving the stamp, which moves here and when the builder is done.
    ++document->modificationStamp;
}

VelDomTreeBuilder::~VelDomTreeBuilder()
{
    ++document->modificationStamp;
}

void VelDomTreeBuilder::keepArena() noexcept
{
    slabScope.keepArena(&document->arena);
}

namespace {

// A copy on the heap of its own: the document type outlives the parse's arena.
VelString ownCopy(const VelString &s)
{
    return s.isNull() ? VelString() : VelString(s.utf16(), s.size());
}

} // namespace

bool VelDomTreeBuilder::stampAndAdopt(VelDomNodePrivate *node)
{
    if (!node)
        return false;
    if (tokenizer) {
        if (deferring)
            return appendDeferred(node, true);
        node->setSourcePosition(static_cast<int>(tokenizer->lineNumber()), static_cast<int>(tokenizer->columnNumber()));
    }
    // Made as a child of the current node, which is of `document`: only the list link is left.
    currentNode->adoptConstructedChild(node);
    return true;
}

bool VelDomTreeBuilder::stampAndAppend(VelDomNodePrivate *node)
{
    if (tokenizer) {
        if (deferring)
            return appendDeferred(node, false);
        node->setSourcePosition(static_cast<int>(tokenizer->lineNumber()), static_cast<int>(tokenizer->columnNumber()));
    }
    if (!currentNode) {
        discard(node);
        return false;
    }
    // The node is fresh from a factory of `document`, the owner of every node the builder
    // appends to: no walk up the open elements is needed to link it.
    if (currentNode->adoptFreshChild(node, document))
        return true;
    discard(node);
    return false;
}

bool VelDomTreeBuilder::appendDeferred(VelDomNodePrivate *node, bool constructedAsChild)
{
    std::int64_t end = 0;
    const bool later = VelXmlStreamReaderAccess::deferredTokenEnd(*tokenizer, end);
    if (!later)
        node->setSourcePosition(static_cast<int>(tokenizer->lineNumber()), static_cast<int>(tokenizer->columnNumber()));
    if (constructedAsChild) {
        currentNode->adoptConstructedChild(node);
    } else if (!currentNode || !currentNode->adoptFreshChild(node, document)) {
        discard(node);
        return false;
    }
    if (later) {
        deferred.push_back(Deferred{node, end});
        // The pass goes on where it stopped: a bounded list costs nothing more.
        if (deferred.size() == deferredLimit)
            stampDeferredPositions();
    }
    return true;
}

void VelDomTreeBuilder::stampDeferredPositions() noexcept
{
    constexpr std::size_t batch = 256;
    std::int64_t ends[batch], lines[batch], columns[batch];
    for (std::size_t done = 0; done < deferred.size(); done += batch) {
        const std::size_t n = std::min(batch, deferred.size() - done);
        for (std::size_t i = 0; i < n; ++i)
            ends[i] = deferred[done + i].end;
        VelXmlStreamReaderAccess::deferredPositions(*tokenizer, ends, n, lines, columns);
        for (std::size_t i = 0; i < n; ++i)
            deferred[done + i].node->setSourcePosition(static_cast<int>(lines[i]), static_cast<int>(columns[i]));
    }
    deferred.clear();
}

void VelDomTreeBuilder::beginDocumentType(const VelString &name, const VelString &publicId, const VelString &systemId)
{
    VelDomDocumentTypePrivate *doctype = document->doctype;
    if (!doctype)
        return;
    doctype->name = ownCopy(name);
    doctype->publicId = ownCopy(publicId);
    doctype->systemId = ownCopy(systemId);
    // Where it stood among the comments and instructions of the prolog.
    std::int64_t before = 0;
    for (const VelDomNodePrivate *c = document->firstChild; c != nullptr; c = c->nextSibling)
        ++before;
    doctype->childrenBefore = before;
}

void VelDomTreeBuilder::readInternalSubset(const VelString &dtdText)
{
    VelDomDocumentTypePrivate *doctype = document->doctype;
    if (!doctype)
        return;

    // Skip the name and the identifiers first, so that a bracket inside a quoted identifier is
    // never taken for the start of the subset.
    std::int64_t from = 0;
    const std::int64_t nameAt = dtdText.indexOf(doctype->name);
    if (nameAt >= 0)
        from = nameAt + doctype->name.size();
    for (const VelString *id : {&doctype->publicId, &doctype->systemId}) {
        if (id->isEmpty())
            continue;
        const std::int64_t at = dtdText.indexOf(*id, from);
        if (at >= 0)
            from = at + id->size();
    }

    const std::int64_t open = dtdText.indexOf(u'[', from);
    const std::int64_t close = dtdText.lastIndexOf(u']');
    if (open < 0 || close < open)
        doctype->internalSubset = VelString();
    else
        doctype->internalSubset = ownCopy(dtdText.mid(open + 1, close - open - 1));
}

void VelDomTreeBuilder::declareExternalEntity(const VelString &name, const VelString &publicId,
                                              const VelString &systemId, const VelString &notationName)
{
    VelDomDocumentTypePrivate *doctype = document->doctype;
    if (!doctype)
        return;
    auto *entity = new VelDomEntityPrivate(document, nullptr, name, publicId, systemId, notationName);
    VelDomSlab::markChanged(entity); // a record of the arena that the document type holds
    VelDomNodePrivate::handOver(entity);
    if (!doctype->appendChild(entity))
        discard(entity);
}

void VelDomTreeBuilder::declareNotation(const VelString &name, const VelString &publicId, const VelString &systemId)
{
    VelDomDocumentTypePrivate *doctype = document->doctype;
    if (!doctype)
        return;
    auto *notation = new VelDomNotationPrivate(document, nullptr, name, publicId, systemId);
    VelDomSlab::markChanged(notation);
    VelDomNodePrivate::handOver(notation);
    if (!doctype->appendChild(notation))
        discard(notation);
}

namespace {

// A name split as openElement expects has no colon when its local name is all of it.
inline bool unprefixed(const VelString &qualified, const VelString &local)
{
    return local.size() == qualified.size();
}

const VelString noPrefix;

// The prefix setAttributeNS and the namespace-aware constructors give the record: none at all
// for a name without a colon in no namespace, empty for one in a namespace.
inline const VelString &recordPrefix(const VelString &qualified, const VelString &namespaceUri, const VelString &prefix,
                                     const VelString &local)
{
    if (!unprefixed(qualified, local))
        return prefix;
    return namespaceUri.isNull() ? noPrefix : prefix;
}

// The attributes of a start tag as the builder reads them, from a driver that split the names
// (values moved out) ...
struct SplitAttributes {
    const VelDomTreeBuilder::Name *names;
    VelString *values;
    void split(std::size_t) {}
    const VelString &qualified(std::size_t i) const { return *names[i].qualified; }
    const VelString &namespaceUri(std::size_t i) const { return *names[i].namespaceUri; }
    const VelString &local(std::size_t i) const { return *names[i].local; }
    const VelString &prefix(std::size_t i) const
    {
        const VelDomTreeBuilder::Name &n = names[i];
        return recordPrefix(*n.qualified, *n.namespaceUri, *n.prefix, *n.local);
    }
    VelString &takeValue(std::size_t i) { return values[i]; }
    const VelString &value(std::size_t i) const { return values[i]; }
};

// ... and from the tokenizer, whose names are split (and checked) only when needed.
struct TokenizerAttributes {
    const VelXmlStreamAttribute *items;
    std::vector<VelDomNodePrivate::SplitName> &splits;
    void split(std::size_t n)
    {
        if (splits.size() < n)
            splits.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            splits[i] = splitParsedName(items[i].qualifiedName(), items[i].prefix(), items[i].name(), true);
    }
    const VelString &qualified(std::size_t i) const { return items[i].qualifiedName(); }
    const VelString &namespaceUri(std::size_t i) const { return items[i].namespaceUri(); }
    const VelString &local(std::size_t i) const { return splits[i].localName; }
    const VelString &prefix(std::size_t i) const
    {
        return recordPrefix(qualified(i), namespaceUri(i), splits[i].prefix, splits[i].localName);
    }
    // Copied: the tokenizer keeps its own.
    VelString takeValue(std::size_t i) const { return items[i].value(); }
    const VelString &value(std::size_t i) const { return items[i].value(); }
};

// A start tag has a few attributes: when the names the map keys them by are distinct, none of
// them can find an earlier one, and the lookups of setAttribute(NS) are skipped. True when the
// values were all taken that way.
template <typename Attributes>
bool addAttributes(VelDomElementPrivate *element, Attributes &attributes, std::size_t n, bool namespaces,
                   bool keysDistinct, bool namesUnique)
{
    constexpr std::size_t directLimit = VelDomNamedNodeMapPrivate::maxPendingAttributes;
    if (n <= directLimit && !element->attributes) {
        if (!namespaces) {
            if (keysDistinct || distinctNames(n, namesUnique, [&](std::size_t i) -> const VelString & {
                    return attributes.qualified(i);
                })) {
                element->takeParsedAttributes(
                    n, [&](std::size_t i) -> const VelString & { return attributes.qualified(i); },
                    [&](std::size_t i) -> decltype(auto) { return attributes.takeValue(i); });
                return true;
            }
        } else {
            attributes.split(n);
            if (keysDistinct || distinctNames(n, namesUnique, [&](std::size_t i) -> const VelString & {
                    return attributes.local(i);
                })) {
                element->takeParsedAttributesNS(
                    n, [&](std::size_t i) -> const VelString & { return attributes.namespaceUri(i); },
                    [&](std::size_t i) -> const VelString & { return attributes.prefix(i); },
                    [&](std::size_t i) -> const VelString & { return attributes.local(i); },
                    [&](std::size_t i) -> decltype(auto) { return attributes.takeValue(i); });
                return true;
            }
        }
    }
    element->attributeMap()->reserveGroups(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (namespaces)
            element->setAttributeNS(attributes.namespaceUri(i), attributes.qualified(i), attributes.value(i));
        else
            element->setAttribute(attributes.qualified(i), attributes.value(i));
    }
    return false;
}

} // namespace

bool VelDomTreeBuilder::openElement(const VelString &namespaceUri, const VelString &qualifiedName,
                                    const VelXmlStreamAttributes &attributes)
{
    VelDomNodePrivate::SplitName split;
    Name name{&qualifiedName, &namespaceUri, nullptr, nullptr};
    if (options.testFlag(ParseOption::ProcessNamespaces)) {
        // The tokenizer has split the name of its current start tag; the split is checked.
        const bool current = tokenizer && tokenizer->tokenType() == VelXmlStreamReader::StartElement;
        split = splitParsedName(qualifiedName, current ? tokenizer->prefix() : VelString(),
                                current ? tokenizer->name() : VelString(), true);
        name.prefix = &split.prefix;
        name.local = &split.localName;
    }
    TokenizerAttributes view{attributes.data(), splits};
    bool taken = false;
    return openElementWith(name, view, attributes.size(), false, false, &taken);
}

bool VelDomTreeBuilder::openElement(const Name &name, const Name *names, VelString *values, std::size_t count,
                                    unsigned hints)
{
    SplitAttributes view{names, values};
    bool taken = false;
    const bool done = openElementWith(name, view, count, (hints & KeysDistinct) != 0, (hints & NameKept) != 0, &taken);
    // Copied by setAttribute(NS) or refused, where the waiting attributes did not take them: let
    // go of them.
    for (std::size_t i = 0; !taken && i < count; ++i) {
        if (!values[i].isNull()) {
            const VelString gone(std::move(values[i]));
        }
    }
    return done;
}

template <typename Attributes>
bool VelDomTreeBuilder::openElementWith(const Name &name, Attributes &attributes, std::size_t count, bool keysDistinct,
                                        bool nameKept, bool *taken)
{
    const bool namespaces = options.testFlag(ParseOption::ProcessNamespaces);
    if (!currentNode)
        return false;
    VelDomElementPrivate *element;
    const NameCheck check = nameKept      ? NameCheck::Unchanged
                            : namesUnique ? checkOf(*name.qualified, namespaces)
                                          : NameCheck::Other;
    // A name whose check gave it back unchanged needs none again: the record is made in place.
    if (check == NameCheck::Unchanged && namespaces)
        element = new VelDomElementPrivate(
            VelDomNodePrivate::ParsedChild(), currentNode, *name.namespaceUri,
            VelDomNodePrivate::SplitName{recordPrefix(*name.qualified, *name.namespaceUri, *name.prefix, *name.local),
                                         *name.local});
    else if (check == NameCheck::Unchanged)
        element = new VelDomElementPrivate(VelDomNodePrivate::ParsedChild(), currentNode, *name.qualified);
    else if (namespaces)
        element = document->createElementNS(
            *name.namespaceUri, *name.qualified,
            VelDomNodePrivate::SplitName{recordPrefix(*name.qualified, *name.namespaceUri, *name.prefix, *name.local),
                                         *name.local},
            currentNode);
    else
        element = document->createParsedElement(*name.qualified, currentNode);
    if (!stampAndAdopt(element))
        return false;
    *taken = count == 0 || addAttributes(element, attributes, count, namespaces, keysDistinct, namesUnique);
    currentNode = element;
    return true;
}

VelDomTreeBuilder::NameCheck VelDomTreeBuilder::checkAgain(const VelString &qualified, bool namespaces)
{
    CheckedName &slot = checkSlot(qualified);
    VelString checked;
    slot.name = &qualified;
    // Refused or changed: the factory says which, each time.
    slot.check = velDomValidatedName(qualified, namespaces, checked) && checked.isSharedWith(qualified)
                     ? NameCheck::Unchanged
                     : NameCheck::Other;
    return slot.check;
}

bool VelDomTreeBuilder::addCharacters(const VelString &text, bool isCData)
{
    if (currentNode == document || !currentNode)
        return false;
    return stampAndAdopt(document->createParsedText(text, isCData, currentNode));
}

VelDomNodePrivate *VelDomTreeBuilder::addScannedTextOutOfLine(TextRoom &room)
{
    if (currentNode == document || !currentNode)
        return nullptr;
    VelDomNodePrivate *node;
    if (room.text.isEmpty())
        node = document->createParsedText(room.text, false, currentNode); // the check makes it null
    else
        node = ::new (room.take())
            VelDomTextPrivate(VelDomNodePrivate::ParsedChild(), currentNode, std::move(room.text), textName);
    return stampAndAdopt(node) ? node : nullptr;
}

bool VelDomTreeBuilder::addProcessingInstruction(const VelString &target, const VelString &data)
{
    return currentNode && stampAndAdopt(document->createParsedInstruction(target, data, currentNode));
}

bool VelDomTreeBuilder::addComment(const VelString &text)
{
    return currentNode && stampAndAdopt(document->createParsedComment(text, currentNode));
}

bool VelDomTreeBuilder::addEntityReference(const VelString &name)
{
    VelDomNodePrivate *node = document->createEntityReference(name);
    return node && stampAndAppend(node);
}

bool VelDomTreeBuilder::recordError(const VelString &message)
{
    outcome.message = message;
    outcome.line = tokenizer ? tokenizer->lineNumber() : 0;
    outcome.column = tokenizer ? tokenizer->columnNumber() : 0;
    return false;
}
