// The XML pull tokenizer over Expat.
//
// Expat pushes events; this reader pulls. Each refill hands Expat one chunk of input (about
// 16 KiB of UTF-8) and its handlers append compact event records to a queue; readNext() pops
// them. Character data that Expat delivers in pieces is joined into one record, which stays
// open until the next markup arrives. When a chunk produces too many events, the handlers
// suspend Expat and the rest is produced on a later refill, so memory stays bounded by the
// chunk size whatever the input size or nesting depth. Inside an entity's replacement text
// Expat cannot be suspended safely; there an expansion past a hard cap is an error.
//
// Positions: Expat reports byte offsets into the UTF-8 it was given. The reader keeps the
// bytes from the last reported position on (the window) and advances a line/column cursor
// over them as tokens are taken, so the whole input is scanned once.
#include <velcore/velxmlstreamreader.h>

#include <velcore/velhash.h>

#include "core/velsiphash_p.h"
#include "core/velxmlstreamreader_p.h"

// The library is built with DTD support; its declarations depend on this macro.
#ifndef XML_DTD
#define XML_DTD
#endif
#include <expat.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

using namespace VelXmlReaderInternal;

namespace {

constexpr char kNsSep = '\x01';
constexpr std::size_t kChunkSize = 16 * 1024;
// Expat scans an unfinished token again from its start whenever more input arrives. While a feed
// brings no event the next one is twice as large (up to this), so a huge start tag, comment or
// processing instruction is scanned a bounded number of times instead of once per chunk.
constexpr std::size_t kMaxChunkSize = std::size_t(64) << 20;
// The rest of a complete input up to this size goes to Expat in one final piece: Expat then skips
// its own line count of every piece (a tenth of its work on text). Expat copies what it is given,
// so the size also bounds the transient copy of the input that a large document would cost.
constexpr std::size_t kWholeInputLimit = std::size_t(4) << 20;
// With a sink nothing queues, so the copy is the only cost and the limit is higher; a document
// past it is fed in pieces, since one made of a single huge text would otherwise hold its text
// four times at once (Expat's copy, the joined bytes, the node's UTF-16).
constexpr std::size_t kWholeInputLimitWithSink = std::size_t(32) << 20;
constexpr std::size_t kQueueEventLimit = 8192;
constexpr std::size_t kQueueTextLimit = std::size_t(1) << 20;
// Inside entity expansion the queue cannot be drained part way; past these it is an error.
constexpr std::size_t kQueueHardEventLimit = std::size_t(4) << 20;
constexpr std::size_t kQueueHardTextLimit = std::size_t(64) << 20;
// Entity expansion: Expat's default factor, with an earlier start than its 8 MiB default.
constexpr float kMaxAmplification = 100.0f;
constexpr unsigned long long kAmplificationThreshold = 4ull * 1024 * 1024;
// Expat expands an internal entity by recursion, a few hundred bytes of stack per level of
// nesting: entities nested deeper than this are refused when they are declared.
constexpr int kMaxEntityNesting = 64;

// Nodes made from entity replacement text, over the whole document: this many, and a few for each
// byte of the document before the reference. Expansion into markup costs far more memory as
// nodes than as bytes, so the byte factor above does not bound it.
constexpr std::uint64_t kExpansionNodeBase = 32768;
constexpr std::uint64_t kExpansionNodesPerByte = 4;
// Attribute defaults from the DTD cost their name, their value and a record per element that
// gets them; they are bounded like entity expansion, against the document bytes before the tag.
constexpr std::uint64_t kDefaultAttributeOverhead = 32;

const char kXmlnsUri[] = "http://www.w3.org/2000/xmlns/";

// A growable byte buffer that does not zero what it reserves.
class ByteBuffer {
public:
    ByteBuffer() = default;
    ByteBuffer(const ByteBuffer &) = delete;
    ByteBuffer &operator=(const ByteBuffer &) = delete;
    ~ByteBuffer() { std::free(m_data); }

    char *data() noexcept { return m_data; }
    const char *data() const noexcept { return m_data; }
    std::size_t size() const noexcept { return m_size; }
    void clear() noexcept { m_size = 0; }
    void resize(std::size_t n) noexcept { m_size = n; } // n <= capacity
    void append(const char *s, std::size_t n)
    {
        if (n == 0)
            return;
        if (m_size + n > m_cap) {
            std::size_t cap = m_cap ? m_cap : 4096;
            while (cap < m_size + n)
                cap *= 2;
            auto *p = static_cast<char *>(std::realloc(m_data, cap));
            if (!p)
                throw std::bad_alloc();
            m_data = p;
            m_cap = cap;
        }
        char *d = m_data + m_size;
        if (n <= 16) {
            // Most pieces are a few bytes; a library call costs more than the copy.
            if (n >= 8) {
                std::uint64_t a, b;
                std::memcpy(&a, s, 8);
                std::memcpy(&b, s + n - 8, 8);
                std::memcpy(d, &a, 8);
                std::memcpy(d + n - 8, &b, 8);
            } else {
                for (std::size_t i = 0; i < n; ++i)
                    d[i] = s[i];
            }
        } else {
            std::memcpy(d, s, n);
        }
        m_size += n;
    }

private:
    char *m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_cap = 0;
};

// Expat's strings are UTF-8 it has checked; a null pointer is an absent item.
VelString utf8String(const char *s, std::size_t n)
{
    return VelString::fromUtf8(std::string_view(s, n));
}
VelString utf8String(const char *s)
{
    return s ? VelString::fromUtf8(std::string_view(s)) : VelString();
}

// SipHash-1-3 over bytes under a per-process random key: names, attribute values and entity names
// come from the document, and an unkeyed hash lets it choose names that all land in one slot.
using VelPrivate::SipState;

[[gnu::always_inline]] inline std::uint64_t keyedHash(const char *s, std::size_t n, std::uint64_t k0) noexcept
{
    const std::uint64_t k1 = (k0 * 0x9E3779B97F4A7C15ULL) ^ 0x5851F42D4C957F2DULL;
    SipState st = SipState::keyed(k0, k1);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t m;
        std::memcpy(&m, s + i, 8);
        st.absorb(m);
    }
    std::uint64_t last = std::uint64_t(n) << 56;
    if (n > i) {
        std::uint64_t tail = 0;
        std::memcpy(&tail, s + i, n - i);
        last |= tail;
    }
    return st.finish(last);
}

// Eight bytes a step, unkeyed: for the value cache, where colliding values only cost a miss each.
inline std::uint64_t quickHash(const char *s, std::size_t n) noexcept
{
    std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ n;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s + i, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDULL;
        h ^= h >> 32;
    }
    std::uint64_t tail = 0;
    if (n > i)
        std::memcpy(&tail, s + i, n - i);
    h = (h ^ tail) * 0xC4CEB9FE1A85EC53ULL;
    return h ^ (h >> 29);
}

const std::uint64_t processKey = std::uint64_t(VelHashSeed::globalSeed());

inline std::uint64_t keyedHash(const char *s, std::size_t n) noexcept
{
    return keyedHash(s, n, processKey);
}

struct KeyedStringHash {
    std::size_t operator()(const std::string &s) const noexcept { return std::size_t(keyedHash(s.data(), s.size())); }
};

} // namespace

std::uint64_t VelXmlReaderInternal::nameHash(const char *s, std::size_t n, std::uint64_t key) noexcept
{
    return keyedHash(s, n, key);
}

namespace {

// A name as Expat reports it, split once and kept for the life of the reader.
struct NameEntry {
    std::string key;
    VelString uri, local, prefix, qname;
};

// Open-addressed table from Expat's name strings to shared VelStrings, so that a repeated
// name costs a hash and a compare, not an allocation.
class InternTable {
public:
    // With split, keys are Expat's "uri SEP local [SEP prefix]" triplets; uri and prefix
    // strings are themselves shared through `parts`.
    InternTable(bool split, InternTable *parts) : m_split(split), m_parts(parts) { m_slots.resize(256); }

    // Expat hands out many names from its own tables, the same address each time: an address seen
    // before is checked against its entry's key and needs no hash.
    const NameEntry *get(const char *s)
    {
        Memo &m = m_memo[(reinterpret_cast<std::uintptr_t>(s) >> 3) & (kMemoSlots - 1)];
        if (m.address == s && std::strcmp(m.entry->key.c_str(), s) == 0)
            return m.entry;
        const NameEntry *e = get(s, std::strlen(s));
        m.address = s;
        m.entry = e;
        return e;
    }
    const NameEntry *get(const char *s, std::size_t n) { return find(s, n, keyedHash(s, n)); }
    void setSplit(bool split) { m_split = split; }

private:
    struct Slot {
        std::uint64_t hash = 0;
        NameEntry *entry = nullptr;
    };

    const NameEntry *find(const char *s, std::size_t n, std::uint64_t h)
    {
        std::size_t mask = m_slots.size() - 1;
        std::size_t i = std::size_t(h) & mask;
        for (;;) {
            Slot &slot = m_slots[i];
            if (!slot.entry)
                break;
            if (slot.hash == h && slot.entry->key.size() == n && std::memcmp(slot.entry->key.data(), s, n) == 0)
                return slot.entry;
            i = (i + 1) & mask;
        }
        NameEntry *e = make(s, n);
        if ((m_count + 1) * 2 > m_slots.size()) {
            rehash();
            mask = m_slots.size() - 1;
            i = std::size_t(h) & mask;
            while (m_slots[i].entry)
                i = (i + 1) & mask;
        }
        m_slots[i].hash = h;
        m_slots[i].entry = e;
        ++m_count;
        return e;
    }

    NameEntry *make(const char *s, std::size_t n)
    {
        m_entries.emplace_back();
        NameEntry &e = m_entries.back();
        e.key.assign(s, n);
        if (!m_split) {
            e.local = utf8String(s, n);
            e.qname = e.local;
            return &e;
        }
        const char *sep1 = static_cast<const char *>(std::memchr(s, kNsSep, n));
        if (!sep1) {
            e.local = utf8String(s, n);
            e.qname = e.local;
            return &e;
        }
        e.uri = m_parts->get(s, std::size_t(sep1 - s))->qname;
        const char *localStart = sep1 + 1;
        const std::size_t rest = n - std::size_t(localStart - s);
        const char *sep2 = static_cast<const char *>(std::memchr(localStart, kNsSep, rest));
        if (!sep2) {
            e.local = utf8String(localStart, rest);
            e.qname = e.local;
            return &e;
        }
        e.local = utf8String(localStart, std::size_t(sep2 - localStart));
        const char *prefixStart = sep2 + 1;
        const std::size_t prefixLen = n - std::size_t(prefixStart - s);
        e.prefix = m_parts->get(prefixStart, prefixLen)->qname;
        std::string q(prefixStart, prefixLen);
        q.push_back(':');
        q.append(localStart, std::size_t(sep2 - localStart));
        e.qname = utf8String(q.data(), q.size());
        return &e;
    }

    void rehash()
    {
        std::vector<Slot> old(m_slots.size() * 2);
        old.swap(m_slots);
        const std::size_t mask = m_slots.size() - 1;
        for (const Slot &s : old) {
            if (!s.entry)
                continue;
            std::size_t i = std::size_t(s.hash) & mask;
            while (m_slots[i].entry)
                i = (i + 1) & mask;
            m_slots[i] = s;
        }
    }

