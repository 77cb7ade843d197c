#include "veldomscanparse_p.h"

#include "../core/veldomnode_p.h"
#include "../core/veldomslab_p.h"
#include "../document/veldomdocument_p.h"
#include "veldomtreebuilder_p.h"

#include "core/velxmlscanner_p.h"
#include "core/velxmlstreamreader_p.h"

#include <velcore/velhash.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

using ParseOption = VelDomDocument::ParseOption;

// Absent stays null; present (even empty) is a string.
VelString toString(VelXmlScan::Span s)
{
    if (!s.present())
        return VelString();
    if (s.size == 0)
        return VelString::empty();
    return VelDomSlab::fromUtf8(s.view());
}

// Text, comments, instruction data and attribute values: the scanner has checked every byte of
// them (and built its replacements from checked characters), so they decode without a check.
VelString fromScannedText(VelXmlScan::Span s)
{
    return VelDomSlab::fromWellFormedUtf8(s.view());
}

bool allXmlWhitespace(VelXmlScan::Span s)
{
    for (std::size_t i = 0; i < s.size; ++i) {
        const char c = s.data[i];
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    }
    return true;
}

// The first and last eight bytes of n at p (four each, or the first, middle and last byte, when
// shorter): with the length, every byte of up to 16, for the caches below.
struct EndWords {
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
};

inline EndWords endWords(const char *p, std::size_t n) noexcept
{
    EndWords w;
    if (n >= 8) {
        std::memcpy(&w.head, p, 8);
        std::memcpy(&w.tail, p + n - 8, 8);
    } else if (n >= 4) {
        std::uint32_t x;
        std::uint32_t y;
        std::memcpy(&x, p, 4);
        std::memcpy(&y, p + n - 4, 4);
        w.head = x;
        w.tail = y;
    } else if (n > 0) {
        w.head = std::uint64_t(static_cast<unsigned char>(p[0])) |
                 std::uint64_t(static_cast<unsigned char>(p[n / 2])) << 8 |
                 std::uint64_t(static_cast<unsigned char>(p[n - 1])) << 16;
    }
    return w;
}

// Names repeat: each distinct one becomes a string once, shared by every node that carries it,
// as the tokenizer shares its names; with namespaces its prefix and local name are the table's
// strings for those names, so that no two of the strings handed out have the same text. A
// repeated name costs a look at its length and ends in a direct-mapped cache; behind it, a
// table hashed with the process's random key holds every name, so names chosen to collide in
// the cache only cost misses.
class NameTable {
public:
    struct Entry {
        std::string bytes;
        std::uint64_t hash = 0; // keyed
        std::uint64_t head = 0; // the ends of the name, as ends() reads them
        std::uint64_t tail = 0;
        VelString qualified;
        // Split at the first colon (the prefix empty when there is none), made when first asked.
        bool splitDone = false;
        VelString prefix;
        VelString local;
        const Entry *localEntry = nullptr; // the entry of the local name
        // The last pass that counted this name or local name among a tag's keys (ScanSink::tag).
        mutable std::uint64_t seenInTag = 0;
        // For an element name: what its last start tag had (see ScanSink::TagMemo).
        mutable void *memo = nullptr;
    };

    // Whether s is the entry's name, compared in words: the check that a remembered entry is
    // still the right one.
    static bool holds(const Entry &e, VelXmlScan::Span s) noexcept
    {
        const std::size_t n = s.size;
        if (e.bytes.size() != n || !s.present())
            return false;
        const char *p = e.bytes.data();
        const char *q = s.data;
        if (n >= 8) {
            for (std::size_t i = 0; i + 8 < n; i += 8) {
                if (word(p + i) != word(q + i))
                    return false;
            }
            return word(p + n - 8) == word(q + n - 8);
        }
        if (n >= 4)
            return half(p) == half(q) && half(p + n - 4) == half(q + n - 4);
        for (std::size_t i = 0; i < n; ++i) {
            if (p[i] != q[i])
                return false;
        }
        return true;
    }

