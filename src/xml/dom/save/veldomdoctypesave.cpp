// Document type declarations, with the notation and entity declarations regenerated from the
// two maps, or the internal subset as parsed where the document needs more of it than that.
#include "../collections/veldomnamednodemap_p.h"
#include "../kinds/veldomdocumenttype_p.h"
#include "veldomsave_p.h"

namespace {

// Quotation marks and percent signs cannot stand in a quoted entity value, and a character
// reference would be expanded on reading, so those three become references; an entity
// reference stays a reference.
void putEntityValue(VelDomWriter &writer, std::u16string_view value)
{
    // Unchanged characters are copied in runs, and runStart marks the first one not yet written.
    // For 5%&#60; the run "5" goes out, then &#37; for the percent sign, then &#38; for the
    // ampersand, and the rest "#60;" follows as the last run.
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char16_t *replacement = nullptr; // five code units
        switch (value[i]) {
        case u'"':
            replacement = u"&#34;";
            break;
        case u'%':
            replacement = u"&#37;";
            break;
        case u'&':
            // Only an ampersand that starts a character reference is replaced. One before a name,
            // or at the very end of the value, stays in the run; the size test keeps the
            // look-ahead inside the view.
            if (i + 1 < value.size() && value[i + 1] == u'#')
                replacement = u"&#38;";
            break;
        default:
            break;
        }
        if (replacement == nullptr)
            continue;
        writer.put(value.substr(runStart, i - runStart));
        // The fixed length holds because each replacement is exactly five code units; one of
        // another length would need its own count here.
        writer.put(std::u16string_view(replacement, 5));
        runStart = i + 1;
    }
    // With nothing replaced this is the whole value; when the last character was replaced it is an
    // empty view, since substr accepts a start equal to the size.
    writer.put(value.substr(runStart));
}

} // namespace

// True as soon as one entity reference in the tree is neither in the entity map nor predefined.
// The node must be a document type record, as the cast is not checked.
bool velDomNeedsInternalSubset(const VelDomNodePrivate *document, const VelDomNodePrivate *node)
{
    const auto *doctype = static_cast<const VelDomDocumentTypePrivate *>(node);
    // Only a parameter entity reference in the subset lets a document use entities that it does
    // not declare (the rest of the subset may have declared them); without one, every reference
    // is declared or the parse failed.
    if (doctype->internalSubset.isEmpty() || !doctype->internalSubset.contains(u'%'))
        return false;
    // XML defines these five itself, so a reference to one needs no declaration.
    static const char16_t *const predefined[] = {u"lt", u"gt", u"amp", u"apos", u"quot"};
    const VelDomNamedNodeMapPrivate *entities = doctype->entities;
    // Depth-first through the document, without recursion.
    const VelDomNodePrivate *n = document->firstChild;
    while (n != nullptr) {
        // The children of a reference are not visited: this branch goes straight on to the step
        // that looks for the next sibling.
        if (n->nodeType() == VelDomNode::ENTITY_REFERENCE_NODE) {
            bool declared = entities != nullptr && entities->contains(n->name);
            for (const char16_t *name : predefined)
                declared = declared || n->name == VelString(name);
            if (!declared)
                return true;
        } else if (n->firstChild != nullptr) {
            n = n->firstChild;
            // Skips the climb below, so that the child itself is examined next.
            continue;
        }
        // Climbs to the nearest node with a next sibling. After the last node of the tree this
        // arrives at the document, which ends the walk before it can leave the tree.
        while (n != nullptr && n != document && n->nextSibling == nullptr)
            n = n->parent();
        if (n == nullptr || n == document)
            break;
        n = n->nextSibling;
    }
    return false;
}