    struct Memo {
        const char *address = nullptr;
        const NameEntry *entry = nullptr;
    };
    static constexpr std::size_t kMemoSlots = 64;
    Memo m_memo[kMemoSlots];
    bool m_split;
    InternTable *m_parts;
    std::vector<Slot> m_slots;
    std::size_t m_count = 0;
    std::deque<NameEntry> m_entries;
};

// Set bits of a mask: the processor's own count where it has one (chosen once, at run time),
// else a few shifts and adds.
template <bool Hardware> [[gnu::always_inline]] inline int bitCount(std::uint64_t x) noexcept
{
    if constexpr (Hardware) {
        return __builtin_popcountll(x);
    } else {
        if (!x)
            return 0; // most masks are empty (line breaks, continuation bytes)
        x = x - ((x >> 1) & 0x5555555555555555ULL);
        x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
        x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
        return int((x * 0x0101010101010101ULL) >> 56);
    }
}

// Lines and columns of ascending byte offsets into UTF-8, counted as the reader's cursor counts
// them, 64 bytes a step: each block becomes bit masks of the bytes that end a line (each CR, and
// each LF not just after a CR), of all line breaks, and of continuation bytes and lead bytes of
// four. A column is the UTF-16 units since the line began: its bytes, less its continuation
// bytes, plus one for each lead byte of four. So a position needs only counts of bits, and
// offsets many to a line or many lines apart cost the same.
class PositionCounter {
public:
    // Each offset: at or after the one before it (and the last one of the call before), at most
    // size.
    void at(const unsigned char *base, std::int64_t size, const std::int64_t *offsets, std::size_t count,
            std::int64_t *lines, std::int64_t *columns) noexcept
    {
#if defined(__x86_64__) || defined(__i386__)
        static const bool hardware = __builtin_cpu_supports("popcnt");
        if (hardware) {
            atWithPopcnt(base, size, offsets, count, lines, columns);
            return;
        }
#endif
        for (std::size_t i = 0; i < count; ++i)
            atWith<false>(base, size, offsets[i], lines[i], columns[i]);
    }

private:
    struct Masks {
        std::uint64_t ends = 0, breaks = 0, cont = 0, four = 0;
        bool lastIsCr = false;
    };

#if defined(__x86_64__) || defined(__i386__)
    [[gnu::target("popcnt")]] void atWithPopcnt(const unsigned char *base, std::int64_t size,
                                                const std::int64_t *offsets, std::size_t count, std::int64_t *lines,
                                                std::int64_t *columns) noexcept
    {
        for (std::size_t i = 0; i < count; ++i)
            atWith<true>(base, size, offsets[i], lines[i], columns[i]);
    }
#endif

    template <bool Hw>
    [[gnu::always_inline]] inline void atWith(const unsigned char *base, std::int64_t size, std::int64_t offset,
                                              std::int64_t &line, std::int64_t &column) noexcept
    {
        while (offset >= block + 64) {
            if (!haveMasks)
                masks = masksOf(base + block, size - block, crBefore);
            haveMasks = false;
            lines += bitCount<Hw>(masks.ends);
            if (masks.breaks) {
                const int last = 63 - std::countl_zero(masks.breaks);
                lineStart = block + last + 1;
                lessAtLineStart = less + lessBelow<Hw>(last + 1);
            }
            less += bitCount<Hw>(masks.cont) - bitCount<Hw>(masks.four);
            crBefore = masks.lastIsCr;
            block += 64;
        }
        if (!haveMasks) {
            masks = masksOf(base + block, size - block, crBefore);
            haveMasks = true;
        }
        const int k = int(offset - block);
        const std::uint64_t below = k ? ~std::uint64_t(0) >> (64 - k) : 0;
        line = lines + bitCount<Hw>(masks.ends & below);
        const std::int64_t lessAt = less + lessBelow<Hw>(k);
        if (const std::uint64_t breaks = masks.breaks & below) {
            const int last = 63 - std::countl_zero(breaks);
            column = (offset - (block + last + 1)) - (lessAt - (less + lessBelow<Hw>(last + 1)));
        } else {
            column = (offset - lineStart) - (lessAt - lessAtLineStart);
        }
    }

    // Bytes [block, block + n) of the current block: continuation bytes less lead bytes of four.
    template <bool Hw> [[gnu::always_inline]] inline std::int64_t lessBelow(int n) const noexcept
    {
        const std::uint64_t m = n >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << n) - 1;
        return bitCount<Hw>(masks.cont & m) - bitCount<Hw>(masks.four & m);
    }

    static Masks masksOf(const unsigned char *p, std::int64_t left, bool crBefore) noexcept
    {
        unsigned char padded[64];
        if (left < 64) {
            // The end of the input: what lies past it counts nothing.
            std::memset(padded, 0, sizeof padded);
            if (left > 0)
                std::memcpy(padded, p, std::size_t(left));
            p = padded;
        }
        std::uint64_t lf = 0, cr = 0, cont = 0, four = 0;
#if defined(__SSE2__)
        for (int i = 0; i < 4; ++i) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i));
            const int shift = 16 * i;
            lf |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(b, _mm_set1_epi8('\n'))))) << shift;
            cr |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(b, _mm_set1_epi8('\r'))))) << shift;
            // 10xxxxxx is below -64 as a signed byte; 11110xxx and above is from -16 on.
            cont |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmplt_epi8(b, _mm_set1_epi8(-64))))) << shift;
            four |=
                std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpgt_epi8(b, _mm_set1_epi8(-17))) & _mm_movemask_epi8(b)))
                << shift;
        }
#else
        for (int i = 0; i < 64; ++i) {
            const std::uint64_t bit = std::uint64_t(1) << i;
            const unsigned c = p[i];
            if (c == '\n')
                lf |= bit;
            else if (c == '\r')
                cr |= bit;
            else if ((c & 0xC0) == 0x80)
                cont |= bit;
            else if (c >= 0xF0)
                four |= bit;
        }
#endif
        Masks m;
        m.ends = cr | (lf & ~((cr << 1) | std::uint64_t(crBefore)));
        m.breaks = cr | lf;
        m.cont = cont;
        m.four = four;
        m.lastIsCr = (cr >> 63) != 0;
        return m;
    }

    std::int64_t block = 0;                          // start of the current block, a multiple of 64
    std::int64_t lines = 1;                          // the line at the block's start
    std::int64_t less = 0;                           // continuation bytes less lead bytes of four before the block
    std::int64_t lineStart = 0, lessAtLineStart = 0; // where the line the block starts in began
    bool crBefore = false;                           // the byte before the block is a CR
    bool haveMasks = false;                          // masks are the current block's
    Masks masks;
};

struct Event {
    VelXmlStreamReader::TokenType type = VelXmlStreamReader::NoToken;
    bool cdata = false;
    bool open = false;        // character data that may still grow
    std::int64_t endByte = 0; // just past the token, in the UTF-8 given to Expat
    std::size_t textBegin = 0, textLen = 0;
    const NameEntry *name = nullptr;
    std::size_t attrBegin = 0, attrCount = 0;
};

const char *tokenName(VelXmlStreamReader::TokenType t)
{
    switch (t) {
    case VelXmlStreamReader::NoToken:
        return "NoToken";
    case VelXmlStreamReader::Invalid:
        return "Invalid";
    case VelXmlStreamReader::StartDocument:
        return "StartDocument";
    case VelXmlStreamReader::EndDocument:
        return "EndDocument";
    case VelXmlStreamReader::StartElement:
        return "StartElement";
    case VelXmlStreamReader::EndElement:
        return "EndElement";
    case VelXmlStreamReader::Characters:
        return "Characters";
    case VelXmlStreamReader::Comment:
        return "Comment";
    case VelXmlStreamReader::DTD:
        return "DTD";
    case VelXmlStreamReader::EntityReference:
        return "EntityReference";
    case VelXmlStreamReader::ProcessingInstruction:
        return "ProcessingInstruction";
    }
    return "NoToken";
}

// A name from the document as a message quotes it: a short prefix of a long one.
std::string shortened(const std::string &name)
{
    constexpr std::size_t limit = 40;
    if (name.size() <= limit)
        return name;
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    return name.substr(0, cut) + "...";
}

} // namespace

struct VelXmlStreamReader::Private {
    Private() : strings(false, nullptr), names(true, &strings) {}
    ~Private()
    {
        if (parser)
            XML_ParserFree(parser);
    }

    // --- configuration and sources
    bool nsProcessing = true;
    VelIODevice *device = nullptr;
    std::deque<VelByteArray> pending; // bytes handed in and not yet taken
    std::size_t pendingOffset = 0;
    bool textMode = false;      // input is decoded text: the declared encoding is ignored
    bool completeInput = false; // the bytes given at construction are all there will be
    bool fedWhole = false;      // and the rest of them went to Expat as its final piece
    bool sawInput = false;
    std::vector<char> readBuffer;
    std::int64_t bytesConsumed = 0;

    // --- decoding
    bool decided = false;
    std::string sniffBuffer;
    std::size_t sniffTried = 0;
    Decoder decoder;
    std::string decoded;
    bool inputBroken = false; // an encoding error stopped the input

    // --- Expat
    XML_Parser parser = nullptr;
    bool suspended = false;
    bool stopRequested = false;
    bool finished = false;

    // --- the window of UTF-8 given to Expat, from the position cursor on. Input that goes to
    // Expat unchanged from one byte array is not copied: the window is then that array.
    std::string ownWindow;
    bool externalWindow = false;
    VelByteArray externalHolder;
    const char *externalBase = nullptr;
    std::int64_t externalStart = 0; // stream offset of externalBase[0]
    std::int64_t windowStart = 0;
    std::int64_t fedEnd = 0;
    std::int64_t cursorByte = 0, cursorLine = 1, cursorColumn = 0, cursorOffset = 0;
    bool cursorAfterCR = false;
    // Stretches of the input as fed, and where the line feeds of the plain ones are: in plain
    // text (ASCII without carriage returns) a column is a byte count, so the cursor can jump.
    struct Segment {
        std::int64_t start, end;
        bool plain;
    };
    std::deque<Segment> segments;
    // Tokens given to a sink leave their position to be worked out when it is asked for: either
    // from the cursor, or for many at once from the input itself when that is one array fed from
    // its start (positionBase; positionLimit of its bytes once the window has left it), by a
    // cursor of its own.
    bool positionStale = false;
    std::int64_t staleByte = 0;
    VelByteArray positionHolder;
    const char *positionBase = nullptr;
    bool positionFrozen = false;
    std::int64_t positionLimit = 0;
    PositionCounter batch;
    std::int64_t batchByte = 0;
    std::vector<std::int64_t> lineFeeds;
    std::size_t lineFeedHead = 0;

    // --- event queue
    std::vector<Event> events;
    std::size_t head = 0;
    std::size_t chunkSize = kChunkSize; // input handed to Expat per refill
    ByteBuffer arena;                   // UTF-8 of the queued texts
    // Attributes of queued start tags; values stay UTF-8 (in attrBytes) until asked for.
    struct RawAttribute {
        const NameEntry *name;
        std::size_t valueBegin, valueLength;
        bool isDefault;
        VelString value; // set when the value is already a string (namespace declarations)
    };
    std::vector<RawAttribute> attrPool;
    ByteBuffer attrBytes;
    bool attributesBuilt = true;

