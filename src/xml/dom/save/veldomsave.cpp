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

VelDomWriter::VelDomWriter(VelTextStream &stream) noexcept
    : m_mode(Stream), m_stream(&stream), m_buffer(m_local), m_capacity(LocalCapacity)
{
}

VelDomWriter::VelDomWriter(VelString *target, std::int64_t capacityHint) : m_mode(String), m_target(target)
{
    *target = VelString();
    if (capacityHint > 0) {
        target->resize(capacityHint);
        m_buffer = target->data();
        m_capacity = std::size_t(target->size());
    }
}

VelDomWriter::VelDomWriter() noexcept : m_mode(Count) {}

VelDomWriter::~VelDomWriter()
{
    finish();
}

void VelDomWriter::finish()
{
    if (m_mode == Stream) {
        drain();
    } else if (m_mode == String && m_target != nullptr) {
        m_target->truncate(std::int64_t(m_size));
        m_target = nullptr;
        m_buffer = nullptr;
        m_capacity = m_size;
    }
}

void VelDomWriter::growTarget(std::size_t needed)
{
    std::size_t capacity = std::max<std::size_t>({needed, m_capacity + m_capacity / 2, 1024});
    m_target->truncate(std::int64_t(m_size));
    m_target->resize(std::int64_t(capacity));
    m_buffer = m_target->data();
    m_capacity = std::size_t(m_target->size());
}

void VelDomWriter::overflow(const char16_t *s, std::size_t n)
{
    switch (m_mode) {
    case Count:
        m_flushed += std::int64_t(n);
        return;
    case Stream:
        drain();
        if (n <= LocalCapacity / 2) {
            std::memcpy(m_buffer, s, n * sizeof(char16_t));
            m_size = n;
        } else {
            m_stream->write(s, std::int64_t(n));
            m_flushed += std::int64_t(n);
        }
        return;
    case String:
        if (m_target == nullptr)
            return; // finished
        growTarget(m_size + n);
        std::memcpy(m_buffer + m_size, s, n * sizeof(char16_t));
        m_size += n;
        return;
    }
}

void VelDomWriter::putEscaped(std::u16string_view text, bool escapeQuotes, bool escapeWhitespace,
                              bool escapeCarriageReturn)
{
    if (m_mode == Count) {
        m_flushed += std::int64_t(text.size());
        return;
    }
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
    if (m_mode == Count) {
        m_flushed += count;
        return;
    }
    while (count > 0) {
        if (m_size == m_capacity) {
            if (m_mode == Stream)
                drain();
            else if (m_target != nullptr)
                growTarget(m_size + std::size_t(count));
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