    // Null for an absent name.
    [[gnu::always_inline]] const Entry *get(VelXmlScan::Span s)
    {
        if (!s.present())
            return nullptr;
        const Ends k = ends(s.data, s.size);
        Entry *&cached = cache[slotOf(k, s.size)];
        // The ends cover names of up to 16 bytes, one more word those of up to 24 (URIs often);
        // only longer ones compare the rest of their middle.
        if (cached && cached->head == k.head && cached->tail == k.tail && cached->bytes.size() == s.size &&
            (s.size <= 16 || (word(cached->bytes.data() + 8) == word(s.data + 8) &&
                              (s.size <= 24 || std::memcmp(cached->bytes.data() + 16, s.data + 16, s.size - 24) == 0))))
            return cached;
        cached = find(s, k);
        return cached;
    }

    // The name itself, null for an absent one.
    const VelString &string(VelXmlScan::Span s)
    {
        const Entry *e = get(s);
        return e ? e->qualified : absent;
    }

    // The entry with its prefix and local name.
    const Entry &split(const Entry &entry)
    {
        if (entry.splitDone)
            return entry;
        Entry &e = const_cast<Entry &>(entry);
        const std::size_t colon = e.bytes.find(':');
        if (colon == std::string::npos) {
            e.prefix = VelString::empty();
            e.local = e.qualified;
            e.localEntry = &e;
        } else {
            // Looked up as plain names: a name with many colons is split once, not again and again.
            const char *p = e.bytes.data();
            e.prefix = get({p, colon})->qualified;
            e.localEntry = get({p + colon + 1, e.bytes.size() - colon - 1});
            e.local = e.localEntry->qualified;
        }
        e.splitDone = true;
        return e;
    }

private:
    static constexpr int cacheBits = 9;

    struct Ends {
        std::uint64_t head;
        std::uint64_t tail;
    };

    static std::uint64_t word(const char *p) noexcept
    {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        return w;
    }

    static std::uint32_t half(const char *p) noexcept
    {
        std::uint32_t w;
        std::memcpy(&w, p, 4);
        return w;
    }

    // With the length, all of a name of up to 16 bytes.
    static Ends ends(const char *p, std::size_t n) noexcept
    {
        const EndWords w = endWords(p, n);
        return {w.head, w.tail};
    }

    static std::size_t slotOf(Ends k, std::size_t n) noexcept
    {
        const std::uint64_t h = (k.head ^ ((k.tail << 29) | (k.tail >> 35)) ^ n) * 0x9E3779B97F4A7C15ULL;
        return std::size_t(h >> (64 - cacheBits));
    }

    [[gnu::noinline]] Entry *find(VelXmlScan::Span s, Ends k)
    {
        const std::uint64_t h = VelXmlReaderInternal::nameHash(s.data, s.size, VelHashSeed::globalSeed());
        if (slots.empty())
            slots.assign(64, nullptr);
        const std::size_t mask = slots.size() - 1;
        std::size_t i = std::size_t(h) & mask;
        for (; slots[i]; i = (i + 1) & mask) {
            Entry *e = slots[i];
            if (e->hash == h && e->bytes.size() == s.size && std::memcmp(e->bytes.data(), s.data, s.size) == 0)
                return e;
        }
        Entry &e = entries.emplace_back();
        e.bytes.assign(s.data, s.size);
        e.hash = h;
        e.head = k.head;
        e.tail = k.tail;
        e.qualified = s.size == 0 ? VelString::empty() : VelString::fromUtf8(s.view());
        // Held by records of the arena: its tree gives their references back when it goes whole.
        VelDomSlab::registerHeapString(e.qualified);
        slots[i] = &e;
        if (++used * 2 > slots.size())
            grow();
        return &e;
    }

