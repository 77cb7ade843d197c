// Input side of the XML tokenizer: telling the byte family of an entity, finding its declared
// encoding, and turning its bytes into the UTF-8 that Expat parses.
#include "core/velunicode_p.h"
#include "core/velxmlstreamreader_p.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <algorithm>
#include <cstring>

namespace VelXmlReaderInternal {

// Byte order marks are tried first, then the shapes '<' or "<?" take in each family without a
// mark. The order of the tests matters, because some patterns are prefixes of others. The result
// is only a family: findDeclaredEncoding() reads the declaration through it to learn the exact
// name.
SniffResult sniffFamily(const unsigned char *p, std::size_t n) noexcept
{
    SniffResult r;
    // Past the end this gives -1, which equals no byte value, so a short input fails a pattern,
    // even one of zeros, without a read out of bounds.
    auto at = [&](std::size_t i) -> int { return i < n ? p[i] : -1; };
    if (at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) {
        r.family = Family::Utf8;
        r.bomLength = 3;
        r.hasBom = true;
    } else if (at(0) == 0x00 && at(1) == 0x00 && at(2) == 0xFE && at(3) == 0xFF) {
        r.family = Family::Utf32BE;
        r.bomLength = 4;
        r.hasBom = true;
    } else if (at(0) == 0xFF && at(1) == 0xFE && at(2) == 0x00 && at(3) == 0x00) {
        // Must come before the UTF-16LE test below: FF FE 00 00 also starts with FF FE and would
        // be taken there as a two-byte mark.
        r.family = Family::Utf32LE;
        r.bomLength = 4;
        r.hasBom = true;
    } else if (at(0) == 0xFE && at(1) == 0xFF) {
        r.family = Family::Utf16BE;
        r.bomLength = 2;
        r.hasBom = true;
    } else if (at(0) == 0xFF && at(1) == 0xFE) {
        r.family = Family::Utf16LE;
        r.bomLength = 2;
        r.hasBom = true;
    } else if (at(0) == 0x00 && at(1) == 0x00 && at(2) == 0x00 && at(3) == 0x3C) {
        r.family = Family::Utf32BE;
    } else if (at(0) == 0x3C && at(1) == 0x00 && at(2) == 0x00 && at(3) == 0x00) {
        r.family = Family::Utf32LE;
    } else if (at(0) == 0x00 && at(1) == 0x3C && at(2) == 0x00 && at(3) == 0x3F) {
        // Without a mark, UTF-16 is recognized only by "<?". A document that starts directly with
        // an element falls through to Utf8.
        r.family = Family::Utf16BE;
    } else if (at(0) == 0x3C && at(1) == 0x00 && at(2) == 0x3F && at(3) == 0x00) {
        r.family = Family::Utf16LE;
    } else if (at(0) == 0x4C && at(1) == 0x6F && at(2) == 0xA7 && at(3) == 0x94) {
        r.family = Family::Ebcdic;
    } else {
        r.family = Family::Utf8;
    }
    return r;
}

namespace {

// The start of the entity as ASCII characters (anything else becomes '?'), as far as it can be
// read without knowing the exact encoding, up to the bytes a declaration may take. It stops after
// the first "?>" that leaves at least six characters: nothing past it is read, and a complete
// input no longer costs a projection of the whole limit.
std::string asciiProjection(const unsigned char *p, std::size_t n, const SniffResult &s)
{
    std::string out;
    // Six is the least that findDeclaredEncoding() needs to tell "<?xml" and the character after
    // it; stopping at a shorter "?>" would look there like input that is still too short.
    const auto closed = [&out] {
        const std::size_t k = out.size();
        return k >= 6 && out[k - 1] == '>' && out[k - 2] == '?';
    };
    std::size_t i = s.bomLength;
    // The limit counts bytes, not characters, and leaves the mark out: UTF-16 thus yields half as
    // many characters as UTF-8 for the same limit.
    const std::size_t limit = std::min<std::size_t>(n, kMaxDeclarationBytes + s.bomLength);
    switch (s.family) {
    case Family::Utf16LE:
        for (; i + 1 < limit && !closed(); i += 2)
            out.push_back(p[i + 1] == 0 && p[i] < 0x80 ? char(p[i]) : '?');
        break;
    case Family::Utf16BE:
        for (; i + 1 < limit && !closed(); i += 2)
            out.push_back(p[i] == 0 && p[i + 1] < 0x80 ? char(p[i + 1]) : '?');
        break;
    case Family::Utf32LE:
        for (; i + 3 < limit && !closed(); i += 4)
            out.push_back(p[i + 1] == 0 && p[i + 2] == 0 && p[i + 3] == 0 && p[i] < 0x80 ? char(p[i]) : '?');
        break;
    case Family::Utf32BE:
        for (; i + 3 < limit && !closed(); i += 4)
            out.push_back(p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 0 && p[i + 3] < 0x80 ? char(p[i + 3]) : '?');
        break;
    case Family::Ebcdic: {
        UErrorCode err = U_ZERO_ERROR;
        UConverter *cnv = ucnv_open("ibm-037", &err);
        if (U_FAILURE(err) || !cnv)
            break;
        std::u16string u(limit, u'\0');
        err = U_ZERO_ERROR;
        const int32_t len = ucnv_toUChars(cnv, reinterpret_cast<UChar *>(u.data()), int32_t(u.size()),
                                          reinterpret_cast<const char *>(p), int32_t(limit), &err);
        ucnv_close(cnv);
        // On overflow len can exceed the buffer, which is why the loop below also checks u.size().
        // A real failure leaves the projection empty.
        if (U_FAILURE(err) && err != U_BUFFER_OVERFLOW_ERROR && err != U_STRING_NOT_TERMINATED_WARNING)
            break;
        for (int32_t k = 0; k < len && k < int32_t(u.size()); ++k)
            out.push_back(u[std::size_t(k)] < 0x80 ? char(u[std::size_t(k)]) : '?');
        break;
    }
    default:
        for (; i < limit && !closed(); ++i)
            out.push_back(p[i] < 0x80 ? char(p[i]) : '?');
        break;
    }
    return out;
}

bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

// Returns 1 with name set, 0 when no encoding is declared, -1 when more input is needed and -2
// when the declaration does not end within the limit. Only 1 writes name. With final set, -1 is
// never returned.
int findDeclaredEncoding(const unsigned char *p, std::size_t n, const SniffResult &s, bool final, std::string &name)
{
    const std::string text = asciiProjection(p, n, s);
    static const char open[] = "<?xml";
    const std::size_t openLen = 5;
    // While more may come, "<?x" gives -1, as does an empty projection, since comparing zero bytes
    // finds them equal; "<a/>" gives 0 at once.
    if (text.size() < openLen + 1) {
        // Too short to tell a declaration from a processing instruction.
        if (!final && std::memcmp(text.data(), open, std::min(text.size(), openLen)) == 0)
            return -1;
        return 0;
    }
    // The white space test keeps out targets that merely begin alike, such as "<?xml-stylesheet".
    if (text.compare(0, openLen, open) != 0 || !isXmlSpace(text[openLen]))
        return 0;
    std::size_t end = text.find("?>");
    if (end == std::string::npos) {
        // The whole declaration decides the encoding: one that does not end within the limit
        // is refused, never read as some other encoding.
        if (n >= kMaxDeclarationBytes + s.bomLength)
            return -2;
        if (!final)
            return -1;
        end = text.size();
    }
    const std::string decl = text.substr(0, end);
    std::size_t k = decl.find("encoding");
    if (k == std::string::npos)
        return 0;
    k += 8;
    while (k < decl.size() && isXmlSpace(decl[k]))
        ++k;
    if (k >= decl.size() || decl[k] != '=')
        return 0;
    ++k;
    while (k < decl.size() && isXmlSpace(decl[k]))
        ++k;
    if (k >= decl.size() || (decl[k] != '"' && decl[k] != '\''))
        return 0;
    const char quote = decl[k++];
    const std::size_t close = decl.find(quote, k);
    if (close == std::string::npos)
        return 0;
    // The name is passed on as written and may be empty: encoding="" still returns 1.
    name = decl.substr(k, close - k);
    return 1;
}

// Lets spellings of one name compare equal: "UTF-8" and "utf_8" both become "utf8", "ISO_8859-1"
// becomes "iso88591". Only ASCII letters are folded, so the locale plays no part.
std::string foldEncodingName(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        if (c == '-' || c == '_' || c == ' ' || c == '.')
            continue;
        out.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
    }
    return out;
}

// Appends one piece of a UTF-16 stream. pendingHigh carries a high surrogate between calls, 0
// meaning none: D83D at the end of one piece and DE00 at the start of the next give F0 9F 98 80.
// False means a lone surrogate.
bool appendUtf16AsUtf8(const char16_t *s, std::size_t n, std::string &out, char16_t &pendingHigh)
{
    const std::size_t base = out.size();
    // Three bytes cover any unit of s; the extra four cover the pair completed with pendingHigh,
    // which takes four bytes for a single unit of s. The pointer is taken after the resize, as
    // that may move the buffer.
    out.resize(base + n * 3 + 4);
    char *d = out.data() + base;
    std::size_t i = 0;
    if (pendingHigh && n > 0) {
        const char16_t lo = s[0];
        if (!VelPrivate::isLowSurrogate(lo)) {
            out.resize(base);
            return false;
        }
        const char16_t pair[2] = {pendingHigh, lo};
        d += VelPrivate::encodeUtf8(pair, 2, d);
        pendingHigh = 0;
        i = 1;
    }
    std::int64_t consumed = 0;
    d += VelPrivate::encodeUtf8UntilLoneSurrogate(s + i, std::int64_t(n - i), d, &consumed);
    i += std::size_t(consumed);
    bool ok = true;
    if (i < n) {
        // A high surrogate at the very end waits for its partner; any other stop is an error.
        if (i + 1 == n && VelPrivate::isHighSurrogate(s[i]))
            pendingHigh = s[i];
        else
            ok = false;
    }
    // Cut to what was written, on failure too: the text before the fault stays in out.
    out.resize(std::size_t(d - out.data()));
    return ok;
}

Decoder::~Decoder()
{
    if (m_cnv)
        ucnv_close(m_cnv);
}

bool Decoder::init(Kind kind, const std::string &icuName)
{
    m_kind = kind;
    if (kind != Kind::Icu)
        return true;
    UErrorCode err = U_ZERO_ERROR;
    m_cnv = ucnv_open(icuName.c_str(), &err);
    if (U_FAILURE(err) || !m_cnv) {
        m_cnv = nullptr;
        return false;
    }
    err = U_ZERO_ERROR;
    // ICU's default callback would put in a substitute character for ill-formed input; with this
    // one the conversion stops with an error, which decode() turns into a failure.
    ucnv_setToUCallBack(m_cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    return U_SUCCESS(err);
}

// Called piece by piece, appending to out, with final set on the last piece. Sequences cut between
// pieces are kept in the members, so pieces must come in order. A failure is permanent: later
// calls return false at once.
bool Decoder::decode(const char *data, std::size_t n, bool final, std::string &out)
{
    if (m_failed)
        return false;
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    switch (m_kind) {
    case Kind::Utf8:
        // Passed on unchecked; a character split between pieces joins up again in out.
        out.append(data, n);
        return true;
    case Kind::Ascii:
        for (std::size_t i = 0; i < n; ++i) {
            if (p[i] >= 0x80) {
                out.append(data, i);
                m_failed = true;
                return false;
            }
        }
        out.append(data, n);
        return true;
    case Kind::Latin1: {
        const std::size_t base = out.size();
        // Each byte from 0x80 becomes two: 0xE9 gives C3 A9.
        out.resize(base + 2 * n);
        char *d = out.data() + base;
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned char c = p[i];
            if (c < 0x80) {
                *d++ = char(c);
            } else {
                *d++ = char(0xC0 | (c >> 6));
                *d++ = char(0x80 | (c & 0x3F));
            }
        }
        out.resize(std::size_t(d - out.data()));
        return true;
    }
    case Kind::Utf16LE:
    case Kind::Utf16BE: {
        const bool le = m_kind == Kind::Utf16LE;
        m_u16.clear();
        std::size_t i = 0;
        // An odd byte left by the last piece is the first half of this unit. In UTF-16LE, 3C and
        // then 00 3F 00 give U+003C here, and the loop goes on from the second byte.
        if (m_carryLen == 1 && n > 0) {
            const unsigned char a = m_carry[0], b = p[0];
            m_u16.push_back(le ? char16_t(a | (b << 8)) : char16_t((a << 8) | b));
            m_carryLen = 0;
            i = 1;
        }
        for (; i + 1 < n; i += 2)
            m_u16.push_back(le ? char16_t(p[i] | (p[i + 1] << 8)) : char16_t((p[i] << 8) | p[i + 1]));
        if (i < n) {
            m_carry[0] = p[i];
            m_carryLen = 1;
        }
        if (!appendUtf16AsUtf8(m_u16.data(), m_u16.size(), out, m_pendingHigh)) {
            m_failed = true;
            return false;
        }
        // Only at the end is half a unit or an unpaired high surrogate a fault; before that, the
        // next piece may complete it.
        if (final && (m_carryLen || m_pendingHigh)) {
            m_failed = true;
            return false;
        }
        return true;
    }
    case Kind::Icu: {
        const char *src = data;
        const char *srcEnd = data + n;
        if (m_u16.size() < 16384)
            m_u16.resize(16384);
        for (;;) {
            UChar *target = reinterpret_cast<UChar *>(m_u16.data());
            UChar *targetStart = target;
            UChar *targetEnd = target + m_u16.size();
            UErrorCode err = U_ZERO_ERROR;
            ucnv_toUnicode(m_cnv, &target, targetEnd, &src, srcEnd, nullptr, final, &err);
            // Appended before err is looked at, so the characters converted ahead of a fault still
            // reach out. A pair split between two fills of the buffer is joined through
            // m_pendingHigh.
            if (!appendUtf16AsUtf8(reinterpret_cast<const char16_t *>(targetStart), std::size_t(target - targetStart),
                                   out, m_pendingHigh)) {
                m_failed = true;
                return false;
            }
            // Only the buffer is full: its contents are already in out, and src has moved on, so
            // the next round refills it from there.
            if (err == U_BUFFER_OVERFLOW_ERROR)
                continue;
            if (U_FAILURE(err)) {
                m_failed = true;
                return false;
            }
            break;
        }
        if (final && m_pendingHigh) {
            m_failed = true;
            return false;
        }
        return true;
    }
    }
    return true;
}

} // namespace VelXmlReaderInternal
