// Escaping, quoting, indentation and the buffered writer shared by every node kind.
#include "veldomsave_p.h"

#include "core/velunicode_p.h"
#include <velcore/vellogging.h>

#include <algorithm>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

constexpr std::uint64_t bit(char16_t c)
{
    return std::uint64_t(1) << c;
}

// Every character that some rule may replace is below 64, so one mask test rejects the rest.
std::uint64_t escapeMask(bool escapeQuotes, bool escapeWhitespace, bool escapeCarriageReturn)
{
    std::uint64_t mask = bit(u'<') | bit(u'&') | bit(u'>');
    if (escapeQuotes)
        mask |= bit(u'"');
    if (escapeWhitespace)
        mask |= bit(u'\t') | bit(u'\n') | bit(u'\r');
    else if (escapeCarriageReturn)
        mask |= bit(u'\r');
    return mask;
}

// The reference that replaces text[i], or an empty view when the code unit stays. Replacements
// end with ';', so looking at the original text for "]]" before ">" is the same as looking at
// the escaped copy.
std::u16string_view replacementAt(const char16_t *text, std::size_t i, std::uint64_t mask)
{
    const char16_t c = text[i];
    if (c >= 64 || ((mask >> c) & 1) == 0)
        return {};
    switch (c) {
    case u'<':
        return u"&lt;";
    case u'&':
        return u"&amp;";
    case u'"':
        return u"&quot;";
    case u'>':
        if (i >= 2 && text[i - 1] == u']' && text[i - 2] == u']')
            return u"&gt;";
        return {};
    case u'\t':
        return u"&#x9;";
    case u'\n':
        return u"&#xa;";
    case u'\r':
        return u"&#xd;";
    default:
        return {};
    }
}

// Whether any of the 8 code units at p is one that the rules may replace. Most text has none,
// so the scan skips it 8 code units at a time.
template <bool Quotes, bool Whitespace, bool CarriageReturn> bool blockHasCandidate(const char16_t *p)
{
    using Units = std::uint16_t __attribute__((vector_size(16)));
    Units v; // compared with scalars of its element type (clang rejects char16_t ones)
    std::memcpy(&v, p, sizeof v);
    // Control characters are not XML characters: they are looked at too, to be refused.
    auto hits = (v == std::uint16_t(u'<')) | (v == std::uint16_t(u'&')) | (v == std::uint16_t(u'>')) |
                (v < std::uint16_t(0x20));
    if constexpr (Quotes)
        hits |= v == std::uint16_t(u'"');
    if constexpr (Whitespace)
        hits |= (v == std::uint16_t(u'\t')) | (v == std::uint16_t(u'\n')) | (v == std::uint16_t(u'\r'));
    else if constexpr (CarriageReturn)
        hits |= v == std::uint16_t(u'\r');
    std::uint64_t halves[2];
    std::memcpy(halves, &hits, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

// Calls run(start, length) for each stretch that stays and replace(reference) for each code
// unit that is replaced, in text order.
// Answers whether the text holds a control character that XML does not allow (it is written as
// it is; the caller decides what to make of it).
template <bool Quotes, bool Whitespace, bool CarriageReturn, typename Run, typename Replace>
bool scanEscapes(std::u16string_view text, Run &&run, Replace &&replace)
{
    bool invalid = false;
    const std::uint64_t mask = escapeMask(Quotes, Whitespace, CarriageReturn);
    const char16_t *data = text.data();
    const std::size_t n = text.size();
    std::size_t runStart = 0;
    std::size_t i = 0;
    while (i < n) {
        while (i + 8 <= n && !blockHasCandidate<Quotes, Whitespace, CarriageReturn>(data + i))
            i += 8;
        for (const std::size_t end = std::min(i + 8, n); i < end; ++i) {
            if (const char16_t c = data[i]; c >= 64 || ((mask >> c) & 1) == 0) {
                if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r')
                    invalid = true;
                continue;
            }
            const std::u16string_view replacement = replacementAt(data, i, mask);
            if (replacement.empty())
                continue;
            run(runStart, i - runStart);
            replace(replacement);
            runStart = i + 1;
        }
    }
    run(runStart, n - runStart);
    return invalid;
}

// Whether any of the n code units at p is one that the rules may replace.
template <bool Quotes, bool Whitespace, bool CarriageReturn> bool anyCandidate(const char16_t *p, std::size_t n)
{
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 <= n; i += 8) {
            if (blockHasCandidate<Quotes, Whitespace, CarriageReturn>(p + i))
                return true;
        }
        return blockHasCandidate<Quotes, Whitespace, CarriageReturn>(p + n - 8); // the last, overlapping
    }
    const std::uint64_t mask = escapeMask(Quotes, Whitespace, CarriageReturn) | 0xffffffffu;
    for (std::size_t i = 0; i < n; ++i) {
        if (const char16_t c = p[i]; c < 64 && ((mask >> c) & 1) != 0)
            return true;
    }
    return false;
}