    // --- handler state
    bool startDocumentQueued = false;
    std::int64_t depth = 0;
    bool rootSeen = false;
    bool rootClosed = false;
    bool inDtd = false;
    bool inCdata = false;
    std::int64_t prologEnd = 0;
    std::int64_t dtdStart = -1;
    std::vector<const NameEntry *> openElements;
    struct NsDecl {
        const NameEntry *name;
        VelString uri;
    };
    std::vector<NsDecl> pendingNs;
    InternTable strings;
    InternTable names;
    std::unordered_map<const char *, VelString> externalEntityBySystemId;

    // --- an error waiting until the events before it have been read
    bool pendingErrorSet = false;
    Error pendingErrorCode = NoError;
    VelString pendingErrorMessage;
    std::int64_t pendingErrorByte = 0;

    // --- current token
    TokenType type = NoToken;
    Event current;
    mutable VelString textCache;
    mutable bool textCached = false;
    mutable int whitespaceState = -1;
    VelXmlStreamAttributes attributes;
    Error error = NoError;
    bool fatal = false; // the error ends the parse; more input cannot mend it
    VelString errorString;
    std::int64_t line = 1, column = 0, offset = 0;

    // --- document-level answers
    VelString version, encoding;
    bool standalone = false, hasStandalone = false;
    VelString dtdName, dtdPublicId, dtdSystemId, dtdText;
    VelXmlStreamEntityDeclarations entities;
    VelXmlStreamNotationDeclarations notations;

    // ---------------------------------------------------------------- input

    void addBytes(const VelByteArray &data)
    {
        if (data.isEmpty())
            return;
        if (!sawInput)
            sawInput = true;
        pending.push_back(data);
    }

    void addText(VelAnyStringView text)
    {
        if (!sawInput) {
            sawInput = true;
            textMode = true;
        }
        if (text.isNull() || text.size() == 0)
            return;
        if (text.isUtf8()) {
            pending.emplace_back(static_cast<const char *>(text.data()), text.size());
        } else if (text.isLatin1()) {
            std::string out;
            Decoder latin;
            latin.init(Decoder::Kind::Latin1);
            latin.decode(static_cast<const char *>(text.data()), std::size_t(text.size()), true, out);
            pending.emplace_back(out.data(), std::int64_t(out.size()));
        } else {
            std::string out;
            char16_t high = 0;
            const auto *u = static_cast<const char16_t *>(text.data());
            if (!appendUtf16AsUtf8(u, std::size_t(text.size()), out, high) || high) {
                // Keep the valid prefix; the rest cannot be text.
                pending.emplace_back(out.data(), std::int64_t(out.size()));
                textInvalidAt = true;
                return;
            }
            pending.emplace_back(out.data(), std::int64_t(out.size()));
        }
    }
    bool textInvalidAt = false;
    bool restConsidered = false;

    // Next raw bytes from the sources; false when none are available now. rest: the bytes are
    // the rest of a complete input, within the document element, and need no decoding.
    bool pullInput(const char *&data, std::size_t &n, const VelByteArray *&holder, bool &rest)
    {
        holder = nullptr;
        rest = false;
        while (!pending.empty()) {
            const VelByteArray &front = pending.front();
            const std::size_t size = std::size_t(front.size());
            if (pendingOffset >= size) {
                pending.pop_front();
                pendingOffset = 0;
                continue;
            }
            data = front.constData() + pendingOffset;
            holder = &front;
            // With a sink, a rest within the higher limit goes whole as soon as the prolog is
            // behind; a larger one goes in pieces to its last few MiB, as without a sink.
            const bool firstAfterProlog = rootSeen && !restConsidered;
            restConsidered = restConsidered || rootSeen;
            rest = completeInput && rootSeen && !inputBroken && pending.size() == 1 && decided &&
                   decoder.passThrough() &&
                   size - pendingOffset <= (sink && firstAfterProlog ? kWholeInputLimitWithSink : kWholeInputLimit);
            n = rest ? size - pendingOffset : std::min(chunkSize, size - pendingOffset);
            pendingOffset += n;
            bytesConsumed += std::int64_t(n);
            return true;
        }
        if (device) {
            // Short reads are gathered up to a chunk: Expat scans an unfinished token again from its
            // start with every piece, so pieces must grow with the token, not stay at the read size.
            // The buffer grows with what arrives, not ahead of it.
            std::size_t got = 0;
            while (got < chunkSize) {
                if (readBuffer.size() == got)
                    readBuffer.resize(std::min(chunkSize, std::max<std::size_t>(got * 2, 4096)));
                const std::int64_t r = device->read(readBuffer.data() + got, std::int64_t(readBuffer.size() - got));
                if (r <= 0)
                    break;
                got += std::size_t(r);
            }
            if (got > 0) {
                data = readBuffer.data();
                n = got;
                bytesConsumed += std::int64_t(got);
                return true;
            }
        }
        return false;
    }

    // ---------------------------------------------------------------- Expat set-up

    // Handlers run inside Expat, which C++ exceptions must not cross: allocation failure in one
    // ends the parse with an error instead.
    template <auto Handler> struct Guarded;
    template <typename... Args, void (*Handler)(void *, Args...)> struct Guarded<Handler> {
        static void call(void *ud, Args... args) noexcept
        {
            try {
                Handler(ud, args...);
            } catch (...) {
                self(ud)->stopWithError("out of memory");
            }
        }
    };
    template <typename... Args, int (*Handler)(XML_Parser, Args...)> struct Guarded<Handler> {
        static int call(XML_Parser arg, Args... args) noexcept
        {
            try {
                return Handler(arg, args...);
            } catch (...) {
                reinterpret_cast<Private *>(arg)->stopWithError("out of memory");
                return XML_STATUS_ERROR;
            }
        }
    };

    bool ensureParser()
    {
        if (parser)
            return true;
        parser = nsProcessing ? XML_ParserCreateNS("UTF-8", kNsSep) : XML_ParserCreate("UTF-8");
        if (!parser)
            return false;
        names.setSplit(nsProcessing);
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, Guarded<onStartElement>::call, Guarded<onEndElement>::call);
        XML_SetCharacterDataHandler(parser, Guarded<onCharacters>::call);
        XML_SetCdataSectionHandler(parser, Guarded<onStartCdata>::call, Guarded<onEndCdata>::call);
        XML_SetCommentHandler(parser, Guarded<onComment>::call);
        XML_SetProcessingInstructionHandler(parser, Guarded<onProcessingInstruction>::call);
        XML_SetXmlDeclHandler(parser, Guarded<onXmlDecl>::call);
        XML_SetDoctypeDeclHandler(parser, Guarded<onStartDoctype>::call, Guarded<onEndDoctype>::call);
        XML_SetEntityDeclHandler(parser, Guarded<onEntityDecl>::call);
        XML_SetNotationDeclHandler(parser, Guarded<onNotationDecl>::call);
        XML_SetSkippedEntityHandler(parser, Guarded<onSkippedEntity>::call);
        // Never loads anything: the handler only reports the reference.
        XML_SetExternalEntityRefHandler(parser, Guarded<onExternalEntityRef>::call);
        XML_SetExternalEntityRefHandlerArg(parser, this);
        XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
        XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser, kMaxAmplification);
        XML_SetBillionLaughsAttackProtectionActivationThreshold(parser, kAmplificationThreshold);
        if (nsProcessing) {
            XML_SetReturnNSTriplet(parser, XML_TRUE);
            XML_SetStartNamespaceDeclHandler(parser, Guarded<onStartNamespace>::call);
        }
        return true;
    }

    // ---------------------------------------------------------------- positions

    std::int64_t eventEnd() const
    {
        const XML_Index at = XML_GetCurrentByteIndex(parser);
        if (at < 0)
            return fedEnd;
        return std::int64_t(at) + XML_GetCurrentByteCount(parser);
    }

    void noteFed(const char *data, std::size_t n)
    {
        bool plain = std::memchr(data, '\r', n) == nullptr;
        if (plain) {
            std::uint64_t acc = 0;
            std::size_t i = 0;
            for (; i + 8 <= n; i += 8) {
                std::uint64_t w;
                std::memcpy(&w, data + i, 8);
                acc |= w;
            }
            for (; i < n; ++i)
                acc |= static_cast<unsigned char>(data[i]);
            plain = (acc & 0x8080808080808080ULL) == 0;
        }
        if (!segments.empty() && segments.back().plain == plain && segments.back().end == fedEnd)
            segments.back().end += std::int64_t(n);
        else
            segments.push_back(Segment{fedEnd, fedEnd + std::int64_t(n), plain});
        if (plain) {
            if (lineFeedHead > 4096 && lineFeedHead * 2 > lineFeeds.size()) {
                lineFeeds.erase(lineFeeds.begin(), lineFeeds.begin() + std::ptrdiff_t(lineFeedHead));
                lineFeedHead = 0;
            }
            const char *p = data, *end = data + n;
            while ((p = static_cast<const char *>(std::memchr(p, '\n', std::size_t(end - p)))) != nullptr) {
                lineFeeds.push_back(fedEnd + (p - data));
                ++p;
            }
        }
    }

    // True when [cursorByte, to) lies in plain segments.
    bool plainRange(std::int64_t to)
    {
        while (!segments.empty() && segments.front().end <= cursorByte)
            segments.pop_front();
        for (const Segment &sg : segments) {
            if (sg.start >= to)
                break;
            if (!sg.plain)
                return false;
        }
        return true;
    }

    void advanceCursor(std::int64_t to)
    {
        if (to > fedEnd)
            to = fedEnd;
        if (to <= cursorByte)
            return;
        while (lineFeedHead < lineFeeds.size() && lineFeeds[lineFeedHead] < cursorByte)
            ++lineFeedHead;
        if (plainRange(to)) {
            std::int64_t last = -1;
            std::int64_t ln = cursorLine;
            while (lineFeedHead < lineFeeds.size() && lineFeeds[lineFeedHead] < to) {
                last = lineFeeds[lineFeedHead++];
                if (!(cursorAfterCR && last == cursorByte))
                    ++ln;
            }
            cursorColumn = last >= 0 ? to - last - 1 : cursorColumn + (to - cursorByte);
            cursorOffset += to - cursorByte;
            cursorLine = ln;
            cursorAfterCR = false;
            cursorByte = to;
            return;
        }
        while (lineFeedHead < lineFeeds.size() && lineFeeds[lineFeedHead] < to)
            ++lineFeedHead;
        const auto *q = reinterpret_cast<const unsigned char *>(windowData()) + (cursorByte - windowStart);
        std::int64_t units = 0;
        scanPositions(q, q + (to - cursorByte), q + (windowEnd() - cursorByte), cursorLine, cursorColumn, units,
                      cursorAfterCR);
        cursorOffset += units;
        cursorByte = to;
    }

#if defined(__SSE2__)
    // Per byte of a block: set where it is a line feed or carriage return.
    static __m128i lineBreaks(__m128i b) noexcept
    {
        return _mm_or_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(b, _mm_set1_epi8('\r')));
    }
    // Per byte of a block: the UTF-16 units its code point starts, none for a continuation byte
    // (below -64 as a signed byte), two for the lead byte of four (from -16 on), one for any other.
    static __m128i unitWeights(__m128i b) noexcept
    {
        const __m128i continuation = _mm_cmplt_epi8(b, _mm_set1_epi8(-64));
        const __m128i fourByteLead =
            _mm_and_si128(_mm_cmpgt_epi8(b, _mm_set1_epi8(-17)), _mm_cmplt_epi8(b, _mm_setzero_si128()));
        return _mm_sub_epi8(_mm_add_epi8(_mm_set1_epi8(1), continuation), fourByteLead);
    }
    // The sum of a block's byte lanes.
    static std::int64_t laneSum(__m128i lanes) noexcept
    {
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        return _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
    }