    void grow()
    {
        std::vector<Entry *> old(slots.size() * 2, nullptr);
        old.swap(slots);
        const std::size_t mask = slots.size() - 1;
        for (Entry *e : old) {
            if (!e)
                continue;
            std::size_t i = std::size_t(e->hash) & mask;
            while (slots[i])
                i = (i + 1) & mask;
            slots[i] = e;
        }
    }

    Entry *cache[std::size_t(1) << cacheBits] = {};
    std::vector<Entry *> slots; // open addressing, linear probing, at most half full
    std::size_t used = 0;
    std::deque<Entry> entries; // stable addresses
    VelString absent;
};

// Short attribute values repeat (flags, kinds, small numbers): a small direct-mapped cache hands
// back the string made last time, as the tokenizer's does. Colliding values only cost a miss. A
// value of up to 24 bytes is all in three words read from its ends and middle (overlapping for
// shorter ones), so the words with the length are both the key and what a slot compares.
class ValueCache {
public:
    ValueCache() = default;
    ValueCache(const ValueCache &) = delete;
    ValueCache &operator=(const ValueCache &) = delete;
    // Before the slots let go, and before the parse's scope ends (the sink's builder outlives
    // its cache).
    ~ValueCache() { VelLentString::settleOwed(owedTo, owed); }

    // `missed`: the value was not the one its slot held.
    VelString get(VelXmlScan::Span s, bool &missed)
    {
        missed = true;
        if (s.size == 0 || s.size > 24)
            return fromScannedText(s);
        const Key k = keyOf(s.data, s.size);
        // A dense odd multiplier carries every bit of the words into the top byte.
        const std::uint64_t h =
            (k.head ^ ((k.tail << 29) | (k.tail >> 35)) ^ (k.middle * 0xBF58476D1CE4E5B9ULL) ^ s.size) *
            0x9E3779B97F4A7C15ULL;
        Slot &slot = slots[std::size_t(h >> 56)];
        if (!(slot.length == s.size && slot.key.head == k.head && slot.key.tail == k.tail &&
              slot.key.middle == k.middle)) {
            VelString fresh = fromScannedText(s);
            slot.value.swap(fresh); // inline, where a move assignment is a call into the core
            slot.length = s.size;
            slot.key = k;
            return VelLentString::copyOwing(slot.value, owedTo, owed);
        }
        missed = false;
        return VelLentString::copyOwing(slot.value, owedTo, owed);
    }

private:
    struct Key {
        std::uint64_t head = 0, tail = 0, middle = 0;
    };
    // The shares the copies handed out took, added to their counter at the end (a tree being
    // parsed is this thread's alone).
    std::atomic<long long> *owedTo = nullptr;
    long long owed = 0;

    // The ends and, past 16, the eight bytes after the first: with the length, every byte of a
    // value of up to 24.
    static Key keyOf(const char *p, std::size_t n) noexcept
    {
        const EndWords w = endWords(p, n);
        Key k;
        k.head = w.head;
        k.tail = w.tail;
        if (n > 16)
            std::memcpy(&k.middle, p + 8, 8);
        return k;
    }

    struct Slot {
        std::size_t length = 0;
        Key key;
        VelString value;
    };
    std::vector<Slot> slots = std::vector<Slot>(256);
};

// The sink feeds the builder exactly the calls the tokenizer-driven parser makes for the same
// tokens. Anything it cannot turn into the same tree stops it: then the caller takes the Expat
// path over the same bytes, so errors (message, position, partial tree) are always that path's.
class ScanSink final : public VelXmlScan::Sink {
public:
    ScanSink(VelDomDocumentPrivate *document, VelDomDocument::ParseOptions options)
        : builder(document, nullptr, options), namespaces(options.testFlag(ParseOption::ProcessNamespaces)),
          keepSpacing(options.testFlag(ParseOption::KeepSpacingOnlyText))
    {
        builder.setNamesUnique();
        builder.collectHeapStrings();
    }