bool anyCandidate(const char16_t *p, std::size_t n, bool escapeQuotes, bool escapeWhitespace, bool escapeCarriageReturn)
{
    if (escapeWhitespace)
        return escapeQuotes ? anyCandidate<true, true, false>(p, n) : anyCandidate<false, true, false>(p, n);
    if (escapeCarriageReturn)
        return escapeQuotes ? anyCandidate<true, false, true>(p, n) : anyCandidate<false, false, true>(p, n);
    return escapeQuotes ? anyCandidate<true, false, false>(p, n) : anyCandidate<false, false, false>(p, n);
}

template <typename Run, typename Replace>
bool scanEscapes(std::u16string_view text, bool escapeQuotes, bool escapeWhitespace, bool escapeCarriageReturn,
                 Run &&run, Replace &&replace)
{
    // The combinations the writers use, and the rest for the routine itself.
    if (escapeWhitespace) {
        if (escapeQuotes)
            return scanEscapes<true, true, false>(text, run, replace);
        return scanEscapes<false, true, false>(text, run, replace);
    }
    if (escapeCarriageReturn) {
        if (escapeQuotes)
            return scanEscapes<true, false, true>(text, run, replace);
        return scanEscapes<false, false, true>(text, run, replace);
    }
    if (escapeQuotes)
        return scanEscapes<true, false, false>(text, run, replace);
    return scanEscapes<false, false, false>(text, run, replace);
}

bool isHighSurrogate(char16_t c)
{
    return (c & 0xfc00) == 0xd800;
}

// Gives the array room for needed elements. Reserving ahead of the append lets a block that
// nobody shares grow in place (or be remapped), where appending alone would copy it.
//
// Writing a fresh block of many megabytes costs a page fault per 4 KB page, about as much as
// writing the text itself; such blocks are backed by huge pages where the system offers them.
// They are sized to end on a page boundary, so that the advice covers the block's mapping
// exactly and the mapping can still grow without being copied.
template <typename Array> void makeRoom(Array &array, std::int64_t needed)
{
    const std::int64_t capacity = array.capacity();
    if (capacity >= needed)
        return;
    constexpr std::int64_t unit = sizeof(*array.data());
    constexpr std::int64_t page = 4096, large = std::int64_t(4) << 20;
    // Block header, allocator header and terminator: less than this many bytes.
    constexpr std::int64_t overhead = 64;
    std::int64_t wanted = std::max<std::int64_t>({needed, capacity + capacity / 2, 16 * 1024});
    if (wanted * unit >= large)
        wanted = (((wanted * unit + overhead + page - 1) & ~(page - 1)) - overhead) / unit;
    array.reserve(wanted);
#if defined(MADV_HUGEPAGE)
    const std::int64_t bytes = array.capacity() * unit;
    if (bytes >= large) {
        const auto begin = reinterpret_cast<std::uintptr_t>(array.data());
        const std::uintptr_t first = begin & ~std::uintptr_t(page - 1);
        const std::uintptr_t last = (begin + std::uintptr_t(bytes + unit) + page - 1) & ~std::uintptr_t(page - 1);
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
    }
#endif
}

} // namespace

VelDomWriter::VelDomWriter(VelTextStream &stream) noexcept : m_mode(Streaming), m_stream(&stream), m_buffer(m_local) {}

VelDomWriter::VelDomWriter(VelString *target) : m_mode(Utf16), m_target(target), m_buffer(m_local)
{
    *target = VelString();
}

VelDomWriter::VelDomWriter(VelByteArray *target) : m_mode(Utf8), m_bytes(target), m_buffer(m_local)
{
    *target = VelByteArray();
}

VelDomWriter::~VelDomWriter()
{
    finish();
}

