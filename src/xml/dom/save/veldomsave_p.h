// Routines shared by the node writers.
#pragma once

#include <velcore/velstring.h>
#include <velcore/veltextstream.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

class VelDomNodePrivate;
class VelDomElementPrivate;

VelString velDomEscapeMarkup(const VelString &text, bool escapeQuotes, bool escapeWhitespace,
                             bool escapeCarriageReturn);
// Writes the escaped text straight to the stream, without building a string.
void velDomWriteEscaped(VelTextStream &stream, const VelString &text, bool escapeQuotes, bool escapeWhitespace,
                        bool escapeCarriageReturn);
VelString velDomQuoteLiteral(const VelString &text);
// depth x indent spaces when indent > 0.
void velDomWriteIndent(VelTextStream &stream, int depth, int indent);

// Collects small writes in a local buffer and hands them to the stream in bulk, so that a tag
// costs one stream call instead of one per piece. Long runs of text bypass the buffer. A line
// end drains the buffer and flushes the stream; the destructor drains what is left.
class VelDomWriter {
public:
    explicit VelDomWriter(VelTextStream &stream) noexcept : m_stream(stream) {}
    ~VelDomWriter() { drain(); }
    VelDomWriter(const VelDomWriter &) = delete;
    VelDomWriter &operator=(const VelDomWriter &) = delete;

    VelTextStream &stream() noexcept { return m_stream; }

    void put(char16_t c)
    {
        if (m_size == Capacity)
            drain();
        m_buffer[m_size++] = c;
    }
    void put(std::u16string_view s)
    {
        if (s.size() <= Capacity - m_size) {
            std::memcpy(m_buffer + m_size, s.data(), s.size() * sizeof(char16_t));
            m_size += s.size();
        } else {
            putLong(s);
        }
    }
    void put(const VelString &s) { put(s.view()); }
    template <std::size_t N> void put(const char16_t (&literal)[N]) { put(std::u16string_view(literal, N - 1)); }

    // The escaping rules; see velDomEscapeMarkup.
    void putEscaped(std::u16string_view text, bool escapeQuotes, bool escapeWhitespace, bool escapeCarriageReturn);
    // An identifier between apostrophes, or quotation marks when it holds an apostrophe.
    void putQuoted(const VelString &text);
    void putIndent(int depth, int indent);
    // Line feed, then the stream is flushed.
    void lineEnd()
    {
        put(u'\n');
        drain();
        m_stream.flush();
    }
    // Hands the buffered text to the stream; call before anyone else writes to it.
    void drain()
    {
        if (m_size != 0) {
            m_stream.write(m_buffer, std::int64_t(m_size));
            m_size = 0;
        }
    }

private:
    static constexpr std::size_t Capacity = 2048;
    void putLong(std::u16string_view s);

    VelTextStream &m_stream;
    std::size_t m_size = 0;
    char16_t m_buffer[Capacity];
};

// Writes any node at the given depth through the writer: elements and the records that only
// write their children are walked without recursion, the common leaf kinds are written in
// place, and every other kind is asked for its own save.
void velDomWriteNode(VelDomWriter &writer, const VelDomNodePrivate *node, int depth, int indent);

// Leaf writers shared by the kinds' save and by the tree walker.
void velDomWriteText(VelDomWriter &writer, const VelDomNodePrivate *text);
void velDomWriteCDATASection(VelDomWriter &writer, const VelDomNodePrivate *cdata);
void velDomWriteComment(VelDomWriter &writer, const VelDomNodePrivate *comment, int depth, int indent);
void velDomWriteProcessingInstruction(VelDomWriter &writer, const VelDomNodePrivate *pi);
void velDomWriteEntityReference(VelDomWriter &writer, const VelDomNodePrivate *ref);