    bool stopped = false;
    static constexpr std::size_t batchSize = 1024;

    // The parse succeeded: its arena goes to the document.
    void keepArena() noexcept { builder.keepArena(); }

    void setInput(const char *data, std::size_t size)
    {
        input = data;
        inputSize = size;
        grow(batchSize);
    }

    // Stamps the waiting nodes; `body` is what the offsets count in.
    void stamp(const char *body, std::size_t size)
    {
        const std::size_t n = waiting;
        VelXmlScan::positionsOf(body + stamped, size - stamped, ends.get(), n, positions.get());
        // Positions count from the end of the last batch: those still on its line (ascending, so
        // the first ones) go on from its column, the others from its line alone.
        const VelXmlScan::Position at = stampedAt;
        const VelXmlScan::Position *p = positions.get();
        std::size_t i = 0;
        for (; i < n && p[i].line == 1; ++i)
            nodes[i]->setSourcePosition(static_cast<int>(at.line), static_cast<int>(p[i].column + at.column));
        for (; i < n; ++i)
            nodes[i]->setSourcePosition(static_cast<int>(p[i].line + at.line - 1), static_cast<int>(p[i].column));
        if (n) {
            stamped += ends[n - 1];
            const VelXmlScan::Position last = p[n - 1];
            stampedAt = last.line == 1 ? VelXmlScan::Position{at.line, last.column + at.column}
                                       : VelXmlScan::Position{last.line + at.line - 1, last.column};
        }
        waiting = 0;
    }

    void xmlDeclaration(VelXmlScan::Span version, VelXmlScan::Span encoding, int standalone, std::size_t end) override
    {
        guard([&] {
            if (version.size == 0)
                return true;
            VelString data(u"version='");
            data.append(toString(version)).append(u'\'');
            if (encoding.size != 0)
                data.append(u" encoding='").append(toString(encoding)).append(u'\'');
            if (standalone == 1)
                data.append(u" standalone='yes'");
            else if (standalone == 0)
                data.append(u" standalone='no'");
            VelDomSlab::registerHeapString(data); // held by a record of the arena
            return builder.addProcessingInstruction(VelDomSlab::fromUtf8("xml"), data) && placed(end);
        });
    }

    void doctype(VelXmlScan::Span name, VelXmlScan::Span publicId, VelXmlScan::Span systemId, VelXmlScan::Span text,
                 std::size_t) override
    {
        guard([&] {
            builder.beginDocumentType(toString(name), toString(publicId), toString(systemId));
            builder.readInternalSubset(toString(text));
            return true;
        });
    }

    void startElement(const VelXmlScan::Name &name, const VelXmlScan::Attribute *attributes, std::size_t count,
                      std::size_t end) override
    {
        guard([&] {
            const NameTable::Entry *element = elementEntry(name.qualified);
            TagMemo &memo = memoOf(element);
            if (!(memo.uri ? NameTable::holds(*memo.uri, name.uri) : !name.uri.present())) {
                memo.uri = names.get(name.uri);
                memo.named = false;
            }
            if (valueRoom < count) {
                attributeValues.resize(count);
                valueRoom = count;
            }
            // Tags with one name mostly have the same attributes in the same order: each name is
            // checked against the one its place had last time, and looked up only when it differs.
            bool changed = false;
            if (memo.room < count) {
                memo.attributes.resize(count);
                memo.names.resize(count);
                memo.room = count;
            }
            TagMemo::Attribute *remembered = memo.attributes.data();
            VelString *value = attributeValues.data();
            for (std::size_t i = 0; i < count; ++i) {
                const VelXmlScan::Name &a = attributes[i].name;
                TagMemo::Attribute &m = remembered[i];
                if (!(m.qualified && NameTable::holds(*m.qualified, a.qualified) &&
                      (m.uri ? NameTable::holds(*m.uri, a.uri) : !a.uri.present()))) {
                    remember(memo, i, a);
                    changed = true;
                }
                // The slot is null (the builder took what the last tag put there): made over it.
                ::new (value + i) VelString(valueOf(m, attributes[i].value));
            }
            // Only this tag's part of the memo is walked: a wide tag earlier costs the tags after
            // it nothing.
            if (changed || count > memo.checked) {
                memo.distinct = distinctKeys(memo, count);
                memo.checked = count;
            }
            if (!memo.named) {
                memo.name = nameOf(element, memo.uri);
                memo.named = true;
                if (memo.nameKept < 0)
                    memo.nameKept = builder.elementNameKept(*memo.name.qualified);
            }
            if (!builder.openElement(memo.name, memo.names.data(), attributeValues.data(), count,
                                     (count <= memo.distinct ? VelDomTreeBuilder::KeysDistinct : 0u) |
                                         (memo.nameKept == 1 ? VelDomTreeBuilder::NameKept : 0u)))
                return false;
            if (!inPlace && !decided) {
                // The names of a document read in place lie in the caller's bytes; those of a
                // decoded one in the scanner's buffer.
                decided = true;
                const char *at = name.qualified.data;
                inPlace = at >= input && at < input + inputSize;
            }
            return wait(builder.current(), end);
        });
    }