void VelDomWriter::finish()
{
    switch (m_mode) {
    case Streaming:
        drain();
        return;
    case Utf16:
        if (finished())
            break;
        m_handedOn += std::int64_t(m_size);
        if (m_buffer == m_local) {
            // A short text: a block of its own size, not the room a long one grows in.
            if (m_size != 0)
                *m_target = VelString(m_local, std::int64_t(m_size));
            m_size = 0;
            break;
        }
        m_capacity = 0; // the end: no more room wanted
        flushBuffer();
        // The caller keeps the text: the room left of its last growth goes back.
        if (m_target->capacity() - m_target->size() > m_target->size() / 8)
            m_target->squeeze();
        break;
    case Utf8:
        if (finished())
            break;
        m_capacity = 0; // the end: no surrogate waits for its partner
        m_handedOn += std::int64_t(m_size);
        flushBuffer();
        break;
    }
    // Nothing more is taken.
    m_target = nullptr;
    m_bytes = nullptr;
    m_handedOn += std::int64_t(m_size);
    m_buffer = m_local;
    m_size = 0;
    m_capacity = 0;
}

// From the first overflow on, a string sink writes straight into its target's spare room, which
// grows in place; the local buffer only collects short outputs.
void VelDomWriter::writeInPlace(std::size_t room)
{
    const std::int64_t size = m_target->size();
    makeRoom(*m_target, size + std::int64_t(room));
    m_buffer = m_target->data() + size;
    m_capacity = std::size_t(m_target->capacity() - size);
}

void VelDomWriter::flushBuffer()
{
    if (m_size == 0)
        return;
    if (m_mode == Utf16) {
        if (m_buffer == m_local) {
            // The first flush: from here on the target is written in place (finish() counts on
            // the local buffer being in use only while the target is still empty).
            makeRoom(*m_target, m_target->size() + std::int64_t(m_size));
            m_target->append(m_buffer, std::int64_t(m_size));
            m_size = 0;
            writeInPlace(LocalCapacity);
            return;
        }
        // Written in place: the units are there already, only the size moves. Then room for a
        // buffer's worth more, as emptying the local buffer would give.
        const std::int64_t size = m_target->size() + std::int64_t(m_size);
        m_target->resizeForOverwrite(size);
        m_size = 0;
        if (m_capacity != 0) // not the end
            writeInPlace(LocalCapacity);
        return;
    }
    // Once finished (capacity 0) a trailing high surrogate has no partner to wait for.
    std::size_t n = m_size;
    if (m_capacity != 0 && isHighSurrogate(m_buffer[n - 1]))
        --n;
    char encoded[3 * LocalCapacity];
    const std::int64_t length = VelPrivate::encodeUtf8(m_buffer, std::int64_t(n), encoded);
    makeRoom(*m_bytes, m_bytes->size() + length);
    m_bytes->append(encoded, length);
    if (n != m_size)
        m_buffer[0] = m_buffer[n];
    m_size -= n;
}

void VelDomWriter::overflow(const char16_t *s, std::size_t n)
{
    switch (m_mode) {
    case Streaming:
        drain();
        if (n <= LocalCapacity / 2) {
            std::memcpy(m_buffer, s, n * sizeof(char16_t));
            m_size = n;
        } else {
            m_stream->write(s, std::int64_t(n));
            m_handedOn += std::int64_t(n);
        }
        return;
    case Utf16: {
        if (finished())
            return;
        m_handedOn += std::int64_t(m_size);
        flushBuffer();
        writeInPlace(n);
        std::memcpy(m_buffer, s, n * sizeof(char16_t));
        m_size = n;
        return;
    }
    case Utf8:
        if (finished())
            return;
        // Long runs pass through the buffer too, so a surrogate pair is never encoded in halves.
        while (n != 0) {
            if (m_size == m_capacity) {
                const std::size_t before = m_size;
                flushBuffer();
                m_handedOn += std::int64_t(before - m_size);
            }
            const std::size_t part = std::min(n, m_capacity - m_size);
            copyUnits(m_buffer + m_size, s, part);
            m_size += part;
            s += part;
            n -= part;
        }
        return;
    }
}

std::size_t VelDomWriter::nextUnencodable(std::u16string_view text, std::size_t from, std::size_t *length) const
{
    for (std::size_t i = from; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c < 0x80)
            continue;
        char32_t code = c;
        std::size_t units = 1;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            units = 2;
        }
        if (!m_stream->canEncode(code)) {
            *length = units;
            return i;
        }
        i += units - 1;
    }
    *length = 0;
    return text.size();
}

