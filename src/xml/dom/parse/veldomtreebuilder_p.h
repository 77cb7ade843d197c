// VelDomTreeBuilder: turns the parser's events into nodes of one document.
#pragma once

#include "../core/veldomnode_p.h"
#include "../core/veldomslab_p.h"
#include "../kinds/veldomcharacterdata_p.h"

#include <velcore/velxmlstreamreader.h>
#include <veldom/veldomdocument.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class VelDomDocumentPrivate;
class VelDomNodePrivate;
class VelDomElementPrivate;

class VelDomTreeBuilder {
public:
    using ParseOptions = VelDomDocument::ParseOptions;
    using ParseOption = VelDomDocument::ParseOption;
    using ParseOutcome = VelDomDocument::ParseOutcome;

    VelDomTreeBuilder(VelDomDocumentPrivate *document, VelXmlStreamReader *tokenizer, ParseOptions options);
    ~VelDomTreeBuilder();
    VelDomTreeBuilder(const VelDomTreeBuilder &) = delete;
    VelDomTreeBuilder &operator=(const VelDomTreeBuilder &) = delete;

    // Document type: fill the document's own record; none of these can fail.
    void beginDocumentType(const VelString &name, const VelString &publicId, const VelString &systemId);
    void readInternalSubset(const VelString &dtdText);
    void declareExternalEntity(const VelString &name, const VelString &publicId, const VelString &systemId,
                               const VelString &notationName);
    void declareNotation(const VelString &name, const VelString &publicId, const VelString &systemId);

    // A name of a start tag, its strings held by the caller. With namespaces, prefix and local
    // are the qualified name split at its first colon (the prefix empty and the local name the
    // qualified name when it has none); without, only the qualified name is read.
    struct Name {
        const VelString *qualified;
        const VelString *namespaceUri; // null when the name is in no namespace
        const VelString *prefix;
        const VelString *local;
    };

    // Content: false when the event is refused (nothing is appended then).
    bool openElement(const VelString &namespaceUri, const VelString &qualifiedName,
                     const VelXmlStreamAttributes &attributes);
    // The same for a driver that has split the names already: attribute i has the name names[i]
    // and the value values[i], which is taken (every one of them is left null, also on failure).
    // KeysDistinct: the driver has made sure that no two of the attributes have the same name
    // (without namespaces) or local name (with them).
    // `hints`, what the driver knows: KeysDistinct, NameKept (elementNameKept() said so of
    // name.qualified in this parse).
    enum Hint : unsigned { KeysDistinct = 1, NameKept = 2 };
    bool openElement(const Name &name, const Name *names, VelString *values, std::size_t count, unsigned hints = 0);
    // Whether the factories' check of an element name gives it back unchanged, as it does for
    // every name the scanner has checked (the invalid-data policy decides): then the record is made
    // without the check. A driver asks once for each distinct name and says so to openElement.
    bool elementNameKept(const VelString &qualified)
    {
        return checkAgain(qualified, options.testFlag(ParseOption::ProcessNamespaces)) == NameCheck::Unchanged;
    }
    // The driver hands openElement no two name strings with the same text (it shares them), so
    // names are told apart by identity alone.
    void setNamesUnique() { namesUnique = true; }
    // Inline: every end tag of a parse.
    bool closeElement()
    {
        if (!currentNode || currentNode == top)
            return false;
        currentNode = currentNode->parent();
        return true;
    }
    bool addCharacters(const VelString &text, bool isCData);
    // Scanned text decoded, with storage for its record: in a slab the record then lies before
    // its string, so a tear-down reads forward through memory. The storage is given back unless
    // addScannedText makes the record in it.
    class TextRoom {
    public:
        explicit TextRoom(std::string_view utf8)
            : text(VelDomSlab::fromWellFormedUtf8After(sizeof(VelDomTextPrivate), utf8, at))
        {
        }
        ~TextRoom()
        {
            if (at)
                VelDomSlab::deallocate(at, sizeof(VelDomTextPrivate));
        }
        TextRoom(const TextRoom &) = delete;
        TextRoom &operator=(const TextRoom &) = delete;
        void *take() noexcept
        {
            void *p = at;
            at = nullptr;
            return p;
        }

    private:
        void *at; // (no initializer: the string's decode sets it)