    void endElement(const VelXmlScan::Name &, std::size_t) override
    {
        guard([&] {
            --depth;
            return builder.closeElement();
        });
    }

    void text(VelXmlScan::Span text, bool cdata, std::size_t end) override
    {
        guard([&] {
            // Only space, tab, CR and LF are white space in XML: a no-break space is text.
            if (!cdata && !keepSpacing && allXmlWhitespace(text))
                return true;
            if (cdata)
                return builder.addCharacters(fromScannedText(text), true) && placed(end);
            VelDomTreeBuilder::TextRoom room(text.view()); // decoded as fromScannedText does
            VelDomNodePrivate *node = builder.addScannedText(room);
            return node && wait(node, end);
        });
    }

    void comment(VelXmlScan::Span text, std::size_t end) override
    {
        guard([&] { return builder.addComment(fromScannedText(text)) && placed(end); });
    }

    void processingInstruction(VelXmlScan::Span target, VelXmlScan::Span data, std::size_t end) override
    {
        guard([&] {
            return builder.addProcessingInstruction(names.string(target), fromScannedText(data)) && placed(end);
        });
    }

    void endDocument(std::size_t) override {}

    void error(const std::string &, bool, std::size_t) override { stopped = true; }

private:
    template <typename Step> void guard(Step &&step) noexcept
    {
        if (stopped)
            return;
        try {
            if (!step())
                stopped = true;
        } catch (const std::bad_alloc &) {
            stopped = true;
        }
    }

    // What the last start tag with an element name had: the entries of its namespace URI and of
    // its attributes' names and namespace URIs, in order, and those names as the builder takes
    // them. Names compared against these cost no lookup; only a name that differs is looked up
    // (and then remembered), so hostile names cost what the table costs.
    struct TagMemo {
        struct Attribute {
            const NameTable::Entry *qualified = nullptr;
            const NameTable::Entry *uri = nullptr;
            const NameTable::Entry *key = nullptr; // what the element's map keys it by
            // Values of this attribute the cache missed in this window, and those it had (at most
            // 255); or, while they skip it, those that did.
            std::uint8_t valueMisses = 0;
            std::uint8_t valueHits = 0;
            bool valueSkips = false;
        };
        const NameTable::Entry *uri = nullptr;
        // The element's name as the builder takes it, for `uri`; made again when that changes.
        VelDomTreeBuilder::Name name{};
        bool named = false;
        // What the builder's check makes of the name: -1 not asked yet, 1 kept as it is, 0 not.
        signed char nameKept = -1;
        std::size_t room = 0; // the size of `attributes` and `names`
        std::vector<Attribute> attributes;
        std::vector<VelDomTreeBuilder::Name> names; // one for each of `attributes`
        // How many of the first `checked` attributes have pairwise distinct keys (leading ones).
        std::size_t distinct = 0;
        std::size_t checked = 0;
    };

