// Text encodings: names, and conversion between bytes and UTF-16.
#pragma once

#include <velcore/velbytearray.h>
#include <velcore/velstring.h>

#include <memory>
#include <optional>

// Names of encodings, both ways.
class VEL_CORE_EXPORT VelStringConverter {
public:
    // Built-in encodings first; every other encoding ICU knows is an ICU encoding, identified by name.
    enum class Encoding { Utf8, Utf16, Utf16LE, Utf16BE, Utf32, Utf32LE, Utf32BE, Latin1, System, Ascii };

    // An encoding value: a built-in one, or one named for ICU.
    class VEL_CORE_EXPORT EncodingId {
    public:
        // UTF-8.
        EncodingId() = default;
        // A built-in encoding.
        EncodingId(Encoding e) : m_builtin(e) {}
        // An encoding ICU converts, by its canonical name.
        static EncodingId icu(const char *canonicalName);
        // True for a built-in encoding; builtin() names it, icuName() names an ICU one.
        bool isBuiltin() const { return m_icuName.empty(); }
        Encoding builtin() const { return m_builtin; }
        const std::string &icuName() const { return m_icuName; }
        // The same encoding.
        friend bool operator==(const EncodingId &a, const EncodingId &b)
        {
            return a.m_builtin == b.m_builtin && a.m_icuName == b.m_icuName;
        }

    private:
        Encoding m_builtin = Encoding::Utf8;
        std::string m_icuName;
    };

    // Empty for an unknown name. Names are matched without regard to case and punctuation where ICU does so.
    static std::optional<EncodingId> encodingForName(const char *name);
    static std::optional<EncodingId> encodingForName(const VelString &name);
    // Canonical name: "UTF-8", "UTF-16", "UTF-16LE", "UTF-16BE", "UTF-32", "UTF-32LE", "UTF-32BE",
    // "ISO-8859-1", "US-ASCII", or the IANA/ICU name ("windows-1252").
    static const char *nameForEncoding(const EncodingId &e);
};

// The encoding value streams and converters take.
using VelEncoding = VelStringConverter::EncodingId;

// Stateful encoder from UTF-16 to bytes.
class VEL_CORE_EXPORT VelStringEncoder {
public:
    // An encoder to e, writing a byte order mark first when writeBom is set and e has one.
    explicit VelStringEncoder(const VelEncoding &e, bool writeBom = false);
    // Frees the converter state.
    ~VelStringEncoder();
    // Not copyable.
    VelStringEncoder(const VelStringEncoder &) = delete;
    VelStringEncoder &operator=(const VelStringEncoder &) = delete;
    // Appends the bytes of s to out; unmappable characters become the encoding's substitute.
    void encode(const char16_t *s, std::int64_t n, VelByteArray &out);
    // Completes the output: a dangling high surrogate becomes the substitute, a stateful
    // encoding returns to its initial state. Encoding may go on afterwards.
    void finish(VelByteArray &out);
    // The bytes of s, finished.
    VelByteArray encode(const VelString &s)
    {
        VelByteArray b("");
        encode(s.utf16(), s.size(), b);
        finish(b);
        return b;
    }
    // The target encoding.
    VelEncoding encoding() const;
    // Whether some character could not be encoded and was written as the substitute.
    bool hasError() const;
    // Whether the encoding holds the character (it comes back the same when decoded).
    bool canEncode(char32_t c) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Stateful decoder from bytes to UTF-16; keeps partial sequences between calls.
class VEL_CORE_EXPORT VelStringDecoder {
public:
    // A decoder from e.
    explicit VelStringDecoder(const VelEncoding &e);
    // Frees the converter state.
    ~VelStringDecoder();
    // Not copyable.
    VelStringDecoder(const VelStringDecoder &) = delete;
    VelStringDecoder &operator=(const VelStringDecoder &) = delete;
    // Appends the decoded text; invalid bytes become U+FFFD and set hasError().
    void decode(const char *s, std::int64_t n, VelString &out, bool flush = false);
    // The text of b, flushed; empty (not null) for no bytes.
    VelString decode(const VelByteArray &b)
    {
        VelString s = VelString::empty();
        decode(b.constData(), b.size(), s, true);
        return s;
    }
    // True once some input did not decode.
    bool hasError() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