#endif

    // Counts lines and UTF-16 units over UTF-8 bytes. column: units since the last line break.
    // readable: the end of the bytes that may be read, at or after end.
    static void scanPositions(const unsigned char *q, const unsigned char *end, const unsigned char *readable,
                              std::int64_t &ln, std::int64_t &column, std::int64_t &units, bool &afterCR) noexcept
    {
        std::int64_t lineUnits = column;
        constexpr std::uint64_t lo = 0x0101010101010101ULL, hi = 0x8080808080808080ULL;
        while (q < end) {
            // Runs without line breaks are the common case: eight bytes at a time. Every byte but
            // a continuation byte (10xxxxxx) starts a code point, one unit; a lead byte of four
            // (11110xxx) starts two.
            std::int64_t runUnits = 0;
#if defined(__SSE2__)
            // Long runs: whole blocks of sixteen, their units summed in byte lanes (at most two a
            // block) over up to 64 blocks at a time.
            for (bool more = true; more && end - q >= 16;) {
                __m128i lanes = _mm_setzero_si128();
                int blocks = 0;
                for (; blocks < 64 && end - q >= 16; ++blocks, q += 16) {
                    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
                    if (_mm_movemask_epi8(lineBreaks(b)))
                        break;
                    lanes = _mm_add_epi8(lanes, unitWeights(b));
                }
                runUnits += laneSum(lanes);
                more = blocks == 64;
            }
            // The rest, sixteen bytes at a time where sixteen can be read (those past end count
            // nothing), up to the next line break.
            while (q < end && readable - q >= 16) {
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
                const std::ptrdiff_t left = end - q;
                const unsigned breaks = unsigned(_mm_movemask_epi8(lineBreaks(b)));
                int n = left >= 16 ? 16 : int(left);
                const bool stop = breaks != 0 && std::countr_zero(breaks) < n;
                if (stop)
                    n = std::countr_zero(breaks);
                // Bytes from n on count none.
                const __m128i inRange = _mm_cmpgt_epi8(
                    _mm_set1_epi8(char(n)), _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
                runUnits += laneSum(_mm_and_si128(inRange, unitWeights(b)));
                q += n;
                if (stop)
                    break;
            }
#endif
            while (end - q >= 8) {
                std::uint64_t w;
                std::memcpy(&w, q, 8);
                const std::uint64_t nl = w ^ (lo * '\n'), cr = w ^ (lo * '\r');
                if (((nl - lo) & ~nl & hi) | ((cr - lo) & ~cr & hi))
                    break;
                const std::uint64_t continuation = w & ~(w << 1) & hi;
                const std::uint64_t fourByteLead = w & (w << 1) & (w << 2) & (w << 3) & hi;
                // Each mask has at most the top bit of each byte: the multiply adds them up.
                runUnits +=
                    8 - std::int64_t(((continuation >> 7) * lo) >> 56) + std::int64_t(((fourByteLead >> 7) * lo) >> 56);
                q += 8;
            }
            const unsigned char *run = q;
            while (q < end && *q < 0x80 && *q != '\n' && *q != '\r')
                ++q;
            runUnits += q - run;
            if (runUnits) {
                units += runUnits;
                lineUnits += runUnits;
                afterCR = false;
            }
            if (q == end)
                break;
            const unsigned c = *q++;
            if (c == '\n') {
                if (!afterCR)
                    ++ln;
                afterCR = false;
                ++units;
                lineUnits = 0;
            } else if (c == '\r') {
                ++ln;
                afterCR = true;
                ++units;
                lineUnits = 0;
            } else {
                afterCR = false;
                if ((c & 0xC0) != 0x80) {
                    const int n = c >= 0xF0 ? 2 : 1;
                    units += n;
                    lineUnits += n;
                }
            }
        }
        column = lineUnits;
    }

    // The position at the end of the input so far, for running dry. Tokens still queued lie
    // before it, so the main cursor stays; a probe goes on from where it last stopped.
    struct Probe {
        std::int64_t byte = -1, line = 1, column = 0, offset = 0;
        bool afterCR = false;
    } probe;

    void setPositionAtInputEnd()
    {
        settleCursor();
        if (probe.byte < cursorByte)
            probe = Probe{cursorByte, cursorLine, cursorColumn, cursorOffset, cursorAfterCR};
        if (fedEnd > probe.byte) {
            const auto *q = reinterpret_cast<const unsigned char *>(windowData()) + (probe.byte - windowStart);
            std::int64_t units = 0;
            scanPositions(q, q + (fedEnd - probe.byte), q + (windowEnd() - probe.byte), probe.line, probe.column, units,
                          probe.afterCR);
            probe.offset += units;
            probe.byte = fedEnd;
        }
        line = probe.line;
        column = probe.column;
        offset = probe.offset;
    }

    void setPosition(std::int64_t byte)
    {
        settleCursor();
        advanceCursor(byte);
        line = cursorLine;
        column = cursorColumn;
        offset = cursorOffset;
    }

    const char *windowData() const
    {
        return externalWindow ? externalBase + (windowStart - externalStart) : ownWindow.data();
    }
    std::int64_t windowEnd() const
    {
        return windowStart + std::int64_t(externalWindow ? std::size_t(fedEnd - windowStart) : ownWindow.size());
    }

    // Bytes [from, to) of the window, when still held.
    bool windowSlice(std::int64_t from, std::int64_t to, const char *&p, std::size_t &n) const
    {
        if (from < windowStart || to > windowEnd() || from > to)
            return false;
        p = windowData() + (from - windowStart);
        n = std::size_t(to - from);
        return true;
    }

    // Records bytes about to go to Expat. holder: the byte array they lie in, if any.
    void appendToWindow(const char *data, std::size_t n, const VelByteArray *holder)
    {
        if (externalWindow) {
            if (holder && data == externalBase + (fedEnd - externalStart))
                return; // the next bytes of the same array
            if (positionBase && !positionFrozen) {
                positionLimit = fedEnd;
                positionFrozen = true;
            }
            ownWindow.assign(windowData(), std::size_t(fedEnd - windowStart));
            externalWindow = false;
            externalHolder = VelByteArray();
            externalBase = nullptr;
        }
        if (holder && ownWindow.empty() && windowStart == fedEnd) {
            externalWindow = true;
            externalHolder = *holder;
            externalBase = externalHolder.constData();
            externalStart = fedEnd - (data - holder->constData());
            if (fedEnd == 0) {
                positionHolder = *holder;
                positionBase = data;
            }
            return;
        }
        ownWindow.append(data, n);
    }

    void trimWindow()
    {
        if (externalWindow) {
            windowStart = cursorByte;
            return;
        }
        const std::size_t drop = std::size_t(cursorByte - windowStart);
        if (drop >= 65536 && drop >= ownWindow.size() / 2) {
            ownWindow.erase(0, drop);
            windowStart = cursorByte;
        }
    }

    // ---------------------------------------------------------------- events

    void closeOpenText()
    {
        if (!events.empty() && events.size() > head)
            events.back().open = false;
    }

    Event &pushEvent(TokenType t, std::int64_t endByte)
    {
        closeOpenText();
        if (!startDocumentQueued && t != StartDocument) {
            startDocumentQueued = true;
            Event sd;
            sd.type = StartDocument;
            sd.endByte = 0;
            events.push_back(sd);
        }
        events.emplace_back();
        ++eventsMade;
        Event &e = events.back();
        e.type = t;
        e.endByte = endByte;
        return e;
    }

    void maybeSuspend()
    {
        if (stopRequested || !parser)
            return;
        const std::size_t queued = events.size() - head;
        if (queued <= kQueueEventLimit && (arena.size() <= kQueueTextLimit || queued < 2))
            return;
        if (expansionAt < 0) {
            if (XML_StopParser(parser, XML_TRUE) == XML_STATUS_OK)
                stopRequested = true;
        }
    }

    // After each event: an expansion past the hard caps is refused, then the events are handed
    // to the sink or the queue is kept within bounds.
    void afterEvent()
    {
        if (stopRequested || !parser)
            return;
        // Expat cannot suspend inside an entity's replacement text; an expansion this large is
        // refused rather than held in memory. Measured from the start of the expansion, not over
        // the queue, whose length depends on how the input was fed.
        if (expansionAt >= 0 &&
            (eventsMade - expansionEvents > kQueueHardEventLimit || textMade - expansionText > kQueueHardTextLimit)) {
            stopWithError("entity expansion exceeds the memory limit");
            return;
        }
        if (sink)
            deliver();
        else
            maybeSuspend();
    }

    // Hands the closed events to the sink, in order; the queue is then empty but for open text.
    void deliver()
    {
        while (!sinkStopped && head < events.size() && !events[head].open) {
            take(events[head++]);
            if (!sink->token()) {
                sinkStopped = true;
                if (XML_StopParser(parser, XML_FALSE) == XML_STATUS_OK)
                    stopRequested = true;
            }
        }
        if (head == events.size()) {
            events.clear();
            head = 0;
            arena.clear();
            attrPool.clear();
            attrBytes.clear();
        }
    }
    VelXmlTokenSink *sink = nullptr;
    bool sinkStopped = false;
    VelXmlStringMaker stringMaker = nullptr;

    // Text and attribute values: through the maker when one is set.
    VelString valueString(const char *s, std::size_t n) const
    {
        return stringMaker ? stringMaker(std::string_view(s, n)) : utf8String(s, n);
    }
    // Events and text bytes made so far, for measuring one expansion.
    std::uint64_t eventsMade = 0, textMade = 0;

    // Ends the parse with an error of ours; Expat reports it as aborted.
    void stopWithError(const char *message) noexcept
    {
        if (abortMessage)
            return;
        abortMessage = message;
        if (XML_StopParser(parser, XML_FALSE) == XML_STATUS_OK)
            stopRequested = true;
    }
    const char *abortMessage = nullptr;

    // Called first by each content handler: notes whether the event comes from an entity's
    // replacement text, and the queue's counts where that expansion began.
    void enterEvent()
    {
        // Only an internal general entity's text is expanded: without one nothing comes from an
        // expansion, and the look at the input behind each event is spared.
        if (!internalEntityDeclared)
            return;
        if (!insideEntity()) {
            expansionAt = -1;
            return;
        }
        const std::int64_t at = std::int64_t(XML_GetCurrentByteIndex(parser));
        if (at != expansionAt) {
            expansionAt = at;
            expansionEvents = eventsMade;
            expansionText = textMade;
        }
    }
    std::int64_t expansionAt = -1; // the reference whose text Expat is reporting, or -1
    bool internalEntityDeclared = false;
    std::uint64_t expansionEvents = 0, expansionText = 0;
    std::uint64_t expandedNodes = 0;

    // Counts nodes an event makes; false (and the parse stopped) when entity expansion has made
    // more than the document may. The bound depends on the bytes before the reference alone, so
    // the verdict is the same however the input is fed.
    bool countNodes(std::uint64_t n)
    {
        if (expansionAt < 0)
            return true;
        expandedNodes += n;
        if (expandedNodes <= kExpansionNodeBase + kExpansionNodesPerByte * std::uint64_t(expansionAt))
            return true;
        stopWithError("entity expansion creates too many nodes");
        return false;
    }

    // Default attributes from the DTD, added up over the document; false (and the parse stopped)
    // when they pass the amplification bound against the bytes before the tag.
    bool countDefaults(std::size_t from)
    {
        std::uint64_t cost = 0;
        for (std::size_t i = from; i < attrPool.size(); ++i) {
            const RawAttribute &a = attrPool[i];
            if (a.isDefault)
                cost +=
                    kDefaultAttributeOverhead + a.name->key.size() + a.valueLength + 2 * std::uint64_t(a.value.size());
        }
        if (cost == 0)
            return true;
        defaultBytes += cost;
        const XML_Index at = XML_GetCurrentByteIndex(parser);
        const double direct = double(at > 0 ? at : 1);
        if (defaultBytes < kAmplificationThreshold || double(defaultBytes) <= direct * double(kMaxAmplification))
            return true;
        stopWithError("attribute defaults exceed the amplification limit");
        return false;
    }
    std::uint64_t defaultBytes = 0;

    // True while Expat reports markup or text from an entity's replacement text: its current
    // event is then the reference "&name;" in the document (not a character reference or a
    // predefined entity).
    bool insideEntity() const
    {
        const XML_Index at = XML_GetCurrentByteIndex(parser);
        const char *p = nullptr;
        std::size_t n = 0;
        if (at < 0 || !windowSlice(std::int64_t(at), windowEnd(), p, n) || n < 2 || p[0] != '&' || p[1] == '#')
            return false;
        const std::string_view ref(p, std::min<std::size_t>(n, 7));
        for (std::string_view predefined : {"&lt;", "&gt;", "&amp;", "&apos;", "&quot;"})
            if (ref.substr(0, predefined.size()) == predefined)
                return false;
        return true;
    }

    // --- nesting of internal general entities: the depth of each declared one (0 for an
    // external one), and for each name the entities whose replacement text refers to it
    std::unordered_map<std::string, int, KeyedStringHash> entityDepth;
    std::unordered_map<std::string, std::vector<std::string>, KeyedStringHash> entityUsers;

    // Notes the declaration of a general entity; false when it makes some entity nest deeper
    // than kMaxEntityNesting. An entity lies one level deeper than the deepest entity that its
    // text refers to, and entities declared earlier that refer to it deepen with it. Each depth
    // only grows and stops at the limit, so the work is bounded by the limit times the number of
    // references. A cycle of references is left to Expat, which refuses it when it is used.
    bool noteEntityNesting(const std::string &name, const char *text, std::size_t length)
    {
        if (!entityDepth.emplace(name, 0).second)
            return true; // a second declaration of a name has no effect
        if (!text)
            return true; // external: never expanded
        int depth = 1;
        for (std::size_t i = 0; i + 1 < length; ++i) {
            if (text[i] != '&' || text[i + 1] == '#')
                continue;
            const void *semicolon = std::memchr(text + i + 1, ';', length - i - 1);
            if (!semicolon)
                break;
            const char *end = static_cast<const char *>(semicolon);
            std::string ref(text + i + 1, end);
            i = std::size_t(end - text);
            const auto known = entityDepth.find(ref);
            if (known != entityDepth.end())
                depth = std::max(depth, known->second + 1);
            std::vector<std::string> &users = entityUsers[std::move(ref)];
            if (users.empty() || users.back() != name)
                users.push_back(name);
        }
        entityDepth[name] = depth;
        if (depth > kMaxEntityNesting)
            return false;
        std::vector<std::string> work{name};
        while (!work.empty()) {
            const std::string current = std::move(work.back());
            work.pop_back();
            const auto users = entityUsers.find(current);
            if (users == entityUsers.end())
                continue;
            const int deeper = entityDepth[current] + 1;
            for (const std::string &user : users->second) {
                int &userDepth = entityDepth[user];
                if (user == name || userDepth >= deeper)
                    continue;
                userDepth = deeper;
                if (userDepth > kMaxEntityNesting)
                    return false;
                work.push_back(user);
            }
        }
        return true;
    }

    void appendText(Event &e, const char *s, std::size_t n)
    {
        arena.append(s, n);
        textMade += n;
        e.textLen += n;
    }

    Event &pushTextEvent(TokenType t, const char *s, std::size_t n, std::int64_t endByte)
    {
        Event &e = pushEvent(t, endByte);
        e.textBegin = arena.size();
        appendText(e, s, n);
        return e;
    }

    // ---------------------------------------------------------------- Expat handlers

    static Private *self(void *ud)
    {
        return static_cast<Private *>(ud);
    }

    static void onXmlDecl(void *ud, const XML_Char *ver, const XML_Char *enc, int sa)
    {
        Private *d = self(ud);
        d->version = utf8String(ver);
        d->encoding = utf8String(enc);
        d->hasStandalone = sa != -1;
        d->standalone = sa == 1;
        if (!d->startDocumentQueued) {
            d->startDocumentQueued = true;
            const std::int64_t end = d->eventEnd();
            d->pushEvent(StartDocument, end);
            d->prologEnd = end;
            d->afterEvent();
        }
    }

    static void onStartElement(void *ud, const XML_Char *name, const XML_Char **atts)
    {
        Private *d = self(ud);
        d->enterEvent();
        const NameEntry *ne = d->names.get(name);
        const std::size_t attrBegin = d->attrPool.size();
        const int specified = XML_GetSpecifiedAttributeCount(d->parser) / 2;
        if (d->pendingNs.empty()) {
            for (int i = 0; atts[2 * i]; ++i)
                d->addAttribute(atts[2 * i], atts[2 * i + 1], i >= specified);
        } else {
            d->addAttributesWithNamespaces(atts, specified);
        }
        if ((atts[2 * specified] && !d->countDefaults(attrBegin)) ||
            !d->countNodes(1 + (d->attrPool.size() - attrBegin))) {
            d->attrPool.resize(attrBegin);
            return;
        }
        Event &e = d->pushEvent(StartElement, d->eventEnd());
        e.name = ne;
        e.attrBegin = attrBegin;
        e.attrCount = d->attrPool.size() - attrBegin;
        d->openElements.push_back(ne);
        ++d->depth;
        d->rootSeen = true;
        d->afterEvent();
    }

    void addAttribute(const char *qn, const char *value, bool isDefault)
    {
        const std::size_t n = std::strlen(value);
        attrPool.push_back(RawAttribute{names.get(qn), attrBytes.size(), n, isDefault, VelString()});
        attrBytes.append(value, n);
    }

    // Short attribute values repeat (flags, kinds, small numbers): a small direct-mapped cache
    // hands back the string made last time instead of a new allocation.
    struct ValueSlot {
        std::uint64_t hash = 0;
        std::uint32_t length = 0;
        char bytes[24];
        VelString value;
    };
    std::vector<ValueSlot> valueCache = std::vector<ValueSlot>(256);

    // Sets `to` to the value, sharing the cached string when there is one (without the count
    // traffic of a temporary).
    void assignAttributeValue(VelString &to, const char *value, std::size_t n)
    {
        if (n == 0) {
            to = VelString::empty();
            return;
        }
        if (n > sizeof(ValueSlot::bytes)) {
            to = valueString(value, n);
            return;
        }
        const std::uint64_t h = quickHash(value, n);
        ValueSlot &slot = valueCache[std::size_t(h >> 56)];
        if (!(slot.hash == h && slot.length == n && !slot.value.isNull() && std::memcmp(slot.bytes, value, n) == 0)) {
            slot.hash = h;
            slot.length = std::uint32_t(n);
            std::memcpy(slot.bytes, value, n);
            slot.value = valueString(value, n);
        }
        if (!to.isSharedWith(slot.value))
            to = slot.value;
    }

    void addNamespaceAttribute(const NsDecl &ns, bool isDefault)
    {
        attrPool.push_back(RawAttribute{ns.name, 0, 0, isDefault, ns.uri});
    }

    // The namespace declarations came through their own handler; put them back among the
    // other attributes in the order of the start tag.
    void addAttributesWithNamespaces(const XML_Char **atts, int specified)
    {
        std::size_t nextNs = 0;
        int nextAtt = 0;
        std::size_t specifiedNs = 0;
        const char *p = nullptr;
        std::size_t n = 0;
        const XML_Index at = XML_GetCurrentByteIndex(parser);
        bool scanned = false;
        if (at >= 0 && windowSlice(std::int64_t(at), std::int64_t(at) + XML_GetCurrentByteCount(parser), p, n) &&
            n > 1 && p[0] == '<') {
            scanned = true;
            std::size_t i = 1;
            auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
            while (i < n && !isSpace(p[i]) && p[i] != '/' && p[i] != '>')
                ++i;
            for (;;) {
                while (i < n && isSpace(p[i]))
                    ++i;
                if (i >= n || p[i] == '/' || p[i] == '>')
                    break;
                const std::size_t nameStart = i;
                while (i < n && !isSpace(p[i]) && p[i] != '=')
                    ++i;
                const std::string_view qn(p + nameStart, i - nameStart);
                while (i < n && p[i] != '"' && p[i] != '\'')
                    ++i;
                if (i >= n)
                    break;
                const char quote = p[i++];
                while (i < n && p[i] != quote)
                    ++i;
                ++i;
                const bool isNs = qn == "xmlns" || (qn.size() > 6 && qn.substr(0, 6) == "xmlns:");
                if (isNs) {
                    if (nextNs < pendingNs.size()) {
                        addNamespaceAttribute(pendingNs[nextNs++], false);
                        ++specifiedNs;
                    }
                } else if (nextAtt < specified) {
                    addAttribute(atts[2 * nextAtt], atts[2 * nextAtt + 1], false);
                    ++nextAtt;
                }
            }
        }
        if (!scanned) {
            // Markup from an entity's replacement text: the declarations come first.
            for (; nextNs < pendingNs.size(); ++nextNs)
                addNamespaceAttribute(pendingNs[nextNs], false);
        }
        for (; nextAtt < specified; ++nextAtt)
            addAttribute(atts[2 * nextAtt], atts[2 * nextAtt + 1], false);
        for (; nextNs < pendingNs.size(); ++nextNs)
            addNamespaceAttribute(pendingNs[nextNs], true);
        for (int i = specified; atts[2 * i]; ++i)
            addAttribute(atts[2 * i], atts[2 * i + 1], true);
        pendingNs.clear();
    }

    static void onStartNamespace(void *ud, const XML_Char *prefix, const XML_Char *uri)
    {
        Private *d = self(ud);
        NsDecl ns;
        ns.name = d->namespaceDeclarationName(prefix);
        // URIs repeat, and Expat hands them out from its own tables: shared, as names are.
        ns.uri = uri ? d->strings.get(uri)->qname : VelString::empty();
        d->pendingNs.push_back(std::move(ns));
    }

    // The attribute name of a declaration of prefix (null: the default namespace). Expat hands
    // out prefixes from its own tables, the same address each time: an address seen before, with
    // the same text, needs no key built and hashed.
    const NameEntry *namespaceDeclarationName(const char *prefix)
    {
        NsNameMemo &m = nsNames[(reinterpret_cast<std::uintptr_t>(prefix) >> 3) & (kNsNameSlots - 1)];
        if (m.name && m.prefix == prefix && (!prefix || m.text == prefix))
            return m.name;
        std::string key(kXmlnsUri);
        key.push_back(kNsSep);
        if (prefix) {
            key.append(prefix);
            key.push_back(kNsSep);
            key.append("xmlns");
        } else {
            key.append("xmlns");
        }
        m.prefix = prefix;
        m.text = prefix ? prefix : "";
        m.name = names.get(key.c_str(), key.size());
        return m.name;
    }
    struct NsNameMemo {
        const char *prefix = nullptr;
        std::string text;
        const NameEntry *name = nullptr;
    };
    static constexpr std::size_t kNsNameSlots = 16;
    NsNameMemo nsNames[kNsNameSlots];

    static void onEndElement(void *ud, const XML_Char *)
    {
        Private *d = self(ud);
        // Expat ends an empty element's tag even when its start was refused and the parse stopped:
        // that end belongs to no start that was reported.
        if (d->abortMessage)
            return;
        d->enterEvent();
        const NameEntry *ne = d->openElements.empty() ? nullptr : d->openElements.back();
        if (!d->openElements.empty())
            d->openElements.pop_back();
        Event &e = d->pushEvent(EndElement, d->eventEnd());
        e.name = ne;
        if (--d->depth == 0)
            d->rootClosed = true;
        d->afterEvent();
    }

    static void onCharacters(void *ud, const XML_Char *s, int len)
    {
        Private *d = self(ud);
        if (d->inDtd || len <= 0)
            return;
        d->enterEvent();
        if (!d->events.empty() && d->events.size() > d->head) {
            Event &last = d->events.back();
            if (last.open && last.type == Characters && last.cdata == d->inCdata) {
                d->appendText(last, s, std::size_t(len));
                last.endByte = d->eventEnd();
                d->afterEvent();
                return;
            }
        }
        if (!d->countNodes(1))
            return;
        Event &e = d->pushTextEvent(Characters, s, std::size_t(len), d->eventEnd());
        e.cdata = d->inCdata;
        e.open = true;
        d->afterEvent();
    }

    static void onStartCdata(void *ud)
    {
        Private *d = self(ud);
        d->enterEvent();
        if (!d->countNodes(1))
            return;
        Event &e = d->pushEvent(Characters, d->eventEnd());
        e.cdata = true;
        e.open = true;
        e.textBegin = d->arena.size();
        d->inCdata = true;
        d->afterEvent();
    }

    static void onEndCdata(void *ud)
    {
        Private *d = self(ud);
        d->inCdata = false;
        if (!d->events.empty() && d->events.size() > d->head) {
            Event &last = d->events.back();
            if (last.type == Characters && last.cdata && last.open) {
                last.open = false;
                last.endByte = d->eventEnd();
            }
        }
        d->afterEvent();
    }

    static void onComment(void *ud, const XML_Char *data)
    {
        Private *d = self(ud);
        if (d->inDtd)
            return;
        d->enterEvent();
        if (!d->countNodes(1))
            return;
        const std::int64_t end = d->eventEnd();
        d->pushTextEvent(Comment, data, std::strlen(data), end);
        if (!d->rootSeen)
            d->prologEnd = end;
        d->afterEvent();
    }

    static void onProcessingInstruction(void *ud, const XML_Char *target, const XML_Char *data)
    {
        Private *d = self(ud);
        if (d->inDtd)
            return;
        d->enterEvent();
        if (!d->countNodes(1))
            return;
        const std::int64_t end = d->eventEnd();
        Event &e = d->pushTextEvent(ProcessingInstruction, data, std::strlen(data), end);
        e.name = d->strings.get(target);
        if (!d->rootSeen)
            d->prologEnd = end;
        d->afterEvent();
    }

    static void onStartDoctype(void *ud, const XML_Char *name, const XML_Char *sysid, const XML_Char *pubid, int)
    {
        Private *d = self(ud);
        d->inDtd = true;
        d->dtdName = utf8String(name);
        d->dtdSystemId = utf8String(sysid);
        d->dtdPublicId = utf8String(pubid);
        // Only white space lies between the last prolog item and "<!DOCTYPE".
        std::int64_t at = std::max(d->prologEnd, d->windowStart);
        const std::int64_t end = d->windowEnd();
        const char *w = d->windowData();
        while (at < end && w[at - d->windowStart] != '<')
            ++at;
        d->dtdStart = at;
    }

    static void onEndDoctype(void *ud)
    {
        Private *d = self(ud);
        d->inDtd = false;
        const std::int64_t end = d->eventEnd();
        const char *p = nullptr;
        std::size_t n = 0;
        if (d->dtdStart >= 0 && d->windowSlice(d->dtdStart, end, p, n))
            d->dtdText = utf8String(p, n);
        else
            d->dtdText = VelString::empty();
        d->pushEvent(DTD, end);
        d->prologEnd = end;
        d->afterEvent();
    }

    static void onEntityDecl(void *ud, const XML_Char *name, int isParameter, const XML_Char *value, int valueLength,
                             const XML_Char *, const XML_Char *systemId, const XML_Char *publicId,
                             const XML_Char *notationName)
    {
        Private *d = self(ud);
        if (isParameter)
            return;
        if (value)
            d->internalEntityDeclared = true;
        if (!d->noteEntityNesting(name, value, value ? std::size_t(valueLength) : 0)) {
            d->stopWithError("entity references nested too deeply");
            return;
        }
        const VelString n = utf8String(name);
        const VelString v = value ? utf8String(value, std::size_t(valueLength)) : VelString();
        d->entities.emplace_back(n, utf8String(notationName), utf8String(systemId), utf8String(publicId), v);
        if (systemId && !notationName)
            d->externalEntityBySystemId[systemId] = n;
    }

    static void onNotationDecl(void *ud, const XML_Char *name, const XML_Char *, const XML_Char *systemId,
                               const XML_Char *publicId)
    {
        Private *d = self(ud);
        d->notations.emplace_back(utf8String(name), utf8String(systemId), utf8String(publicId));
    }

    static void onSkippedEntity(void *ud, const XML_Char *name, int isParameter)
    {
        Private *d = self(ud);
        if (isParameter || d->inDtd)
            return;
        d->enterEvent();
        if (!d->countNodes(1))
            return;
        Event &e = d->pushEvent(EntityReference, d->eventEnd());
        e.name = d->strings.get(name);
        d->afterEvent();
    }

    static int onExternalEntityRef(XML_Parser arg, const XML_Char *context, const XML_Char *, const XML_Char *systemId,
                                   const XML_Char *)
    {
        Private *d = reinterpret_cast<Private *>(arg);
        d->enterEvent();
        if (!d->countNodes(1))
            return XML_STATUS_OK;
        const NameEntry *name = nullptr;
        auto it = d->externalEntityBySystemId.find(systemId);
        if (it != d->externalEntityBySystemId.end()) {
            const std::string utf8 = it->second.toStdString();
            name = d->strings.get(utf8.c_str(), utf8.size());
        } else if (context) {
            // The context lists namespace bindings ("prefix=uri") and the open entities,
            // separated by form feeds; the entity is the part without '='.
            const char *s = context;
            while (*s) {
                const char *e = s;
                while (*e && *e != '\f')
                    ++e;
                if (std::memchr(s, '=', std::size_t(e - s)) == nullptr && e > s)
                    name = d->strings.get(s, std::size_t(e - s));
                s = *e ? e + 1 : e;
            }
        }
        if (!name)
            name = d->strings.get("");
        Event &e = d->pushEvent(EntityReference, d->eventEnd());
        e.name = name;
        d->afterEvent();
        return XML_STATUS_OK;
    }

    // ---------------------------------------------------------------- errors

    void setPendingError(Error code, const VelString &message, std::int64_t byte)
    {
        if (pendingErrorSet)
            return;
        pendingErrorSet = true;
        pendingErrorCode = code;
        pendingErrorMessage = message;
        pendingErrorByte = byte;
        // Text the error cut short (a half-expanded entity, say) is not reported.
        if (!events.empty() && events.size() > head && events.back().open)
            events.pop_back();
    }

    void takeExpatError(bool final)
    {
        const XML_Error code = XML_GetErrorCode(parser);
        const bool endOfInput = code == XML_ERROR_NO_ELEMENTS || code == XML_ERROR_UNCLOSED_TOKEN ||
                                code == XML_ERROR_PARTIAL_CHAR || code == XML_ERROR_UNCLOSED_CDATA_SECTION;
        // Input given in pieces runs dry here without an error of Expat's: the reader reports the
        // premature end at the end of input when asked for more (the final piece is only fed
        // once the document element is closed).
        if (fedWhole && endOfInput && !rootClosed)
            return;
        XML_Index at = XML_GetCurrentByteIndex(parser);
        std::int64_t byte = at < 0 ? fedEnd : std::int64_t(at);
        std::string message = XML_ErrorString(code) ? XML_ErrorString(code) : "not well-formed";
        if (code == XML_ERROR_ABORTED && abortMessage)
            message = abortMessage;
        if (code == XML_ERROR_UNDEFINED_ENTITY) {
            // Expat points at the reference in content, at the start tag for one in an
            // attribute value: take the first reference from there that names nothing declared.
            const char *p = nullptr;
            std::size_t n = 0;
            if (windowSlice(byte, windowEnd(), p, n)) {
                n = std::min<std::size_t>(n, 65536);
                for (std::size_t i = 0; i < n; ++i) {
                    if (p[i] != '&' || i + 1 >= n || p[i + 1] == '#')
                        continue;
                    std::size_t k = i + 1;
                    while (k < n && k - i < 256 && p[k] != ';')
                        ++k;
                    if (k >= n || p[k] != ';')
                        break;
                    const std::string name(p + i + 1, k - i - 1);
                    if (!isKnownEntity(name)) {
                        message = "undefined entity '" + name + "'";
                        byte += std::int64_t(i);
                        break;
                    }
                    i = k;
                }
            }
        }
        Error kind = NotWellFormedError;
        if (final && endOfInput)
            kind = PrematureEndOfDocumentError;
        setPendingError(kind, VelString::fromUtf8(message), byte);
    }

    bool isKnownEntity(const std::string &name) const
    {
        if (name == "lt" || name == "gt" || name == "amp" || name == "apos" || name == "quot")
            return true;
        const VelString n = VelString::fromUtf8(name);
        for (const VelXmlStreamEntityDeclaration &e : entities)
            if (e.name() == n)
                return true;
        return false;
    }

    void afterParse(XML_Status status, bool final)
    {
        if (status == XML_STATUS_SUSPENDED) {
            suspended = true;
            stopRequested = false;
            return;
        }
        suspended = false;
        stopRequested = false;
        if (status == XML_STATUS_ERROR) {
            takeExpatError(final);
            return;
        }
        XML_ParsingStatus ps;
        XML_GetParsingStatus(parser, &ps);
        if (ps.parsing == XML_FINISHED || (final && ps.finalBuffer)) {
            finished = true;
            pushEvent(EndDocument, fedEnd);
        }
    }

    void feed(const char *data, std::size_t n, bool final, const VelByteArray *holder = nullptr)
    {
        if (n)
            appendToWindow(data, n, holder);
        if (n)
            noteFed(data, n);
        fedEnd += std::int64_t(n);
        afterParse(XML_Parse(parser, data, int(n), final), final);
    }

    // Decides the encoding from the first bytes. False while more bytes are needed.
    bool decideEncoding(const char *data, std::size_t n, bool exhausted, std::size_t &bomLength)
    {
        const auto *p = reinterpret_cast<const unsigned char *>(data);
        if (textMode) {
            if (n < 3 && !exhausted && std::memcmp(p, "\xEF\xBB\xBF", n) == 0)
                return false;
            decoder.init(Decoder::Kind::Utf8);
            bomLength = (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) ? 3 : 0;
            return true;
        }
        if (n < 4 && !exhausted)
            return false;
        const SniffResult s = sniffFamily(p, n);
        std::string declared;
        const int found = findDeclaredEncoding(p, n, s, exhausted, declared);
        if (found == -2) {
            failDecision("XML declaration too long");
            return true;
        }
        if (found < 0)
            return false;
        const std::string folded = foldEncodingName(declared);
        auto is16 = [&] {
            return folded == "utf16" || folded == "utf16le" || folded == "utf16be" || folded == "iso10646ucs2" ||
                   folded == "ucs2" || folded == "unicode" || folded == "csunicode";
        };
        auto is32 = [&] {
            return folded == "utf32" || folded == "utf32le" || folded == "utf32be" || folded == "iso10646ucs4" ||
                   folded == "ucs4" || folded == "csucs4";
        };
        const char *incorrect = "encoding specified in XML declaration is incorrect";
        bool ok = true;
        switch (s.family) {
        case Family::Utf16LE:
        case Family::Utf16BE: {
            const bool le = s.family == Family::Utf16LE;
            if (found == 1 && (!is16() || (folded == "utf16le" && !le) || (folded == "utf16be" && le))) {
                failDecision(incorrect);
                return true;
            }
            decoder.init(le ? Decoder::Kind::Utf16LE : Decoder::Kind::Utf16BE);
            decoder.setName(le ? "UTF-16LE" : "UTF-16BE");
            break;
        }
        case Family::Utf32LE:
        case Family::Utf32BE: {
            const bool le = s.family == Family::Utf32LE;
            if (found == 1 && (!is32() || (folded == "utf32le" && !le) || (folded == "utf32be" && le))) {
                failDecision(incorrect);
                return true;
            }
            ok = decoder.init(Decoder::Kind::Icu, le ? "UTF-32LE" : "UTF-32BE");
            decoder.setName(le ? "UTF-32LE" : "UTF-32BE");
            break;
        }
        case Family::Ebcdic:
            if (found != 1) {
                failDecision("unknown encoding");
                return true;
            }
            ok = decoder.init(Decoder::Kind::Icu, declared);
            decoder.setName(declared);
            break;
        default:
            if (found != 1) {
                decoder.init(Decoder::Kind::Utf8);
                decoder.setName("UTF-8");
                break;
            }
            if (is16() || is32() || (s.hasBom && folded != "utf8")) {
                failDecision(incorrect);
                return true;
            }
            decoder.setName(declared);
            if (folded == "utf8") {
                decoder.init(Decoder::Kind::Utf8);
            } else if (folded == "usascii" || folded == "ascii" || folded == "ansix341968" || folded == "iso646us" ||
                       folded == "us" || folded == "csascii") {
                decoder.init(Decoder::Kind::Ascii);
            } else if (folded == "iso88591" || folded == "latin1" || folded == "l1" || folded == "isoir100" ||
                       folded == "cp819" || folded == "ibm819" || folded == "csisolatin1" || folded == "iso885911987") {
                decoder.init(Decoder::Kind::Latin1);
            } else {
                ok = decoder.init(Decoder::Kind::Icu, declared);
            }
            break;
        }
        if (!ok) {
            failDecision("unknown encoding '" + shortened(declared) + "'");
            return true;
        }
        bomLength = s.bomLength;
        return true;
    }

    void failDecision(const std::string &message)
    {
        inputBroken = true;
        setPendingError(NotWellFormedError, VelString::fromUtf8(message), 0);
    }

    // Hands bytes to the decoder and the result to Expat.
    void processInput(const char *data, std::size_t n, bool final, const VelByteArray *holder = nullptr)
    {
        if (!decided) {
            if (sniffBuffer.empty() && n > 0) {
                // Usually the first chunk tells: decide on it where it lies.
                std::size_t bom = 0;
                if (decideEncoding(data, n, final, bom)) {
                    decided = true;
                    if (!inputBroken)
                        decodeAndFeed(data + bom, n - bom, final, holder);
                    return;
                }
            }
            sniffBuffer.append(data, n);
            // Input given a few bytes at a time is looked at again only when it may end the
            // declaration or has doubled, so that a long declaration costs linear time.
            if (!final && sniffBuffer.size() < 2 * sniffTried && !std::memchr(data, '>', n))
                return;
            sniffTried = sniffBuffer.size();
            std::size_t bom = 0;
            if (!decideEncoding(sniffBuffer.data(), sniffBuffer.size(), final, bom))
                return;
            decided = true;
            if (inputBroken)
                return;
            std::string first = sniffBuffer.substr(bom);
            sniffBuffer.clear();
            decodeAndFeed(first.data(), first.size(), final);
            return;
        }
        decodeAndFeed(data, n, final, holder);
    }

    void decideAtInputEnd()
    {
        std::size_t bom = 0;
        decideEncoding(sniffBuffer.data(), sniffBuffer.size(), true, bom);
        decided = true;
        if (inputBroken)
            return;
        std::string first = sniffBuffer.substr(bom);
        sniffBuffer.clear();
        // Not final: the end of the input is reported as it is for any document cut short.
        decodeAndFeed(first.data(), first.size(), false);
    }

    void decodeAndFeed(const char *data, std::size_t n, bool final, const VelByteArray *holder = nullptr)
    {
        if (decoder.passThrough()) {
            feed(data, n, final, holder);
            return;
        }
        decoded.clear();
        const bool ok = decoder.decode(data, n, final, decoded);
        if (!ok) {
            inputBroken = true;
            feed(decoded.data(), decoded.size(), false);
            if (!pendingErrorSet)
                setPendingError(
                    NotWellFormedError,
                    VelString::fromUtf8("invalid byte sequence for encoding '" + shortened(decoder.name()) + "'"),
                    fedEnd);
            return;
        }
        feed(decoded.data(), decoded.size(), final);
    }

    // ---------------------------------------------------------------- the pull side

    void resetQueue()
    {
        expansionAt = -1;
        if (head >= events.size()) {
            events.clear();
            arena.clear();
            attrPool.clear();
            attrBytes.clear();
            head = 0;
        } else if (head > 0) {
            // Only an open character record is left; move it and its text to the front.
            Event e = events[head];
            if (e.textBegin > 0 && e.textLen)
                std::memmove(arena.data(), arena.data() + e.textBegin, e.textLen);
            arena.resize(e.textLen);
            e.textBegin = 0;
            events.clear();
            events.push_back(e);
            attrPool.clear();
            attrBytes.clear();
            head = 0;
        }
        trimWindow();
    }

    // Gets Expat to produce more events. False when the input has run dry for now.
    bool refill()
    {
        resetQueue();
        if (suspended) {
            XML_ParsingStatus ps;
            XML_GetParsingStatus(parser, &ps);
            afterParse(XML_ResumeParser(parser), ps.finalBuffer != XML_FALSE);
            return true;
        }
        if (finished || inputBroken)
            return false;
        const char *data = nullptr;
        std::size_t n = 0;
        const VelByteArray *holder = nullptr;
        bool rest = false;
        if (pullInput(data, n, holder, rest)) {
            // The rest of a complete input goes as Expat's final piece, once the prolog (where
            // the end of input tells Expat more than running dry would) is behind.
            fedWhole = rest;
            const std::uint64_t eventsBefore = eventsMade;
            const std::uint64_t textBefore = textMade;
            processInput(data, n, rest, holder);
            const bool progress = eventsMade != eventsBefore || textMade != textBefore || pendingErrorSet;
            chunkSize = progress ? kChunkSize : std::min(chunkSize * 2, kMaxChunkSize);
            return true;
        }
        if (!decided && completeInput && !sniffBuffer.empty()) {
            // A complete input too short to settle the encoding as it went: it is all there is,
            // so decide on it now and let Expat find what is wrong with it.
            decideAtInputEnd();
            return true;
        }
        if (textInvalidAt) {
            inputBroken = true;
            setPendingError(NotWellFormedError, VelString("invalid UTF-16 text: unpaired surrogate"), fedEnd);
            return true;
        }
        if (rootClosed) {
            // The document element is complete: what is left is the end of the input.
            processInput(nullptr, 0, true);
            return true;
        }
        return false;
    }

    // Over an input that is one array fed from its start, the token's position is worked out
    // only when it is asked for; a sink's own records may take theirs in one pass at the end
    // (deferredPosition()).
    void take(const Event &e)
    {
        current = e;
        type = e.type;
        textCached = false;
        whitespaceState = -1;
        attributesBuilt = false;
        if (positionBase && !positionFrozen && externalWindow) {
            staleByte = e.endByte;
            positionStale = true;
        } else {
            setPosition(e.endByte);
        }
    }

    void settlePosition()
    {
        if (positionStale)
            setPosition(staleByte);
    }

    // The cursor goes where it would have gone had the last token been placed as it was taken:
    // it only ever moves forward, so a later position before it stays where the token left it.
    void settleCursor()
    {
        if (!positionStale)
            return;
        positionStale = false;
        advanceCursor(staleByte);
    }

    // The line and column of a byte offset, counted from the start of the input as the cursor
    // counts them. Like the cursor this one only moves forward: asked in the order the tokens
    // came, it gives each the position the reader would have given it when it was taken.
    void deferredPositions(const std::int64_t *bytes, std::size_t count, std::int64_t *lines, std::int64_t *columns)
    {
        const std::int64_t limit = positionFrozen ? positionLimit : fedEnd;
        std::int64_t clamped[kPositionBatch];
        for (std::size_t done = 0; done < count;) {
            const std::size_t n = std::min(count - done, kPositionBatch);
            for (std::size_t i = 0; i < n; ++i) {
                batchByte = std::max(batchByte, std::min(bytes[done + i], limit));
                clamped[i] = batchByte;
            }
            batch.at(reinterpret_cast<const unsigned char *>(positionBase), limit, clamped, n, lines + done,
                     columns + done);
            done += n;
        }
    }
    static constexpr std::size_t kPositionBatch = 256;

    // The current start tag's attributes, made the first time they are asked for.
    const VelXmlStreamAttributes &currentAttributes()
    {
        static const VelXmlStreamAttributes none;
        if (type != StartElement)
            return none;
        if (attributesBuilt)
            return attributes;
        attributesBuilt = true;
        // The list keeps its entries from the last start tag: a name that is the same shared
        // string is left as it is, which saves the count traffic of copying it again.
        attributes.resize(current.attrCount);
        auto assign = [](VelString &to, const VelString &from) {
            if (!to.isSharedWith(from))
                to = from;
        };
        for (std::size_t i = 0; i < current.attrCount; ++i) {
            const RawAttribute &a = attrPool[current.attrBegin + i];
            VelXmlStreamAttribute &out = attributes[i];
            assign(out.m_namespaceUri, a.name->uri);
            assign(out.m_name, a.name->local);
            assign(out.m_prefix, a.name->prefix);
            assign(out.m_qualifiedName, a.name->qname);
            if (a.value.isNull())
                assignAttributeValue(out.m_value, attrBytes.data() + a.valueBegin, a.valueLength);
            else
                assign(out.m_value, a.value);
            out.m_isDefault = a.isDefault;
        }
        return attributes;
    }

    TokenType readNext()
    {
        if (type == EndDocument)
            return type;
        if (error != NoError) {
            if (error != PrematureEndOfDocumentError || fatal)
                return Invalid;
            error = NoError;
            errorString = VelString();
        }
        if (!ensureParser()) {
            setError(NotWellFormedError, VelString("out of memory"));
            return Invalid;
        }
        for (;;) {
            if (head < events.size()) {
                const Event &e = events[head];
                if (!e.open) {
                    ++head;
                    take(e);
                    return type;
                }
            }
            if (pendingErrorSet) {
                pendingErrorSet = false;
                fatal = true;
                events.clear();
                head = 0;
                attributes.clear();
                attributesBuilt = true;
                setPosition(pendingErrorByte);
                error = pendingErrorCode;
                errorString = pendingErrorMessage;
                type = Invalid;
                return type;
            }
            if (!refill()) {
                setPositionAtInputEnd();
                error = PrematureEndOfDocumentError;
                errorString = VelString("premature end of document");
                type = Invalid;
                attributes.clear();
                attributesBuilt = true;
                return type;
            }
        }
    }

    // More input mends running dry: reading may go on.
    void resumeAfterPremature()
    {
        if (error == PrematureEndOfDocumentError && !fatal) {
            error = NoError;
            errorString = VelString();
        }
    }

    void setError(Error code, const VelString &message)
    {
        fatal = true;
        error = code;
        errorString = message;
        type = Invalid;
        attributes.clear();
        attributesBuilt = true;
    }

    const char *currentText(std::size_t &n) const
    {
        n = current.textLen;
        return arena.data() + current.textBegin;
    }

    // The current token's text as a string, made once per token.
    const VelString &currentTextString()
    {
        if (!textCached) {
            std::size_t n = 0;
            const char *p = currentText(n);
            textCache = valueString(p ? p : "", n);
            textCached = true;
        }
        return textCache;
    }
};