    TagMemo &memoOf(const NameTable::Entry *element)
    {
        if (!element)
            return unnamed;
        if (!element->memo)
            element->memo = &memos.emplace_back();
        return *static_cast<TagMemo *>(element->memo);
    }

    // The entry of an element name, tried first against the last element at the same depth:
    // siblings, and the same places in similar subtrees, mostly have the same name.
    const NameTable::Entry *elementEntry(VelXmlScan::Span qualified)
    {
        if (depth == lastAtDepth.size())
            lastAtDepth.push_back(nullptr);
        const NameTable::Entry *&last = lastAtDepth[depth++];
        if (!(last && NameTable::holds(*last, qualified)))
            last = names.get(qualified);
        return last;
    }

    // The value of an attribute: through the cache, unless the cache had hardly any of its last
    // values (an identifier, a time: each value its own), which then skip it for a while. A value
    // that skips it is made as it is on a miss, without taking a slot; one shared about as rarely
    // as those costs next to nothing in memory.
    VelString valueOf(TagMemo::Attribute &m, VelXmlScan::Span s)
    {
        constexpr std::uint8_t window = 64;   // misses before a verdict
        constexpr std::uint8_t fewHits = 4;   // fewer hits than this beside them: skip
        constexpr std::uint8_t skipped = 255; // values that skip before the next window
        if (m.valueSkips) {
            if (++m.valueMisses == skipped) {
                m.valueSkips = false;
                m.valueMisses = 0;
            }
            return fromScannedText(s);
        }
        bool missed;
        VelString v = values.get(s, missed);
        if (!missed) {
            if (m.valueHits != 255)
                ++m.valueHits;
        } else if (++m.valueMisses == window) {
            m.valueSkips = m.valueHits < fewHits;
            m.valueMisses = 0;
            m.valueHits = 0;
        }
        return v;
    }

    void remember(TagMemo &memo, std::size_t i, const VelXmlScan::Name &name)
    {
        TagMemo::Attribute &m = memo.attributes[i];
        m.valueMisses = 0;
        m.valueHits = 0;
        m.valueSkips = false;
        m.qualified = names.get(name.qualified);
        m.uri = names.get(name.uri);
        memo.names[i] = nameOf(m.qualified, m.uri);
        if (!m.qualified)
            m.key = nullptr;
        else
            m.key = namespaces ? names.split(*m.qualified).localEntry : m.qualified;
    }

    // The number of leading attributes among the memo's first n whose keys are pairwise
    // distinct: each key's entry remembers the last count that saw it.
    std::size_t distinctKeys(const TagMemo &memo, std::size_t n)
    {
        ++tag;
        std::size_t i = 0;
        for (; i < n; ++i) {
            const NameTable::Entry *key = memo.attributes[i].key;
            if (!key || key->seenInTag == tag)
                break;
            key->seenInTag = tag;
        }
        return i;
    }

    VelDomTreeBuilder::Name nameOf(const NameTable::Entry *e, const NameTable::Entry *uriEntry)
    {
        const VelString &uri = uriEntry ? uriEntry->qualified : noName;
        if (!e)
            return {&noName, &uri, &noName, &noName};
        if (namespaces)
            e = &names.split(*e);
        return {&e->qualified, &uri, &e->prefix, &e->local};
    }

    // The node just appended to the builder's current node.
    bool placed(std::size_t end)
    {
        VelDomNodePrivate *node = builder.current()->lastChild.get();
        if (!node)
            return false;
        return wait(node, end);
    }

