#include "veldomtreebuilder_p.h"

#include "../collections/veldomnamednodemap_p.h"
#include "../document/veldomdocument_p.h"
#include "../kinds/veldomcharacterdata_p.h"
#include "../kinds/veldomdocumenttype_p.h"
#include "../kinds/veldomelement_p.h"
#include "../kinds/veldomentityreference_p.h"
#include "../kinds/veldomprocessinginstruction_p.h"

#include "core/velxmlstreamreader_p.h"

#include <algorithm>
#include <cstring>

namespace {

// A record handed over with count zero that could not be placed in the tree.
void discard(VelDomNodePrivate *node) noexcept
{
    VelDomNodePrivate::destroyIfUnreferenced(node);
}

// Whether no two of the n items have equal keys.
template <typename T, typename Key> bool distinctNames(const T *items, std::size_t n, Key key)
{
    for (std::size_t i = 1; i < n; ++i) {
        const VelString &a = key(items[i]);
        for (std::size_t j = 0; j < i; ++j) {
            const VelString &b = key(items[j]);
            if (a.size() == b.size() && (a.isSharedWith(b) || a == b))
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
    : document(document), currentNode(document), tokenizer(tokenizer), options(options)
{
}

VelDomTreeBuilder::~VelDomTreeBuilder() = default;

bool VelDomTreeBuilder::stampAndAppend(VelDomNodePrivate *node)
{
    if (tokenizer) {
        if (deferring)
            return appendDeferred(node);
        node->setSourcePosition(static_cast<int>(tokenizer->lineNumber()),
                                static_cast<int>(tokenizer->columnNumber()));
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

bool VelDomTreeBuilder::appendDeferred(VelDomNodePrivate *node)
{
    std::int64_t end = 0;
    const bool later = VelXmlStreamReaderAccess::deferredTokenEnd(*tokenizer, end);
    if (!later)
        node->setSourcePosition(static_cast<int>(tokenizer->lineNumber()),
                                static_cast<int>(tokenizer->columnNumber()));
    if (!currentNode || !currentNode->adoptFreshChild(node, document)) {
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

void VelDomTreeBuilder::beginDocumentType(const VelString &name, const VelString &publicId,
                                          const VelString &systemId)
{
    VelDomDocumentTypePrivate *doctype = document->doctype;
    if (!doctype)
        return;
    doctype->name = name;
    doctype->publicId = publicId;
    doctype->systemId = systemId;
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
        doctype->internalSubset = dtdText.mid(open + 1, close - open - 1);
}

void VelDomTreeBuilder::declareExternalEntity(const VelString &name, const VelString &publicId,
                                              const VelString &systemId, const VelString &notationName)
{
    VelDomDocumentTypePrivate *doctype = document->doctype;
    if (!doctype)
        return;
    auto *entity = new VelDomEntityPrivate(document, nullptr, name, publicId, systemId, notationName);
    VelDomNodePrivate::handOver(entity);
    if (!doctype->appendChild(entity))
        discard(entity);
}

void VelDomTreeBuilder::declareNotation(const VelString &name, const VelString &publicId,
                                        const VelString &systemId)
{
    VelDomDocumentTypePrivate *doctype = document->doctype;
    if (!doctype)
        return;
    auto *notation = new VelDomNotationPrivate(document, nullptr, name, publicId, systemId);
    VelDomNodePrivate::handOver(notation);
    if (!doctype->appendChild(notation))
        discard(notation);
}

bool VelDomTreeBuilder::openElement(const VelString &namespaceUri, const VelString &qualifiedName,
                                    const VelXmlStreamAttributes &attributes)
{
    const bool namespaces = options.testFlag(ParseOption::ProcessNamespaces);
    VelDomElementPrivate *element;
    if (namespaces) {
        // The tokenizer has split the name of its current start tag; the split is checked.
        const bool current = tokenizer && tokenizer->tokenType() == VelXmlStreamReader::StartElement;
        element = document->createElementNS(namespaceUri, qualifiedName,
                                            splitParsedName(qualifiedName, current ? tokenizer->prefix() : VelString(),
                                                            current ? tokenizer->name() : VelString(),
                                                            !namespaceUri.isNull()));
    } else {
        element = document->createParsedElement(qualifiedName);
    }
    if (!element)
        return false;

    if (!stampAndAppend(element))
        return false;
    if (!attributes.empty())
        addAttributes(element, attributes, namespaces);
    currentNode = element;
    return true;
}

void VelDomTreeBuilder::addAttributes(VelDomElementPrivate *element, const VelXmlStreamAttributes &attributes,
                                      bool namespaces)
{
    const std::size_t n = attributes.size();
    // A start tag has a few attributes: when the names the map keys them by are distinct, none
    // of them can find an earlier one, and the lookups of setAttribute(NS) are skipped.
    constexpr std::size_t directLimit = 16;
    if (n <= directLimit) {
        if (!namespaces) {
            if (distinctNames(attributes.data(), n,
                              [](const VelXmlStreamAttribute &a) -> const VelString & { return a.qualifiedName(); })) {
                element->attributeMapForParsed(n, false);
                for (const VelXmlStreamAttribute &attribute : attributes)
                    element->addNewAttribute(attribute.qualifiedName(), attribute.value());
                return;
            }
        } else {
            VelDomNodePrivate::SplitName splits[directLimit];
            for (std::size_t i = 0; i < n; ++i)
                splits[i] =
                    splitParsedName(attributes[i].qualifiedName(), attributes[i].prefix(), attributes[i].name(), true);
            if (distinctNames(splits, n,
                              [](const VelDomNodePrivate::SplitName &s) -> const VelString & { return s.localName; })) {
                element->attributeMapForParsed(n, true);
                for (std::size_t i = 0; i < n; ++i)
                    element->addNewAttributeNS(attributes[i].namespaceUri(), attributes[i].qualifiedName(),
                                               std::move(splits[i]), attributes[i].value());
                return;
            }
        }
    }
    element->attributeMap()->reserveGroups(n);
    if (namespaces) {
        for (const VelXmlStreamAttribute &attribute : attributes)
            element->setAttributeNS(attribute.namespaceUri(), attribute.qualifiedName(), attribute.value());
    } else {
        for (const VelXmlStreamAttribute &attribute : attributes)
            element->setAttribute(attribute.qualifiedName(), attribute.value());
    }
}

bool VelDomTreeBuilder::closeElement()
{
    if (!currentNode || currentNode == document)
        return false;
    currentNode = currentNode->parent();
    return true;
}

bool VelDomTreeBuilder::addCharacters(const VelString &text, bool isCData)
{
    if (currentNode == document)
        return false;
    VelDomNodePrivate *node = isCData ? static_cast<VelDomNodePrivate *>(document->createCDATASection(text))
                                      : static_cast<VelDomNodePrivate *>(document->createTextNode(text));
    return node && stampAndAppend(node);
}

bool VelDomTreeBuilder::addProcessingInstruction(const VelString &target, const VelString &data)
{
    VelDomNodePrivate *node = document->createProcessingInstruction(target, data);
    return node && stampAndAppend(node);
}

bool VelDomTreeBuilder::addComment(const VelString &text)
{
    VelDomNodePrivate *node = document->createComment(text);
    return node && stampAndAppend(node);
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