    public:
        VelString text;
    };
    // Character data (no CDATA section) that the native scanner has checked; its text is moved
    // out of `room`, and the record made in it. The record made, or null when refused. Inline for
    // the scanner's common case (under an element, no tokenizer, not empty): one call less for
    // every text of a parse.
    VelDomNodePrivate *addScannedText(TextRoom &room)
    {
        if (tokenizer || currentNode == top || !currentNode || room.text.isEmpty())
            return addScannedTextOutOfLine(room);
        // Every character checked by the scanner and none empty: no policy's check could change
        // it. (The record's own operator delete gives the room back, wherever it came from.)
        auto *node = ::new (room.take())
            VelDomTextPrivate(VelDomNodePrivate::ParsedChild(), currentNode, std::move(room.text), textName);
        currentNode->adoptConstructedChild(node);
        return node;
    }
    bool addProcessingInstruction(const VelString &target, const VelString &data);
    bool addComment(const VelString &text);
    bool addEntityReference(const VelString &name);

    // Keeps the message with the tokenizer's position; always false, so callers can return it.
    bool recordError(const VelString &message);

    // For a tokenizer that hands its tokens to a sink: nodes whose position the tokenizer has not
    // worked out yet are stamped by stampDeferredPositions(), all in one pass over the input.
    void deferPositions() { deferring = true; }
    void stampDeferredPositions() noexcept;

    // For a driver whose tree the document may give back whole (VelDomSlab::Arena): heap
    // strings the records hold are registered as they are made, and keepArena, once the parse
    // succeeded, hands the arena to the document when the builder is gone.
    void collectHeapStrings() noexcept { slabScope.collectHeapStrings(); }
    void keepArena() noexcept;

    ParseOptions parseOptions() const { return options; }
    VelDomNodePrivate *current() const { return currentNode; }

    ParseOutcome outcome;

private:
    VelDomNodePrivate *addScannedTextOutOfLine(TextRoom &room);
    bool stampAndAppend(VelDomNodePrivate *node);
    // For a record made as a child of currentNode (not null) by the builder factories; false for
    // none (refused).
    bool stampAndAdopt(VelDomNodePrivate *node);
    // Both openElement forms, over the attributes as the driver gives them; *taken: every value
    // was taken (moved from).
    template <typename Attributes>
    bool openElementWith(const Name &name, Attributes &attributes, std::size_t count, bool keysDistinct, bool nameKept,
                         bool *taken);
    // stampAndAppend() or stampAndAdopt() for a node whose position may be left for later.
    [[gnu::noinline]] bool appendDeferred(VelDomNodePrivate *node, bool constructedAsChild);

    // The records of the parse come from slabs: a few allocations for the whole tree.
    VelDomSlab::Scope slabScope;
    VelDomDocumentPrivate *document; // not counted: the caller keeps it alive
    VelDomNodePrivate *top;          // the document's record as a node
    VelDomNodePrivate *currentNode;  // not counted: owned by its parent
    VelXmlStreamReader *tokenizer;   // not owned
    const VelString &textName;       // what every text record is named
    // The tokenizer's attribute names as split, reused from tag to tag.
    std::vector<VelDomNodePrivate::SplitName> splits;
    // With unique names: what the factory's check made of the element names seen, by the address
    // of the driver's string (which lives as long as the parse). Direct-mapped; a miss checks again.
    enum class NameCheck : std::uint8_t { Unknown, Unchanged, Other };
    struct CheckedName {
        const VelString *name = nullptr;
        NameCheck check = NameCheck::Unknown;
    };
    CheckedName &checkSlot(const VelString &qualified) noexcept
    {
        const auto at = reinterpret_cast<std::uintptr_t>(&qualified);
        return checkedNames[((at >> 3) * 0x9E3779B97F4A7C15ULL) >> 59];
    }
    NameCheck checkOf(const VelString &qualified, bool namespaces)
    {
        const CheckedName &slot = checkSlot(qualified);
        return slot.name == &qualified ? slot.check : checkAgain(qualified, namespaces);
    }
    NameCheck checkAgain(const VelString &qualified, bool namespaces);
    CheckedName checkedNames[32];
    ParseOptions options;
    bool namesUnique = false;
    bool deferring = false;
    struct Deferred {
        VelDomNodePrivate *node; // in the tree: the builder never takes a node out
        std::int64_t end;
    };
    std::vector<Deferred> deferred; // in document order
    static constexpr std::size_t deferredLimit = 65536;
};