// -------------------------------------------------------------------- public surface

void velSetTokenSink(VelXmlStreamReader *reader, VelXmlTokenSink *sink)
{
    reader->d->sink = sink;
}

void VelXmlStreamReaderAccess::setStringMaker(VelXmlStreamReader &reader, VelXmlStringMaker maker)
{
    VelXmlStreamReader::Private &d = *reader.d;
    if (maker == d.stringMaker)
        return;
    d.stringMaker = maker;
    // Strings the old maker made stay with the nodes that hold them, not in the reader's caches,
    // where they would keep the storage they came from for as long as the reader lives.
    for (auto &slot : d.valueCache)
        slot.value = VelString();
    d.textCache = VelString();
    d.textCached = false;
}

VelXmlStringMaker VelXmlStreamReaderAccess::stringMaker(const VelXmlStreamReader &reader)
{
    return reader.d->stringMaker;
}

void velMarkInputComplete(VelXmlStreamReader *reader)
{
    reader->d->completeInput = true;
}

VelXmlStreamReader::VelXmlStreamReader() : d(std::make_unique<Private>()) {}

VelXmlStreamReader::VelXmlStreamReader(VelIODevice *device) : d(std::make_unique<Private>())
{
    d->device = device;
}

VelXmlStreamReader::VelXmlStreamReader(const VelByteArray &data) : d(std::make_unique<Private>())
{
    d->sawInput = true;
    d->addBytes(data);
}

