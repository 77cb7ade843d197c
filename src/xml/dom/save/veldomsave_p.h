// Routines shared by the node writers.
#pragma once

#include <veldom/veldomnode.h>

#include <velcore/velbytearray.h>
#include <velcore/velstring.h>
#include <velcore/veltextstream.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

class VelDomNodePrivate;

VelString velDomEscapeMarkup(const VelString &text, bool escapeQuotes, bool escapeWhitespace,
                             bool escapeCarriageReturn);
// Writes the escaped text straight to the stream, without building a string.
void velDomWriteEscaped(VelTextStream &stream, const VelString &text, bool escapeQuotes, bool escapeWhitespace,
                        bool escapeCarriageReturn);
VelString velDomQuoteLiteral(const VelString &text);
// depth x indent spaces when indent > 0.
void velDomWriteIndent(VelTextStream &stream, int depth, int indent);

// Where the writers put their text. Every sink shares one fast path (copy into a small local
// buffer) and differs only in where a full buffer goes:
// - a text stream: the buffer is handed to the stream in bulk, long runs bypass it, and a line
//   end drains the buffer and flushes the stream;
// - a string: the buffer is appended to the string, which grows in place;
// - a byte array: the buffer is encoded as UTF-8 and appended, so the text never exists in
//   UTF-16 at full length.
class VelDomWriter {
public:
    explicit VelDomWriter(VelTextStream &stream) noexcept;
    // Replace *target by the text written (null when nothing is), in UTF-16 or UTF-8.
    explicit VelDomWriter(VelString *target);
    explicit VelDomWriter(VelByteArray *target);
    ~VelDomWriter();
    VelDomWriter(const VelDomWriter &) = delete;
    VelDomWriter &operator=(const VelDomWriter &) = delete;

    // The stream written to, or null for the other sinks.
    VelTextStream *stream() const noexcept { return m_stream; }
    // Code units written so far.
    std::int64_t count() const noexcept { return m_handedOn + std::int64_t(m_size); }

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
            copyUnits(m_buffer + m_size, s.data(), s.size());
            m_size += s.size();
        } else {
            overflow(s.data(), s.size());
        }
    }
    void put(const VelString &s) { put(s.view()); }
    template <std::size_t N> void put(const char16_t (&literal)[N])
    {
        if (N - 1 <= m_capacity - m_size) {
            std::memcpy(m_buffer + m_size, literal, (N - 1) * sizeof(char16_t));
            m_size += N - 1;
        } else {
            overflow(literal, N - 1);
        }
    }

    // Characters the stream's encoding lacks become character references in text and values,
    // and stop the save where XML has no reference (see checkEncodable). Streams only.
    void setCharacterReferences(bool on) noexcept { m_references = on; }
    // Whether characters may need a reference: asked of the stream each time, since the
    // document's declaration may set its encoding after the writer was made.
    bool referencing() const { return m_references && m_stream != nullptr && !m_stream->encodesEveryCharacter(); }
    // False, and the save stopped, when the text holds a character the encoding lacks where
    // no reference can stand for it; what names the place in the message.
    bool checkEncodable(std::u16string_view text, const char16_t *what);
    // Text of a CDATA section with a reference, outside any section, for each character the
    // encoding lacks; *open: whether a section is open, before and after (one is opened before
    // literal text only, so no empty section is written).
    void putCDATAText(std::u16string_view text, bool *open);

    // The escaping rules; see velDomEscapeMarkup.
    void putEscaped(std::u16string_view text, bool escapeQuotes, bool escapeWhitespace, bool escapeCarriageReturn);
    // ' name="value"' as a start tag holds it, in one step, when it fits in the buffer and the
    // value replaces nothing; false (and nothing written) otherwise.
    bool tryPutPlainAttribute(std::u16string_view name, std::u16string_view value);
    // An identifier between apostrophes, or quotation marks when it holds an apostrophe.
    void putQuoted(const VelString &text);
    void putIndent(int depth, int indent);
    // Line feed; on a stream the buffer is drained and the stream flushed.
    void lineEnd()
    {
        put(u'\n');
        if (m_stream != nullptr) {
            drain();
            m_stream->flush();
        }
    }
    // Hands buffered text to the stream; call before anyone else writes to it.
    void drain()
    {
        if (m_stream != nullptr && m_size != 0) {
            m_stream->write(m_buffer, std::int64_t(m_size));
            m_handedOn += std::int64_t(m_size);
            m_size = 0;
        }
    }
    // Drains, or gives the target its text. Called by the destructor.
    void finish();
    // Stops the save visibly: the message goes to the warning log, a string or byte array
    // target is left null, and nothing more is written anywhere.
    void fail(const VelString &message);
    bool failed() const noexcept { return m_failed; }

    // The longest indentation of one line; deeper ones stop the save rather than ask for
    // gigabytes of spaces.
    static constexpr std::int64_t MaxIndentUnits = std::int64_t(1) << 24;

