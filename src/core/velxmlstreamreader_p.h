// Internals of the XML pull tokenizer: the input decoder that turns raw bytes into the UTF-8
// that Expat parses, and small helpers shared with the tests.
#pragma once

#include <velcore/velxmlstreamreader.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct UConverter;

// Makes the strings of text, comments, processing-instruction data and attribute values (not
// names): a document parse puts them in its own storage. Null: the heap, as by default.
using VelXmlStringMaker = VelString (*)(std::string_view utf8);

// What the library's own entry points (the document parse) and its tests reach of a reader
// beyond its public API.
struct VEL_CORE_EXPORT VelXmlStreamReaderAccess {
    // Gives `reader`, fresh from the default constructor, the whole of `data`: no more input
    // will be added, so the tokenizer may hand it to Expat as final.
    static void setCompleteInput(VelXmlStreamReader &reader, const VelByteArray &data);
    // For a reader made over a string and marked complete (velMarkInputComplete), before it is
    // read: the UTF-8 it will parse, when reading those bytes as a byte array (the encoding found
    // from them) would take them as UTF-8 too, so that whatever answers for the bytes answers for
    // the text. False for text that is not valid (an unpaired surrogate), or whose first bytes
    // could be taken for another encoding's.
    static bool completeTextAsUtf8(const VelXmlStreamReader &reader, const char *&data, std::size_t &size);
    // Bytes read from the input so far.
    static std::int64_t bytesConsumed(const VelXmlStreamReader &reader);
    // The maker of the reader's text and values from now on, and the one set now.
    static void setStringMaker(VelXmlStreamReader &reader, VelXmlStringMaker maker);
    static VelXmlStringMaker stringMaker(const VelXmlStreamReader &reader);
    // For a sink's records: true when the position of the token the sink has now is left to be
    // worked out, with `byte` where the token ends. deferredPositions() turns such offsets, in
    // the order their tokens came, into the lines and columns the reader would have given them,
    // in one forward pass over the input across all its calls, after the parse or during it.
    static bool deferredTokenEnd(const VelXmlStreamReader &reader, std::int64_t &byte);
    static void deferredPositions(const VelXmlStreamReader &reader, const std::int64_t *bytes, std::size_t count,
                                  std::int64_t *lines, std::int64_t *columns);
};

namespace VelXmlReaderInternal {

// The byte families told apart by the first four bytes of an entity.
enum class Family { Unknown, Utf8, Utf16LE, Utf16BE, Utf32LE, Utf32BE, Ebcdic };

struct SniffResult {
    Family family = Family::Unknown;
    std::size_t bomLength = 0;
    bool hasBom = false;
};

// Looks at the start of the input. Needs four bytes unless the input is shorter.
SniffResult sniffFamily(const unsigned char *p, std::size_t n) noexcept;

// Bytes an XML declaration may take; real ones take a few dozen.
constexpr std::size_t kMaxDeclarationBytes = 64 * 1024;

// Given the start of an entity in the family, finds the value of the encoding pseudo-attribute
// of its XML declaration. Returns 1 when found (name set), 0 when there is no declaration or it
// names no encoding, -1 when more bytes are needed to tell, -2 when the declaration does not end
// within kMaxDeclarationBytes.
int findDeclaredEncoding(const unsigned char *p, std::size_t n, const SniffResult &s, bool final, std::string &name);

// The hash the tokenizer's name table and value cache use, under the given key (the process's
// random key in the tokenizer itself).
VEL_CORE_EXPORT std::uint64_t nameHash(const char *s, std::size_t n, std::uint64_t key) noexcept;

// Lower case with '-', '_', ' ' and '.' removed, for comparing encoding names.
std::string foldEncodingName(std::string_view name);

// Turns raw bytes of one encoding into UTF-8. Invalid input stops it; the valid prefix is
// still written out.
class Decoder {
public:
    enum class Kind { Utf8, Ascii, Latin1, Utf16LE, Utf16BE, Icu };

    Decoder() = default;
    ~Decoder();
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;

    // For Kind::Icu, icuName names the converter; false when ICU does not know it.
    bool init(Kind kind, const std::string &icuName = std::string());
    Kind kind() const noexcept { return m_kind; }
    // True when the bytes can go to Expat as they are (UTF-8).
    bool passThrough() const noexcept { return m_kind == Kind::Utf8; }
    // Appends the UTF-8 form of the bytes to out. final: no more bytes follow, so a partial
    // sequence at the end is an error. Returns false on invalid input (see failed()).
    bool decode(const char *data, std::size_t n, bool final, std::string &out);
    bool failed() const noexcept { return m_failed; }
    const std::string &name() const noexcept { return m_name; }
    void setName(const std::string &name) { m_name = name; }

private:
    Kind m_kind = Kind::Utf8;
    UConverter *m_cnv = nullptr;
    std::string m_name;
    unsigned char m_carry[4] = {};
    int m_carryLen = 0;
    char16_t m_pendingHigh = 0; // a high surrogate waiting for its low half
    bool m_failed = false;
    std::u16string m_u16; // ICU output before UTF-8 encoding
};

// Appends the UTF-8 form of UTF-16 units; lone surrogates make it return false.
bool appendUtf16AsUtf8(const char16_t *s, std::size_t n, std::string &out, char16_t &pendingHigh);

} // namespace VelXmlReaderInternal

class VelXmlStreamReader;

// Takes each token as Expat reports it, inside Expat's callbacks, instead of the token waiting
// in the reader's queue for readNext(). The reader's accessors describe the token meanwhile,
// exactly as after readNext(). Errors, the end of the document and a token still open when a
// feed ends (text that may go on) come through readNext() as before.
class VelXmlTokenSink {
public:
    // False stops the parse: no token follows.
    virtual bool token() = 0;

protected:
    ~VelXmlTokenSink() = default;
};

// Before the first readNext(); nullptr goes back to queueing.
VEL_CORE_EXPORT void velSetTokenSink(VelXmlStreamReader *reader, VelXmlTokenSink *sink);

// For a tokenizer made for one parse of a string or a device: no more input will be added (a
// device's end is the document's end), so the rest of a string may go to Expat whole, as for a
// byte array given at construction, and input too short to settle its encoding is decided on
// what there is.
VEL_CORE_EXPORT void velMarkInputComplete(VelXmlStreamReader *reader);