void VelDomWriter::putReference(char32_t c)
{
    static const char16_t digits[] = u"0123456789ABCDEF";
    char16_t out[12] = {u'&', u'#', u'x'};
    std::size_t n = 3;
    int shift = 20;
    while (shift > 0 && ((c >> shift) & 0xF) == 0)
        shift -= 4;
    for (; shift >= 0; shift -= 4)
        out[n++] = digits[(c >> shift) & 0xF];
    out[n++] = u';';
    put(std::u16string_view(out, n));
}

namespace {

char32_t codePointAt(std::u16string_view text, std::size_t i, std::size_t units)
{
    if (units == 2)
        return 0x10000 + ((char32_t(text[i]) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
    return text[i];
}

// "00E9", "1F600": how a character is named in a message.
VelString codePointName(char32_t c)
{
    static const char16_t digits[] = u"0123456789ABCDEF";
    char16_t out[8];
    std::size_t n = 0;
    for (int shift = c > 0xFFFFF ? 20 : c > 0xFFFF ? 16 : 12; shift >= 0; shift -= 4)
        out[n++] = digits[(c >> shift) & 0xF];
    VelString name;
    name.append(out, std::int64_t(n));
    return name;
}

} // namespace

bool VelDomWriter::checkEncodable(std::u16string_view text, const char16_t *what)
{
    if (!referencing())
        return true;
    std::size_t units = 0;
    const std::size_t at = nextUnencodable(text, 0, &units);
    if (at == text.size())
        return true;
    const char32_t c = codePointAt(text, at, units);
    fail(VelString(u"VelDomNode::save(): %1 holds U+%2, which the encoding %3 cannot hold, and XML allows no "
                   u"character reference there; the save stops")
             .arg(VelString(what))
             .arg(codePointName(c))
             .arg(VelString(VelStringConverter::nameForEncoding(m_stream->encoding()))));
    return false;
}

void VelDomWriter::putCDATAText(std::u16string_view text, bool *open)
{
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t units = 0;
        const std::size_t at = nextUnencodable(text, start, &units);
        if (at > start) {
            if (!*open)
                put(u"<![CDATA[");
            *open = true;
            put(text.substr(start, at - start));
        }
        if (at == text.size())
            return;
        if (*open)
            put(u"]]>");
        *open = false;
        putReference(codePointAt(text, at, units));
        start = at + units;
    }
}

void VelDomWriter::putEscaped(std::u16string_view text, bool escapeQuotes, bool escapeWhitespace,
                              bool escapeCarriageReturn)
{
    if (!referencing()) {
        putEscapedRun(text, escapeQuotes, escapeWhitespace, escapeCarriageReturn);
        return;
    }
    std::size_t start = 0;
    for (;;) {
        std::size_t units = 0;
        const std::size_t at = nextUnencodable(text, start, &units);
        putEscapedRun(text.substr(start, at - start), escapeQuotes, escapeWhitespace, escapeCarriageReturn);
        if (at == text.size())
            return;
        putReference(codePointAt(text, at, units));
        start = at + units;
    }
}

void VelDomWriter::putEscapedRun(std::u16string_view text, bool escapeQuotes, bool escapeWhitespace,
                                 bool escapeCarriageReturn)
{
    const char16_t *data = text.data();
    // Most values and texts are short and replace nothing: they are checked as a whole and
    // copied in one move.
    if (text.size() <= m_capacity - m_size &&
        !anyCandidate(data, text.size(), escapeQuotes, escapeWhitespace, escapeCarriageReturn)) {
        copyUnits(m_buffer + m_size, data, text.size());
        m_size += text.size();
        return;
    }
    const bool invalid = scanEscapes(
        text, escapeQuotes, escapeWhitespace, escapeCarriageReturn,
        [&](std::size_t start, std::size_t length) { put(std::u16string_view(data + start, length)); },
        [&](std::u16string_view reference) { put(reference); });
    if (invalid)
        fail(VelString(u"VelDomNode::save(): a text or attribute value holds a control character that XML does "
                       u"not allow; the save stops"));
}

bool velDomIsWritableName(std::u16string_view name)
{
    if (name.empty())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char16_t c = name[i];
        // Markup is made of ASCII: letters, '_' and ':' anywhere, digits, '-' and '.' after the
        // first. Other characters cannot change the structure; the tokenizer judges them.
        if (c >= 0x80)
            continue;
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u':';
        if (!letter && (i == 0 || !((c >= u'0' && c <= u'9') || c == u'-' || c == u'.')))
            return false;
    }
    return true;
}

