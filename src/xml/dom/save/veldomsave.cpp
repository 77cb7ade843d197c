// Escaping, quoting, indentation and the buffered writer shared by every node kind.
#include "veldomsave_p.h"

#include <algorithm>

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

} // namespace

VelDomWriter::VelDomWriter(VelTextStream &stream) noexcept : m_stream(&stream), m_buffer(m_local) {}

VelDomWriter::VelDomWriter(VelString *target) noexcept : m_target(target), m_buffer(m_local) {}

VelDomWriter::~VelDomWriter()
{
    finish();
}

void VelDomWriter::finish()
{
    if (m_stream != nullptr) {
        drain();
        return;
    }
    if (m_target == nullptr)
        return; // finished already
    std::int64_t total = std::int64_t(m_size);
    for (const Chunk &chunk : m_chunks)
        total += std::int64_t(chunk.size);
    if (total != 0) {
        VelString text;
        text.reserve(total);
        for (const Chunk &chunk : m_chunks)
            text.append(chunk.data, std::int64_t(chunk.size));
        text.append(m_buffer, std::int64_t(m_size));
        *m_target = std::move(text);
    }
    m_target = nullptr;
    m_chunks.clear();
    m_buffer = m_local;
    m_size = 0;
    m_capacity = 0; // nothing more is taken
}

void VelDomWriter::nextChunk()
{
    Chunk full{nullptr, m_buffer, m_size};
    if (m_buffer != m_local)
        full.heap.reset(m_buffer);
    m_chunks.push_back(std::move(full));
    m_buffer = std::make_unique_for_overwrite<char16_t[]>(ChunkCapacity).release();
    m_size = 0;
    m_capacity = ChunkCapacity;
}

void VelDomWriter::overflow(const char16_t *s, std::size_t n)
{
    if (m_stream != nullptr) {
        drain();
        if (n <= LocalCapacity / 2) {
            std::memcpy(m_buffer, s, n * sizeof(char16_t));
            m_size = n;
        } else {
            m_stream->write(s, std::int64_t(n));
        }
        return;
    }
    if (m_target == nullptr)
        return; // finished
    while (n != 0) {
        if (m_size == m_capacity)
            nextChunk();
        const std::size_t part = std::min(n, m_capacity - m_size);
        std::memcpy(m_buffer + m_size, s, part * sizeof(char16_t));
        m_size += part;
        s += part;
        n -= part;
    }
}

void VelDomWriter::putEscaped(std::u16string_view text, bool escapeQuotes, bool escapeWhitespace,
                              bool escapeCarriageReturn)
{
    const std::uint64_t mask = escapeMask(escapeQuotes, escapeWhitespace, escapeCarriageReturn);
    const char16_t *data = text.data();
    std::size_t runStart = 0;
    for (std::size_t i = 0, n = text.size(); i < n; ++i) {
        const std::u16string_view replacement = replacementAt(data, i, mask);
        if (replacement.empty())
            continue;
        put(std::u16string_view(data + runStart, i - runStart));
        put(replacement);
        runStart = i + 1;
    }
    put(std::u16string_view(data + runStart, text.size() - runStart));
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
    if (indent <= 0)
        return;
    // The count is a 32-bit product; a product that wraps to a negative value writes nothing.
    std::int32_t count = std::int32_t(std::uint32_t(depth) * std::uint32_t(indent));
    if (count <= 0)
        return;
    while (count > 0) {
        if (m_size == m_capacity) {
            if (m_stream != nullptr)
                drain();
            else if (m_target != nullptr)
                nextChunk();
            else
                return;
        }
        const std::size_t chunk = std::min<std::size_t>(std::size_t(count), m_capacity - m_size);
        std::fill_n(m_buffer + m_size, chunk, u' ');
        m_size += chunk;
        count -= std::int32_t(chunk);
    }
}

VelString velDomEscapeMarkup(const VelString &text, bool escapeQuotes, bool escapeWhitespace, bool escapeCarriageReturn)
{
    const std::uint64_t mask = escapeMask(escapeQuotes, escapeWhitespace, escapeCarriageReturn);
    const char16_t *data = text.utf16();
    const std::size_t n = std::size_t(text.size());
    std::size_t i = 0;
    while (i < n && replacementAt(data, i, mask).empty())
        ++i;
    if (i == n)
        return text; // nothing to replace: share the original

    VelString out;
    out.reserve(std::int64_t(n + n / 8 + 8));
    std::size_t runStart = 0;
    for (; i < n; ++i) {
        const std::u16string_view replacement = replacementAt(data, i, mask);
        if (replacement.empty())
            continue;
        out.append(data + runStart, std::int64_t(i - runStart));
        out.append(replacement.data(), std::int64_t(replacement.size()));
        runStart = i + 1;
    }
    out.append(data + runStart, std::int64_t(n - runStart));
    return out;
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