void velDomWriteDocumentType(VelDomWriter &writer, const VelDomNodePrivate *node, int indent, bool keepInternalSubset)
{
    const auto *doctype = static_cast<const VelDomDocumentTypePrivate *>(node);
    const VelString &name = doctype->name;
    const VelString &publicId = doctype->publicId;
    const VelString &systemId = doctype->systemId;
    const VelDomNamedNodeMapPrivate *entities = doctype->entities;
    const VelDomNamedNodeMapPrivate *notations = doctype->notations;
    // Without a name nothing is written, not even the line end.
    if (name.isEmpty())
        return;
    // The chain stops at the first text that fails its check, so later ones are not checked. The
    // results steer nothing else: the writing below is reached either way.
    if (writer.checkEncodable(name.view(), u"the document type's name") &&
        writer.checkEncodable(publicId.view(), u"the document type's public identifier") &&
        writer.checkEncodable(systemId.view(), u"the document type's system identifier") && keepInternalSubset)
        writer.checkEncodable(doctype->internalSubset.view(), u"the internal subset");
    writer.put(u"<!DOCTYPE ");
    writer.put(name);
    // Null means absent, which differs from empty: an identifier that is empty but not null still
    // gets its keyword and quotes.
    if (!publicId.isNull()) {
        writer.put(u" PUBLIC ");
        writer.putQuoted(publicId);
        if (!systemId.isNull()) {
            writer.put(u' ');
            writer.putQuoted(systemId);
        }
    } else if (!systemId.isNull()) {
        writer.put(u" SYSTEM ");
        writer.putQuoted(systemId);
    }
    const bool hasEntities = entities != nullptr && entities->length() > 0;
    const bool hasNotations = notations != nullptr && notations->length() > 0;
    // The subset as parsed takes the place of the declarations from the maps; writing both would
    // repeat declarations.
    if (keepInternalSubset) {
        writer.put(u" [");
        writer.put(doctype->internalSubset);
        writer.put(u']');
    } else if (hasEntities || hasNotations) {
        writer.put(u" [");
        writer.lineEnd();
        // Notations go first, so one that an entity names after NDATA is declared above it.
        if (hasNotations) {
            notations->forEach(
                [&](const VelDomNodePrivate *notation) { velDomWriteNode(writer, notation, 0, indent); });
        }
        if (hasEntities) {
            entities->forEach([&](const VelDomNodePrivate *entity) { velDomWriteNode(writer, entity, 0, indent); });
        }
        writer.put(u']');
    }
    writer.put(u'>');
    writer.lineEnd();
}

void VelDomDocumentTypePrivate::save(VelTextStream &stream, int, int indent) const
{
    VelDomWriter writer(stream);
    velDomWriteDocumentType(writer, this, indent);
}

void velDomWriteNotation(VelDomWriter &writer, const VelDomNodePrivate *node)
{
    const auto *notation = static_cast<const VelDomNotationPrivate *>(node);
    const VelString &publicId = notation->publicId;
    const VelString &systemId = notation->systemId;
    writer.put(u"<!NOTATION ");
    writer.put(notation->name);
    writer.put(u' ');
    if (!publicId.isNull()) {
        writer.put(u"PUBLIC ");
        writer.putQuoted(publicId);
        // A notation may have a public identifier alone, so the system one follows only when it is
        // present.
        if (!systemId.isNull()) {
            writer.put(u' ');
            writer.putQuoted(systemId);
        }
    } else {
        writer.put(u"SYSTEM ");
        writer.putQuoted(systemId);
    }
    writer.put(u'>');
    writer.lineEnd();
}

void VelDomNotationPrivate::save(VelTextStream &stream, int, int) const
{
    VelDomWriter writer(stream);
    velDomWriteNotation(writer, this);
}

void velDomWriteEntity(VelDomWriter &writer, const VelDomNodePrivate *node)
{
    const auto *entity = static_cast<const VelDomEntityPrivate *>(node);
    const VelString &name = entity->name;
    const VelString &publicId = entity->publicId;
    const VelString &systemId = entity->systemId;
    const VelString &notationName = entity->notationName;
    if (writer.checkEncodable(name.view(), u"an entity declaration"))
        writer.checkEncodable(entity->value.view(), u"an entity declaration");
    writer.put(u"<!ENTITY ");
    // A parameter entity is stored under its name with a leading "%".
    if (name.startsWith(u'%')) {
        // The stored "%" is split from the name by a space: "%pe" is written as "% pe".
        writer.put(u"% ");
        writer.put(name.view().substr(1));
    } else {
        writer.put(name);
    }
    writer.put(u' ');
    // Either identifier makes the entity external, and its value is then not written. An entity
    // with neither is internal and gets its quoted value.
    if (!systemId.isNull() || !publicId.isNull()) {
        if (!publicId.isNull()) {
            writer.put(u"PUBLIC ");
            writer.putQuoted(publicId);
            writer.put(u' ');
            writer.putQuoted(systemId);
        } else {
            writer.put(u"SYSTEM ");
            writer.putQuoted(systemId);
        }
        // Only an external entity can name a notation, so this stands inside the branch; a null
        // name leaves it a parsed entity.
        if (!notationName.isNull()) {
            writer.put(u" NDATA ");
            writer.put(notationName);
        }
        writer.put(u'>');
    } else {
        writer.put(u'"');
        // The value stands between double quotes, so a quotation mark in it must leave here as a
        // reference or it would end the literal.
        putEntityValue(writer, entity->value.view());
        writer.put(u"\">");
    }
    writer.lineEnd();
}

void VelDomEntityPrivate::save(VelTextStream &stream, int, int) const
{
    VelDomWriter writer(stream);
    velDomWriteEntity(writer, this);
}