    // Each node waits for its position with the offset its token ends at (ascending, counted from
    // the end of the last batch stamped). They are stamped in batches while their records are
    // still in cache, once the scanner is known to read the caller's bytes in place; input it
    // decoded first is stamped when the scan is done (its buffer is known then).
    bool wait(VelDomNodePrivate *node, std::size_t end)
    {
        if (waiting == capacity)
            full();
        nodes[waiting] = node;
        ends[waiting] = end - stamped;
        ++waiting;
        return true;
    }

    [[gnu::noinline]] void full()
    {
        // A batch never ends between CR and LF: counted apart, they would make two breaks.
        if (inPlace && body()[stamped + ends[waiting - 1] - 1] != '\r')
            stamp(body(), inputSize - bomLength());
        else
            grow(capacity * 2);
    }

    void grow(std::size_t n)
    {
        auto moreNodes = std::make_unique<VelDomNodePrivate *[]>(n);
        auto moreEnds = std::make_unique<std::size_t[]>(n);
        auto morePositions = std::make_unique<VelXmlScan::Position[]>(n);
        std::copy_n(nodes.get(), waiting, moreNodes.get());
        std::copy_n(ends.get(), waiting, moreEnds.get());
        nodes = std::move(moreNodes);
        ends = std::move(moreEnds);
        positions = std::move(morePositions);
        capacity = n;
    }

    std::size_t bomLength() const noexcept
    {
        return inputSize >= 3 && std::memcmp(input, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    }
    const char *body() const noexcept { return input + bomLength(); }

    const char *input = nullptr;
    std::size_t inputSize = 0;
    bool decided = false;
    bool inPlace = false;
    std::size_t stamped = 0; // the offset the stamped nodes reach
    VelXmlScan::Position stampedAt;
    std::unique_ptr<VelDomNodePrivate *[]> nodes;
    std::unique_ptr<std::size_t[]> ends;
    std::unique_ptr<VelXmlScan::Position[]> positions;
    std::size_t waiting = 0;
    std::size_t capacity = 0;

    VelDomTreeBuilder builder;
    NameTable names;
    ValueCache values;
    bool namespaces;
    bool keepSpacing;
    std::uint64_t tag = 0; // passes of distinctKeys() made
    std::deque<TagMemo> memos;
    std::vector<const NameTable::Entry *> lastAtDepth;
    std::size_t depth = 0;
    // Reused from one start tag to the next; null between tags.
    std::vector<VelString> attributeValues;
    std::size_t valueRoom = 0; // its size
    TagMemo unnamed;           // for a start tag without a name
    const VelString noName;
};

} // namespace

VelDomScanParse::Result VelDomScanParse::run(VelDomDocumentPrivate *document, const char *data, std::size_t size,
                                             VelDomDocument::ParseOptions options) noexcept
{
    try {
        ScanSink sink(document, options);
        sink.setInput(data, size);
        VelXmlScan::Options scanOptions;
        scanOptions.namespaces = options.testFlag(ParseOption::ProcessNamespaces);
        const VelXmlScan::Result result = VelXmlScan::scan(data, size, scanOptions, sink);
        if (result.verdict != VelXmlScan::Verdict::Handled || sink.stopped)
            return Result::UseExpat;

        if (result.decoded.empty())
            sink.stamp(data + result.bomLength, size - result.bomLength);
        else
            sink.stamp(result.decoded.data(), result.decoded.size());
        sink.keepArena();
        return Result::Built;
    } catch (const std::bad_alloc &) {
        return Result::UseExpat;
    }
}

namespace {

std::atomic<bool> &scannerSwitch() noexcept
{
    static std::atomic<bool> on{[] {
        const char *choice = std::getenv("VELDOM_PARSER");
        return !(choice && std::strcmp(choice, "expat") == 0);
    }()};
    return on;
}

} // namespace

bool VelDomScanParse::enabled() noexcept
{
    return scannerSwitch().load(std::memory_order_relaxed);
}

void VelDomScanParse::setEnabled(bool on) noexcept
{
    scannerSwitch().store(on, std::memory_order_relaxed);
}