private:
    static constexpr std::size_t LocalCapacity = 2048;

    // Names and short texts are copied with fixed-size moves (two that overlap) rather than a
    // call into the library's memcpy.
    static void copyUnits(char16_t *out, const char16_t *in, std::size_t n)
    {
        if (n > 32) {
            std::memcpy(out, in, n * sizeof(char16_t));
        } else if (n > 16) {
            std::memcpy(out, in, 32);
            std::memcpy(out + n - 16, in + n - 16, 32);
        } else if (n >= 8) {
            std::memcpy(out, in, 16);
            std::memcpy(out + n - 8, in + n - 8, 16);
        } else if (n >= 4) {
            std::memcpy(out, in, 8);
            std::memcpy(out + n - 4, in + n - 4, 8);
        } else if (n >= 2) {
            std::memcpy(out, in, 4);
            std::memcpy(out + n - 2, in + n - 2, 4);
        } else if (n == 1) {
            *out = *in;
        }
    }
    void overflow(const char16_t *s, std::size_t n);
    // String and byte array sinks: hands the buffer to the target and empties it (a UTF-8 sink
    // keeps a trailing high surrogate back, for the low one that may follow).
    void flushBuffer();
    // String sink: points the buffer at the target's spare room, at least `room` units of it.
    void writeInPlace(std::size_t room);
    // Whether finish() ran for a string or byte array sink; nothing more is taken then.
    bool finished() const noexcept { return m_target == nullptr && m_bytes == nullptr; }

    void putEscapedRun(std::u16string_view text, bool escapeQuotes, bool escapeWhitespace, bool escapeCarriageReturn);
    // Where in text the next character the stream cannot hold starts (text.size() when none);
    // *length: its units.
    std::size_t nextUnencodable(std::u16string_view text, std::size_t from, std::size_t *length) const;
    void putReference(char32_t c);

    enum Mode { Streaming, Utf16, Utf8 };
    Mode m_mode;
    bool m_references = false;
    VelTextStream *m_stream = nullptr;
    VelString *m_target = nullptr;
    VelByteArray *m_bytes = nullptr;
    std::int64_t m_handedOn = 0; // units handed to the stream or the target
    bool m_failed = false;
    char16_t *m_buffer;
    std::size_t m_size = 0;
    std::size_t m_capacity = LocalCapacity;
    char16_t m_local[LocalCapacity];
};

// What a save was asked for: the plain form is the indent alone.
using VelDomSaveSettings = VelDomNode::SaveOptions;

// The indent handed to comments and instructions in content whose white space is kept: no
// indentation before them and no line end after them.
constexpr int VelDomKeptContentIndent = -1000;

// Writes any node at the given depth: elements and the records that only write their
// children are walked without recursion, every other kind is written in place.
void velDomWriteNode(VelDomWriter &writer, const VelDomNodePrivate *node, int depth, int indent);
void velDomWriteNode(VelDomWriter &writer, const VelDomNodePrivate *node, int depth,
                     const VelDomSaveSettings &settings);

// Writers of the kinds that write no subtree, shared by their save and by the tree walker.
void velDomWriteText(VelDomWriter &writer, const VelDomNodePrivate *text);
void velDomWriteCDATASection(VelDomWriter &writer, const VelDomNodePrivate *cdata);
void velDomWriteComment(VelDomWriter &writer, const VelDomNodePrivate *comment, int depth, int indent);
void velDomWriteProcessingInstruction(VelDomWriter &writer, const VelDomNodePrivate *pi, int indent);
void velDomWriteEntityReference(VelDomWriter &writer, const VelDomNodePrivate *ref);
void velDomWriteAttribute(VelDomWriter &writer, const VelDomNodePrivate *attr);
// keepInternalSubset: the subset's text as parsed, instead of declarations regenerated from the maps.
void velDomWriteDocumentType(VelDomWriter &writer, const VelDomNodePrivate *doctype, int indent,
                             bool keepInternalSubset = false);
// Whether the document holds references to entities that only its document type's internal
// subset, as parsed, makes legal (it refers to parameter entities that may declare them).
bool velDomNeedsInternalSubset(const VelDomNodePrivate *document, const VelDomNodePrivate *doctype);
void velDomWriteNotation(VelDomWriter &writer, const VelDomNodePrivate *notation);
void velDomWriteEntity(VelDomWriter &writer, const VelDomNodePrivate *entity);

// Whether the name can be written as it is: a name the output reads back as the same name, never
// as markup. Names accepted without a check (the accepting policy) may be neither.
bool velDomIsWritableName(std::u16string_view name);

// Prefixes bound by definition: "xml" needs no declaration and "xmlns" must not get one.
inline bool velDomIsReservedPrefix(std::u16string_view prefix)
{
    return prefix == std::u16string_view(u"xml") || prefix == std::u16string_view(u"xmlns");
}