VelXmlStreamReader::VelXmlStreamReader(VelAnyStringView text) : d(std::make_unique<Private>())
{
    d->addText(text);
}

void VelXmlStreamReaderAccess::setCompleteInput(VelXmlStreamReader &reader, const VelByteArray &data)
{
    // For a document's own parse: no more input is added to this reader.
    reader.d->sawInput = true;
    reader.d->completeInput = true;
    reader.d->addBytes(data);
}

VelXmlStreamReader::~VelXmlStreamReader() = default;

void VelXmlStreamReader::setDevice(VelIODevice *device)
{
    clear();
    d->device = device;
}

VelIODevice *VelXmlStreamReader::device() const
{
    return d->device;
}

void VelXmlStreamReader::addData(const VelByteArray &data)
{
    if (d->device)
        return; // a device is the only source once set
    d->completeInput = false;
    try {
        d->addBytes(data);
    } catch (...) {
        d->setError(NotWellFormedError, VelString("out of memory"));
        return;
    }
    d->resumeAfterPremature();
}

void VelXmlStreamReader::addData(VelAnyStringView text)
{
    if (d->device)
        return;
    d->completeInput = false;
    try {
        d->addText(text);
    } catch (...) {
        d->setError(NotWellFormedError, VelString("out of memory"));
        return;
    }
    d->resumeAfterPremature();
}

