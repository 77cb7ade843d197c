// Text encodings: names, and conversion between bytes and UTF-16.
#pragma once

#include <velcore/velbytearray.h>
#include <velcore/velstring.h>

#include <memory>
#include <optional>

class VEL_CORE_EXPORT VelStringConverter {
public:
    // Built-in encodings first; every other encoding ICU knows is an ICU encoding, identified by name.
    enum class Encoding { Utf8, Utf16, Utf16LE, Utf16BE, Utf32, Utf32LE, Utf32BE, Latin1, System, Ascii };

    // An encoding value: a built-in one, or one named for ICU.
    class VEL_CORE_EXPORT EncodingId {
    public:
        EncodingId() = default;
        EncodingId(Encoding e) : m_builtin(e) {}
        static EncodingId icu(const char *canonicalName);
        bool isBuiltin() const { return m_icuName.empty(); }
        Encoding builtin() const { return m_builtin; }
        const std::string &icuName() const { return m_icuName; }
        friend bool operator==(const EncodingId &a, const EncodingId &b) {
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

using VelEncoding = VelStringConverter::EncodingId;

// Stateful encoder from UTF-16 to bytes.
class VEL_CORE_EXPORT VelStringEncoder {
public:
    explicit VelStringEncoder(const VelEncoding &e, bool writeBom = false);
    ~VelStringEncoder();
    VelStringEncoder(const VelStringEncoder &) = delete;
    VelStringEncoder &operator=(const VelStringEncoder &) = delete;
    // Appends the bytes of s to out; unmappable characters become the encoding's substitute.
    void encode(const char16_t *s, std::int64_t n, VelByteArray &out);
    // Completes the output: a dangling high surrogate becomes the substitute, a stateful
    // encoding returns to its initial state. Encoding may go on afterwards.
    void finish(VelByteArray &out);
    VelByteArray encode(const VelString &s) { VelByteArray b(""); encode(s.utf16(), s.size(), b); finish(b); return b; }
    VelEncoding encoding() const;
    // Whether some character could not be encoded and was written as the substitute.
    bool hasError() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Stateful decoder from bytes to UTF-16; keeps partial sequences between calls.
class VEL_CORE_EXPORT VelStringDecoder {
public:
    explicit VelStringDecoder(const VelEncoding &e);
    ~VelStringDecoder();
    VelStringDecoder(const VelStringDecoder &) = delete;
    VelStringDecoder &operator=(const VelStringDecoder &) = delete;
    // Appends the decoded text; invalid bytes become U+FFFD and set hasError().
    void decode(const char *s, std::int64_t n, VelString &out, bool flush = false);
    VelString decode(const VelByteArray &b) { VelString s = VelString::empty(); decode(b.constData(), b.size(), s, true); return s; }
    bool hasError() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