bool VelDomWriter::tryPutPlainAttribute(std::u16string_view name, std::u16string_view value)
{
    const std::size_t n = name.size(), v = value.size();
    if (n + v + 4 > m_capacity - m_size || anyCandidate<true, true, false>(value.data(), v))
        return false;
    if (m_references) {
        for (const char16_t c : value) {
            if (c >= 0x80 && referencing())
                return false;
        }
    }
    char16_t *out = m_buffer + m_size;
    out[0] = u' ';
    copyUnits(out + 1, name.data(), n);
    out[n + 1] = u'=';
    out[n + 2] = u'"';
    copyUnits(out + n + 3, value.data(), v);
    out[n + 3 + v] = u'"';
    m_size += n + v + 4;
    return true;
}

void VelDomWriter::putQuoted(const VelString &text)
{
    const char16_t quote = text.contains(u'\'') ? u'"' : u'\'';
    put(quote);
    put(text);
    put(quote);
}

void VelDomWriter::putIndent(int depth, int indent)
{
    if (indent <= 0 || depth <= 0)
        return;
    std::int64_t count = std::int64_t(depth) * std::int64_t(indent);
    if (count > MaxIndentUnits) {
        fail(VelString(u"VelDomNode::save(): an indentation of %1 spaces is too deep; the save stops")
                 .arg(static_cast<long long>(count)));
        return;
    }
    while (count > 0) {
        if (m_size == m_capacity) {
            if (m_mode == Streaming) {
                drain();
            } else if (finished()) {
                return;
            } else {
                const std::size_t before = m_size;
                flushBuffer();
                m_handedOn += std::int64_t(before - m_size);
            }
        }
        const std::size_t chunk = std::min<std::size_t>(std::size_t(count), m_capacity - m_size);
        std::fill_n(m_buffer + m_size, chunk, u' ');
        m_size += chunk;
        count -= std::int64_t(chunk);
    }
}

void VelDomWriter::fail(const VelString &message)
{
    if (m_failed)
        return;
    m_failed = true;
    velWarningMessage(message);
    if (m_mode == Streaming) {
        drain(); // what was written stays; nothing more goes to the stream
        m_stream->setStatus(VelTextStream::WriteFailed);
    } else if (m_target != nullptr)
        *m_target = VelString();
    else if (m_bytes != nullptr)
        *m_bytes = VelByteArray();
    // From here every write lands in overflow(), which takes nothing from a finished sink.
    m_mode = Utf16;
    m_stream = nullptr;
    m_target = nullptr;
    m_bytes = nullptr;
    m_buffer = m_local;
    m_size = 0;
    m_capacity = 0;
}

VelString velDomEscapeMarkup(const VelString &text, bool escapeQuotes, bool escapeWhitespace, bool escapeCarriageReturn)
{
    VelString out;
    bool replaced = false;
    std::size_t firstRun = 0; // length of the text before the first replacement
    const char16_t *data = text.utf16();
    scanEscapes(
        text.view(), escapeQuotes, escapeWhitespace, escapeCarriageReturn,
        [&](std::size_t start, std::size_t length) {
            if (replaced)
                out.append(data + start, std::int64_t(length));
            else
                firstRun = length;
        },
        [&](std::u16string_view reference) {
            if (!replaced) {
                replaced = true;
                out.reserve(text.size() + text.size() / 8 + 8);
                out.append(data, std::int64_t(firstRun));
            }
            out.append(reference.data(), std::int64_t(reference.size()));
        });
    return replaced ? out : text; // nothing replaced: share the original
}

void velDomWriteEscaped(VelTextStream &stream, const VelString &text, bool escapeQuotes, bool escapeWhitespace,
                        bool escapeCarriageReturn)
{
    VelDomWriter writer(stream);
    writer.putEscaped(text.view(), escapeQuotes, escapeWhitespace, escapeCarriageReturn);
}

VelString velDomQuoteLiteral(const VelString &text)
{
    const char16_t quote = text.contains(u'\'') ? u'"' : u'\'';
    VelString out;
    out.reserve(text.size() + 2);
    out.append(quote);
    out.append(text);
    out.append(quote);
    return out;
}

void velDomWriteIndent(VelTextStream &stream, int depth, int indent)
{
    VelDomWriter writer(stream);
    writer.putIndent(depth, indent);
}