void VelXmlStreamReader::clear()
{
    const bool ns = d->nsProcessing;
    d = std::make_unique<Private>();
    d->nsProcessing = ns;
}

void VelXmlStreamReader::setNamespaceProcessing(bool on)
{
    if (!d->parser)
        d->nsProcessing = on;
}

bool VelXmlStreamReader::namespaceProcessing() const
{
    return d->nsProcessing;
}

bool VelXmlStreamReader::atEnd() const
{
    return d->type == EndDocument || d->error != NoError;
}

VelXmlStreamReader::TokenType VelXmlStreamReader::readNext()
{
    try {
        return d->readNext();
    } catch (...) {
        d->setError(NotWellFormedError, VelString("out of memory"));
        return Invalid;
    }
}

VelXmlStreamReader::TokenType VelXmlStreamReader::tokenType() const
{
    return d->type;
}

VelString VelXmlStreamReader::tokenString() const
{
    return VelString(tokenName(d->type));
}

VelXmlStreamReader::Error VelXmlStreamReader::error() const
{
    return d->error;
}

VelString VelXmlStreamReader::errorString() const
{
    return d->errorString;
}

void VelXmlStreamReader::raiseError(const VelString &message)
{
    d->setError(CustomError, message.isEmpty() ? VelString("custom error") : message);
}

