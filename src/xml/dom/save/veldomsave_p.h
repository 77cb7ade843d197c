// Routines shared by the node writers.
#pragma once

#include <velcore/velstring.h>
#include <velcore/veltextstream.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

class VelDomNodePrivate;

VelString velDomEscapeMarkup(const VelString &text, bool escapeQuotes, bool escapeWhitespace,
                             bool escapeCarriageReturn);
// Writes the escaped text straight to the stream, without building a string.
void velDomWriteEscaped(VelTextStream &stream, const VelString &text, bool escapeQuotes, bool escapeWhitespace,
                        bool escapeCarriageReturn);
VelString velDomQuoteLiteral(const VelString &text);
// depth x indent spaces when indent > 0.
void velDomWriteIndent(VelTextStream &stream, int depth, int indent);

// Where the writers put their text. Three sinks share one fast path (copy into the buffer):
// - a text stream: small writes collect in a local buffer that is handed to the stream in bulk,
//   long runs bypass it, and a line end drains it and flushes the stream;
// - a string: the buffer is the string's own storage, so the text is copied once;
// - nothing: only the length is counted (a lower bound: references that escaping inserts and
//   the namespace declarations that the element writer adds are not counted), so that the
//   string can be sized before it is written.
class VelDomWriter {
public:
    explicit VelDomWriter(VelTextStream &stream) noexcept;
    // Writes into *target, replacing its contents; room for capacityHint units is made first.
    VelDomWriter(VelString *target, std::int64_t capacityHint);
    VelDomWriter() noexcept; // counts only
    ~VelDomWriter();
    VelDomWriter(const VelDomWriter &) = delete;
    VelDomWriter &operator=(const VelDomWriter &) = delete;

    // The stream written to, or null for the other sinks.
    VelTextStream *stream() const noexcept { return m_stream; }
    bool counting() const noexcept { return m_mode == Count; }
    // Units written or counted so far.
    std::int64_t count() const noexcept { return m_flushed + std::int64_t(m_size); }

    void put(char16_t c)
    {
        if (m_size < m_capacity)
            m_buffer[m_size++] = c;
        else
            overflow(&c, 1);
    }
    void put(std::u16string_view s)
    {
        if (s.size() <= m_capacity - m_size) {
            std::memcpy(m_buffer + m_size, s.data(), s.size() * sizeof(char16_t));
            m_size += s.size();
        } else {
            overflow(s.data(), s.size());
        }
    }
    void put(const VelString &s) { put(s.view()); }
    template <std::size_t N> void put(const char16_t (&literal)[N]) { put(std::u16string_view(literal, N - 1)); }

    // The escaping rules; see velDomEscapeMarkup.
    void putEscaped(std::u16string_view text, bool escapeQuotes, bool escapeWhitespace, bool escapeCarriageReturn);
    // An identifier between apostrophes, or quotation marks when it holds an apostrophe.
    void putQuoted(const VelString &text);
    void putIndent(int depth, int indent);
    // Line feed; on a stream the buffer is drained and the stream flushed.
    void lineEnd()
    {
        put(u'\n');
        if (m_mode == Stream) {
            drain();
            m_stream->flush();
        }
    }
    // Hands buffered text to the stream; call before anyone else writes to it.
    void drain()
    {
        if (m_mode == Stream && m_size != 0) {
            m_stream->write(m_buffer, std::int64_t(m_size));
            m_flushed += std::int64_t(m_size);
            m_size = 0;
        }
    }
    // Drains, or gives the target string its final length. Called by the destructor.
    void finish();

private:
    enum Mode { Stream, String, Count };
    static constexpr std::size_t LocalCapacity = 2048;

    void overflow(const char16_t *s, std::size_t n);
    void growTarget(std::size_t needed);

    Mode m_mode;
    VelTextStream *m_stream = nullptr;
    VelString *m_target = nullptr;
    char16_t *m_buffer = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
    std::int64_t m_flushed = 0; // units handed on (stream) or counted past the buffer
    char16_t m_local[LocalCapacity];
};

// Writes any node at the given depth: elements and the records that only write their
// children are walked without recursion, every other kind is written in place.
void velDomWriteNode(VelDomWriter &writer, const VelDomNodePrivate *node, int depth, int indent);

// Writers of the kinds that write no subtree, shared by their save and by the tree walker.
void velDomWriteText(VelDomWriter &writer, const VelDomNodePrivate *text);
void velDomWriteCDATASection(VelDomWriter &writer, const VelDomNodePrivate *cdata);
void velDomWriteComment(VelDomWriter &writer, const VelDomNodePrivate *comment, int depth, int indent);
void velDomWriteProcessingInstruction(VelDomWriter &writer, const VelDomNodePrivate *pi);
void velDomWriteEntityReference(VelDomWriter &writer, const VelDomNodePrivate *ref);
void velDomWriteAttribute(VelDomWriter &writer, const VelDomNodePrivate *attr);
void velDomWriteDocumentType(VelDomWriter &writer, const VelDomNodePrivate *doctype, int indent);
void velDomWriteNotation(VelDomWriter &writer, const VelDomNodePrivate *notation);
void velDomWriteEntity(VelDomWriter &writer, const VelDomNodePrivate *entity);

// Prefixes bound by definition: "xml" needs no declaration and "xmlns" must not get one.
inline bool velDomIsReservedPrefix(std::u16string_view prefix)
{
    return prefix == std::u16string_view(u"xml") || prefix == std::u16string_view(u"xmlns");
}