std::int64_t VelXmlStreamReader::lineNumber() const
{
    d->settlePosition();
    return d->line;
}
std::int64_t VelXmlStreamReader::columnNumber() const
{
    d->settlePosition();
    return d->column;
}
std::int64_t VelXmlStreamReader::characterOffset() const
{
    d->settlePosition();
    return d->offset;
}

VelString VelXmlStreamReader::documentVersion() const
{
    return d->version;
}
VelString VelXmlStreamReader::documentEncoding() const
{
    return d->encoding;
}
bool VelXmlStreamReader::isStandaloneDocument() const
{
    return d->standalone;
}
bool VelXmlStreamReader::hasStandaloneDeclaration() const
{
    return d->hasStandalone;
}

VelString VelXmlStreamReader::dtdName() const
{
    return d->dtdName;
}
VelString VelXmlStreamReader::dtdPublicId() const
{
    return d->dtdPublicId;
}
VelString VelXmlStreamReader::dtdSystemId() const
{
    return d->dtdSystemId;
}
const VelXmlStreamEntityDeclarations &VelXmlStreamReader::entityDeclarations() const
{
    return d->entities;
}
const VelXmlStreamNotationDeclarations &VelXmlStreamReader::notationDeclarations() const
{
    return d->notations;
}

VelString VelXmlStreamReader::name() const
{
    switch (d->type) {
    case StartElement:
    case EndElement:
        return d->current.name ? d->current.name->local : VelString();
    case EntityReference:
        return d->current.name ? d->current.name->qname : VelString();
    default:
        return VelString();
    }
}

VelString VelXmlStreamReader::qualifiedName() const
{
    switch (d->type) {
    case StartElement:
    case EndElement:
    case EntityReference:
        return d->current.name ? d->current.name->qname : VelString();
    default:
        return VelString();
    }
}

VelString VelXmlStreamReader::namespaceUri() const
{
    if ((d->type == StartElement || d->type == EndElement) && d->current.name)
        return d->current.name->uri;
    return VelString();
}

VelString VelXmlStreamReader::prefix() const
{
    if ((d->type == StartElement || d->type == EndElement) && d->current.name)
        return d->current.name->prefix;
    return VelString();
}

const VelXmlStreamAttributes &VelXmlStreamReader::attributes() const
{
    try {
        return d->currentAttributes();
    } catch (...) {
        // The token is lost with its attributes: reading stops here with the error.
        static const VelXmlStreamAttributes none;
        d->setError(NotWellFormedError, VelString("out of memory"));
        return none;
    }
}

VelString VelXmlStreamReader::text() const
{
    switch (d->type) {
    case Characters:
    case Comment:
        return d->currentTextString();
    case DTD:
        return d->dtdText;
    case EntityReference:
        return VelString::empty();
    default:
        return VelString();
    }
}

bool VelXmlStreamReader::isCDATA() const
{
    return d->type == Characters && d->current.cdata;
}

bool VelXmlStreamReader::isWhitespace() const
{
    if (d->type != Characters)
        return false;
    if (d->whitespaceState < 0) {
        std::size_t n = 0;
        const auto *p = reinterpret_cast<const unsigned char *>(d->currentText(n));
        // Space, tab, LF and CR as bits of one word: one shift and test a byte.
        constexpr std::uint64_t spaces = (1ULL << 0x20) | (1ULL << 0x9) | (1ULL << 0xA) | (1ULL << 0xD);
        std::size_t i = 0;
        while (i < n && p[i] <= 0x20 && ((spaces >> p[i]) & 1))
            ++i;
        d->whitespaceState = i == n ? 1 : 0;
    }
    return d->whitespaceState == 1;
}

VelString VelXmlStreamReader::processingInstructionTarget() const
{
    if (d->type == ProcessingInstruction && d->current.name)
        return d->current.name->qname;
    return VelString();
}

VelString VelXmlStreamReader::processingInstructionData() const
{
    if (d->type != ProcessingInstruction)
        return VelString();
    return d->currentTextString();
}

std::int64_t VelXmlStreamReaderAccess::bytesConsumed(const VelXmlStreamReader &reader)
{
    return reader.d->bytesConsumed;
}

bool VelXmlStreamReaderAccess::completeTextAsUtf8(const VelXmlStreamReader &reader, const char *&data,
                                                  std::size_t &size)
{
    const VelXmlStreamReader::Private &d = *reader.d;
    if (!d.textMode || !d.completeInput || d.textInvalidAt || d.parser || d.pending.size() != 1 || d.pendingOffset)
        return false;
    const VelByteArray &bytes = d.pending.front();
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const std::size_t n = std::size_t(bytes.size());
    // Text ignores its declared encoding; bytes that sniff as another family would not.
    if (sniffFamily(p, n).family != Family::Utf8)
        return false;
    data = bytes.constData();
    size = n;
    return true;
}

bool VelXmlStreamReaderAccess::deferredTokenEnd(const VelXmlStreamReader &reader, std::int64_t &byte)
{
    if (!reader.d->positionStale)
        return false;
    byte = reader.d->staleByte;
    return true;
}

void VelXmlStreamReaderAccess::deferredPositions(const VelXmlStreamReader &reader, const std::int64_t *bytes,
                                                 std::size_t count, std::int64_t *lines, std::int64_t *columns)
{
    reader.d->deferredPositions(bytes, count, lines, columns);
}
