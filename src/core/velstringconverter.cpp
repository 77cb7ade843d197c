/*
 * Converts between UTF-16 text and encoded bytes, one chunk at a time, and maps encoding names to
 * ids and back. Unicode forms, Latin-1 and ASCII are converted here; other encodings go through an
 * ICU converter that is opened on first use. An encoder or decoder carries state from call to
 * call: an unfinished surrogate pair or byte sequence, a pending byte order mark, and a flag for
 * substituted or malformed input. The last chunk must therefore be followed by finish() on an
 * encoder, or passed with flush set on a decoder, or held input is lost. Bad input becomes a
 * replacement character or '?' and conversion carries on.
 */
#include <velcore/velstringconverter.h>

#include "core/velunicode_p.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/uset.h>

#include <cstring>
#include <string>

using namespace VelPrivate;
using Encoding = VelStringConverter::Encoding;

namespace {

// Serves two tables: builtinNames holds folded keys matched against builtinKey(), while
// icuCanonicalBuiltins holds ICU's own spelling and is compared exactly.
struct BuiltinName {
    const char *key; // lower case, without '-', '_' and spaces
    Encoding encoding;
};

const BuiltinName builtinNames[] = {
    {"utf8", Encoding::Utf8},       {"utf16", Encoding::Utf16},     {"utf16le", Encoding::Utf16LE},
    {"utf16be", Encoding::Utf16BE}, {"utf32", Encoding::Utf32},     {"utf32le", Encoding::Utf32LE},
    {"utf32be", Encoding::Utf32BE}, {"iso88591", Encoding::Latin1}, {"latin1", Encoding::Latin1},
    {"usascii", Encoding::Ascii},   {"ascii", Encoding::Ascii},
};

// ICU's canonical names of the encodings we convert ourselves.
const BuiltinName icuCanonicalBuiltins[] = {
    {"UTF-8", Encoding::Utf8},       {"UTF-16", Encoding::Utf16},      {"UTF-16LE", Encoding::Utf16LE},
    {"UTF-16BE", Encoding::Utf16BE}, {"UTF-32", Encoding::Utf32},      {"UTF-32LE", Encoding::Utf32LE},
    {"UTF-32BE", Encoding::Utf32BE}, {"ISO-8859-1", Encoding::Latin1}, {"US-ASCII", Encoding::Ascii},
};

// Folds a name so that spelling variants meet in one key: "ISO_8859-1" and "iso 8859-1" both give
// "iso88591". Letters are lowered by ASCII arithmetic, so the locale has no influence. The name
// must not be null.
std::string builtinKey(const char *name)
{
    std::string key;
    for (const char *p = name; *p; ++p) {
        char c = *p;
        if (c == '-' || c == '_' || c == ' ')
            continue;
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        key.push_back(c);
    }
    return key;
}

// ICU files "TIS-620" under windows-874, which adds typographic marks at 0x80-0x9F that
// strict TIS-620 decoders reject. The name gets an id of its own: the windows-874 tables read
// it (liberal with files that carry those bytes anyway), and the encoder holds itself to the
// TIS-620 repertoire.
const char strictTis620[] = "TIS-620";

// The gap 0x0E3B-0x0E3E is unassigned in the Thai block and is refused. encodeTis() passes single
// UTF-16 units, which works because surrogates lie above 0x0E5B and so fail the test.
bool isTis620Character(char32_t c)
{
    return c < 0x80 || (c >= 0x0E01 && c <= 0x0E3A) || (c >= 0x0E3F && c <= 0x0E5B);
}

// The caller owns the result and must release it with ucnv_close(); nullptr means ICU could not
// open the name. This is where the private TIS-620 id is turned into a table that ICU knows.
UConverter *openConverter(const std::string &name)
{
    UErrorCode err = U_ZERO_ERROR;
    UConverter *cnv = ucnv_open(name == strictTis620 ? "windows-874-2000" : name.c_str(), &err);
    if (U_FAILURE(err)) {
        if (cnv)
            ucnv_close(cnv);
        return nullptr;
    }
    return cnv;
}

} // namespace

// A null or empty name leaves the id as default-constructed.
VelStringConverter::EncodingId VelStringConverter::EncodingId::icu(const char *canonicalName)
{
    EncodingId id;
    if (canonicalName && *canonicalName)
        id.m_icuName = canonicalName;
    return id;
}

// Lookup runs from the most specific rule to the most general: the folded built-in names, then
// TIS-620, then ICU's alias table, then an attempt to open the name. TIS-620 has to be caught
// before ICU is asked, or it would come back as the wider Thai code page.
std::optional<VelStringConverter::EncodingId> VelStringConverter::encodingForName(const char *name)
{
    if (!name || !*name)
        return std::nullopt;
    const std::string key = builtinKey(name);
    for (const BuiltinName &b : builtinNames) {
        if (key == b.key)
            return EncodingId(b.encoding);
    }
    if (key == "tis620")
        return EncodingId::icu(strictTis620);
    UErrorCode err = U_ZERO_ERROR;
    // Alias 0 is ICU's canonical converter name, so different aliases of one converter end up with
    // the same id.
    const char *canonical = ucnv_getAlias(name, 0, &err);
    std::string found;
    if (canonical && U_SUCCESS(err)) {
        found = canonical;
    } else if (UConverter *cnv = openConverter(name)) {
        // A name outside the alias table that ICU still opens (a name with options).
        UErrorCode e2 = U_ZERO_ERROR;
        // The name belongs to the converter, so it is copied into found before the converter is
        // closed.
        const char *n = ucnv_getName(cnv, &e2);
        if (n && U_SUCCESS(e2))
            found = n;
        ucnv_close(cnv);
    }
    if (found.empty())
        return std::nullopt;
    // An alias missing from builtinNames can still mean a built-in encoding: "cp819" resolves to
    // "ISO-8859-1" and becomes Latin1 here, instead of taking the ICU route.
    for (const BuiltinName &b : icuCanonicalBuiltins) {
        if (found == b.key)
            return EncodingId(b.encoding);
    }
    // Only report encodings whose converter actually loads.
    UConverter *cnv = openConverter(found);
    if (!cnv)
        return std::nullopt;
    ucnv_close(cnv);
    return EncodingId::icu(found.c_str());
}

std::optional<VelStringConverter::EncodingId> VelStringConverter::encodingForName(const VelString &name)
{
    return encodingForName(name.toStdString().c_str());
}

// Falls back step by step for ICU encodings: the MIME name, the IANA name, ICU's canonical name,
// and finally "UTF-8" if ICU knows none of them. System is reported as UTF-8, which is also how it
// is converted.
const char *VelStringConverter::nameForEncoding(const EncodingId &e)
{
    if (e.isBuiltin()) {
        switch (e.builtin()) {
        case Encoding::Utf8:
        case Encoding::System:
            return "UTF-8";
        case Encoding::Utf16:
            return "UTF-16";
        case Encoding::Utf16LE:
            return "UTF-16LE";
        case Encoding::Utf16BE:
            return "UTF-16BE";
        case Encoding::Utf32:
            return "UTF-32";
        case Encoding::Utf32LE:
            return "UTF-32LE";
        case Encoding::Utf32BE:
            return "UTF-32BE";
        case Encoding::Latin1:
            return "ISO-8859-1";
        case Encoding::Ascii:
            return "US-ASCII";
        }
        return "UTF-8";
    }
    // Answered before ICU is asked, so that the name leads back to the same id through
    // encodingForName().
    if (e.icuName() == strictTis620)
        return strictTis620;
    // ICU's alias table is static data: the pointers live as long as the process.
    const char *icuName = e.icuName().c_str();
    for (const char *standard : {"MIME", "IANA"}) {
        // A fresh status for each attempt, because ICU functions return at once when they are
        // handed a failure code.
        UErrorCode err = U_ZERO_ERROR;
        const char *n = ucnv_getStandardName(icuName, standard, &err);
        if (n && U_SUCCESS(err))
            return n;
    }
    UErrorCode err = U_ZERO_ERROR;
    const char *canonical = ucnv_getAlias(icuName, 0, &err);
    if (canonical && U_SUCCESS(err))
        return canonical;
    return "UTF-8";
}

// ---- encoder

namespace {

// Substitutes as ICU's own callback does, and notes that it had to.
void fromUCallback(const void *context, UConverterFromUnicodeArgs *args, const UChar *units, int32_t length,
                   UChar32 codePoint, UConverterCallbackReason reason, UErrorCode *err)
{
    // ICU also calls this when a converter is reset, closed or cloned; those reasons are not
    // conversion problems and must not set the flag. The context is the address of
    // Private::substituted, registered in ensureIcu().
    if (reason == UCNV_UNASSIGNED || reason == UCNV_ILLEGAL || reason == UCNV_IRREGULAR)
        *static_cast<bool *>(const_cast<void *>(context)) = true;
    UCNV_FROM_U_CALLBACK_SUBSTITUTE(nullptr, args, units, length, codePoint, reason, err);
}

} // namespace

// ICU keeps the address of substituted as callback context, so this object must stay at one
// address while cnv is open; the encoder holds it on the heap for its whole life.
struct VelStringEncoder::Private {
    VelEncoding encoding;
    bool bomPending = false;
    char16_t pendingHigh = 0; // a high surrogate waiting for its partner
    UConverter *cnv = nullptr;
    bool icuFailed = false;
    bool substituted = false;   // some character was written as the substitute
    USet *repertoire = nullptr; // what an ICU converter maps both ways, built when first asked

    ~Private()
    {
        if (cnv)
            ucnv_close(cnv);
        if (repertoire)
            uset_close(repertoire);
    }

    // ibm-874 (cp874) is declared as TIS-620 too, and puts NBSP and three signs at 0xFC-0xFF.
    bool strictTis() const
    {
        return !encoding.isBuiltin() &&
               (encoding.icuName() == strictTis620 || encoding.icuName() == "ibm-874_P100-1995");
    }

    // Tells whether c can be written without a substitute. Surrogates and values above 0x10FFFF
    // are refused for all encodings. For ICU encodings the first call may open the converter and
    // build the set, which is why this method is not const.
    bool canEncode(char32_t c)
    {
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        if (encoding.isBuiltin()) {
            if (encoding.builtin() == Encoding::Latin1)
                return c < 0x100;
            if (encoding.builtin() == Encoding::Ascii)
                return c < 0x80;
            return true;
        }
        if (strictTis())
            return isTis620Character(c);
        if (!repertoire) {
            // Without a converter encodeIcu() writes ASCII alone, and the answer here matches
            // that.
            if (!ensureIcu())
                return c < 0x80;
            UErrorCode err = U_ZERO_ERROR;
            repertoire = uset_openEmpty();
            // The round-trip set leaves out one-way fallback mappings, so a character that would
            // be read back as a different one counts as not encodable. If the query fails, the set
            // is emptied and kept, and later calls answer false without asking again.
            ucnv_getUnicodeSet(cnv, repertoire, UCNV_ROUNDTRIP_SET, &err);
            if (U_FAILURE(err))
                uset_clear(repertoire);
        }
        return uset_contains(repertoire, UChar32(c));
    }

    // Writes the two bytes explicitly, so the result does not depend on the machine's byte order:
    // 0xFEFF gives FE FF when big, FF FE otherwise.
    void putUnit16(std::uint32_t u, bool big, VelByteArray &out)
    {
        char b[2];
        if (big) {
            b[0] = char(u >> 8);
            b[1] = char(u & 0xFF);
        } else {
            b[0] = char(u & 0xFF);
            b[1] = char(u >> 8);
        }
        out.append(b, 2);
    }

    void putUnit32(char32_t u, bool big, VelByteArray &out)
    {
        char b[4];
        for (int i = 0; i < 4; ++i) {
            // For 0x1F600 the big-endian shifts 24, 16, 8, 0 give 00 01 F6 00; the little-endian
            // shifts 0, 8, 16, 24 give 00 F6 01 00.
            int shift = big ? (3 - i) * 8 : i * 8;
            b[i] = char((u >> shift) & 0xFF);
        }
        out.append(b, 4);
    }

    // Writes one code point in a built-in encoding; it must not be called for an ICU encoding,
    // since it switches on builtin(). Callers pair surrogates or replace them first.
    void putCodePoint(char32_t cp, VelByteArray &out)
    {
        switch (encoding.builtin()) {
        case Encoding::Utf8:
        case Encoding::System: {
            char16_t units[2];
            std::int64_t n = 1;
            if (cp >= 0x10000) {
                // encodeUtf8() takes UTF-16, so the code point is split first. For 0x1F600 the
                // offset is 0xF600: its upper bits, 0x3D, give 0xD83D and its lower ten, 0x200,
                // give 0xDE00.
                units[0] = char16_t(0xD800 + ((cp - 0x10000) >> 10));
                units[1] = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
                n = 2;
            } else {
                units[0] = char16_t(cp);
            }
            char b[4];
            out.append(b, encodeUtf8(units, n, b));
            break;
        }
        case Encoding::Utf16:
        case Encoding::Utf16LE:
        case Encoding::Utf16BE: {
            // Utf16 without a stated order is written little-endian, as is Utf32 below. The
            // decoder reads unmarked data of these two as big-endian, so the byte order mark the
            // constructor demands is what makes the output readable again.
            const bool big = encoding.builtin() == Encoding::Utf16BE;
            if (cp >= 0x10000) {
                putUnit16(0xD800 + ((cp - 0x10000) >> 10), big, out);
                putUnit16(0xDC00 + ((cp - 0x10000) & 0x3FF), big, out);
            } else {
                putUnit16(cp, big, out);
            }
            break;
        }
        case Encoding::Utf32:
        case Encoding::Utf32LE:
        case Encoding::Utf32BE:
            putUnit32(cp, encoding.builtin() == Encoding::Utf32BE, out);
            break;
        case Encoding::Latin1:
            if (cp >= 0x100)
                substituted = true;
            out.append(cp < 0x100 ? char(cp) : '?');
            break;
        case Encoding::Ascii:
            if (cp >= 0x80)
                substituted = true;
            out.append(cp < 0x80 ? char(cp) : '?');
            break;
        }
    }

    // Decides what stands in for a broken surrogate: U+FFFD where the encoding can express it, '?'
    // in Latin-1 and ASCII. Meaningful for built-in encodings alone.
    bool isUnicode() const
    {
        switch (encoding.builtin()) {
        case Encoding::Latin1:
        case Encoding::Ascii:
            return false;
        default:
            return true;
        }
    }

    // The mark is U+FEFF sent through putCodePoint(), so it takes the same byte order as the text
    // after it. Clearing bomPending makes sure it is written once per encoder.
    void writeBom(VelByteArray &out)
    {
        bomPending = false;
        switch (encoding.builtin()) {
        case Encoding::Utf8:
        case Encoding::System:
            out.append("\xEF\xBB\xBF", 3);
            break;
        case Encoding::Utf16:
        case Encoding::Utf16LE:
        case Encoding::Utf16BE:
        case Encoding::Utf32:
        case Encoding::Utf32LE:
        case Encoding::Utf32BE:
            putCodePoint(0xFEFF, out);
            break;
        default:
            break;
        }
    }

    // Needs n of at least 1, because s[0] is read when a high surrogate is pending; encode()
    // returns early for empty input.
    void encodeBuiltin(const char16_t *s, std::int64_t n, VelByteArray &out)
    {
        const char32_t bad = isUnicode() ? char32_t(replacementChar) : char32_t('?');
        std::int64_t i = 0;
        // Completes a pair split between two calls: 0xD83D kept from the last call and 0xDE00
        // first in this one give 0x1F600. If s[0] is no low surrogate, the held half is replaced
        // and i stays 0, so s[0] is still encoded in its own right.
        if (pendingHigh) {
            if (isLowSurrogate(s[0])) {
                putCodePoint(surrogateToUcs4(pendingHigh, s[0]), out);
                i = 1;
            } else {
                substituted = true;
                putCodePoint(bad, out);
            }
            pendingHigh = 0;
        }
        if (encoding.builtin() == Encoding::Utf8 || encoding.builtin() == Encoding::System) {
            // Whole runs at once; only a trailing high surrogate waits for the next call.
            std::int64_t end = n;
            if (end > i && isHighSurrogate(s[end - 1])) {
                pendingHigh = s[end - 1];
                --end;
            }
            const std::int64_t old = out.size();
            // The output grows by the exact length first and is then filled in place, so
            // utf8Length() and encodeUtf8() must agree on the same range. data() is read after the
            // resize, which may move the buffer.
            out.resize(old + utf8Length(s + i, end - i));
            encodeUtf8(s + i, end - i, out.data() + old);
            return;
        }
        for (; i < n; ++i) {
            char16_t c = s[i];
            if (isHighSurrogate(c)) {
                // The partner may arrive with the next call, so the half is kept rather than
                // replaced; finish() deals with it if nothing follows.
                if (i + 1 == n) {
                    pendingHigh = c;
                    break;
                }
                if (isLowSurrogate(s[i + 1])) {
                    putCodePoint(surrogateToUcs4(c, s[i + 1]), out);
                    ++i;
                    continue;
                }
                // Just the lone high surrogate is consumed; the unit after it gets its own turn in
                // the loop.
                substituted = true;
                putCodePoint(bad, out);
            } else if (isLowSurrogate(c)) {
                substituted = true;
                putCodePoint(bad, out);
            } else {
                putCodePoint(c, out);
            }
        }
    }

    // Opens the converter on first need and reports whether there is one. A failed open is
    // remembered in icuFailed, so it is not tried again for every chunk.
    bool ensureIcu()
    {
        if (cnv || icuFailed)
            return cnv != nullptr;
        cnv = openConverter(encoding.icuName());
        if (!cnv) {
            icuFailed = true;
            return false;
        }
        UErrorCode err = U_ZERO_ERROR;
        static const UChar question[] = {u'?'};
        // Makes '?' the substitute in place of the converter's own, in line with the Latin-1 and
        // ASCII paths. The status is reset afterwards, so that a refusal here does not keep the
        // callback from being installed.
        ucnv_setSubstString(cnv, question, 1, &err);
        err = U_ZERO_ERROR;
        ucnv_setFromUCallBack(cnv, fromUCallback, &substituted, nullptr, nullptr, &err);
        return true;
    }

    // TIS-620: the windows-874 tables with the characters outside TIS-620 substituted.
    void encodeTis(const char16_t *s, std::int64_t n, VelByteArray &out, bool flush)
    {
        // Splits the text into runs of permitted characters, sends each run through the converter
        // and writes '?' between them. Inner runs are never flushed, since more text follows; the
        // last run takes the caller's flush.
        std::int64_t start = 0;
        for (std::int64_t i = 0; i < n; ++i) {
            if (isTis620Character(s[i]))
                continue;
            encodeIcu(s + start, i - start, out, false);
            // A pair is one character, written as one substitute.
            if (isHighSurrogate(s[i]) && i + 1 < n && isLowSurrogate(s[i + 1]))
                ++i;
            substituted = true;
            out.append('?');
            start = i + 1;
        }
        encodeIcu(s + start, n - start, out, flush);
    }

    // Feeds the converter through a fixed buffer until the input is used up. With flush unset ICU
    // may keep an unfinished surrogate pair inside cnv; a call with n of 0 and flush set, as
    // finish() makes, brings out what is left.
    void encodeIcu(const char16_t *s, std::int64_t n, VelByteArray &out, bool flush)
    {
        if (!ensureIcu()) {
            // The converter vanished: write ASCII with substitutes rather than nothing.
            for (std::int64_t i = 0; i < n; ++i)
                out.append(s[i] < 0x80 ? char(s[i]) : '?');
            return;
        }
        const UChar *src = reinterpret_cast<const UChar *>(s);
        const UChar *srcEnd = src + n;
        char buf[4096];
        for (;;) {
            char *target = buf;
            UErrorCode err = U_ZERO_ERROR;
            ucnv_fromUnicode(cnv, &target, buf + sizeof buf, &src, srcEnd, nullptr, flush, &err);
            out.append(buf, target - buf);
            // A full buffer is no error: it has just been copied to out, src has moved on, and ICU
            // holds any surplus output for the next round.
            if (err == U_BUFFER_OVERFLOW_ERROR)
                continue;
            if (U_FAILURE(err)) {
                // Skip what could not be converted and carry on with the rest.
                ucnv_resetFromUnicode(cnv);
                if (src < srcEnd) {
                    substituted = true;
                    out.append('?');
                    ++src;
                    continue;
                }
            }
            break;
        }
    }
};

VelStringEncoder::VelStringEncoder(const VelEncoding &e, bool writeBom) : d(std::make_unique<Private>())
{
    d->encoding = e;
    if (e.isBuiltin()) {
        const Encoding b = e.builtin();
        // Utf16 and Utf32 get a mark even if writeBom is false, since their name does not tell the
        // reader the byte order. Latin-1 and ASCII cannot express one, and for ICU encodings
        // writeBom has no effect.
        d->bomPending = writeBom || b == Encoding::Utf16 || b == Encoding::Utf32;
        if (b == Encoding::Latin1 || b == Encoding::Ascii)
            d->bomPending = false;
    }
}

VelStringEncoder::~VelStringEncoder() = default;

VelEncoding VelStringEncoder::encoding() const
{
    return d->encoding;
}

// Once set, the flag stays set for the life of the encoder.
bool VelStringEncoder::hasError() const { return d->substituted; }

bool VelStringEncoder::canEncode(char32_t c) const
{
    return d->canEncode(c);
}

// May be called repeatedly with consecutive pieces of one text. Empty input returns before
// anything is touched, so the byte order mark keeps waiting for the first real text.
void VelStringEncoder::encode(const char16_t *s, std::int64_t n, VelByteArray &out)
{
    if (!s || n <= 0)
        return;
    if (out.isNull())
        out = VelByteArray("");
    if (d->encoding.isBuiltin()) {
        if (d->bomPending)
            d->writeBom(out);
        d->encodeBuiltin(s, n, out);
    } else if (d->strictTis()) {
        d->encodeTis(s, n, out, false);
    } else {
        d->encodeIcu(s, n, out, false);
    }
}

// Ends the text: a high surrogate still waiting for its partner is written as a replacement and
// counts as an error. Call it once after the last encode().
void VelStringEncoder::finish(VelByteArray &out)
{
    if (out.isNull())
        out = VelByteArray("");
    if (d->encoding.isBuiltin()) {
        if (d->pendingHigh) {
            d->pendingHigh = 0;
            d->substituted = true;
            d->putCodePoint(d->isUnicode() ? char32_t(replacementChar) : char32_t('?'), out);
        }
    } else if (d->cnv) {
        // Lets a stateful encoding write its closing bytes. If the converter was never opened, it
        // holds nothing to flush.
        d->encodeIcu(nullptr, 0, out, true);
    }
}

// ---- decoder

namespace {

void toUCallback(const void *context, UConverterToUnicodeArgs *args, const char *, int32_t,
                 UConverterCallbackReason reason, UErrorCode *err)
{
    // The reasons after UCNV_IRREGULAR are reset, close and clone notices, which carry no bad
    // bytes.
    if (reason > UCNV_IRREGULAR)
        return;
    *const_cast<bool *>(static_cast<const bool *>(context)) = true;
    static const UChar fffd[] = {0xFFFD};
    *err = U_ZERO_ERROR;
    // ICU enters the callback with the failure already in err. It has to be cleared before this
    // call, which would otherwise write nothing, and the conversion would stop with that error.
    ucnv_cbToUWriteUChars(args, fffd, 1, 0, err);
}

} // namespace

struct VelStringDecoder::Private {
    VelEncoding encoding;
    Encoding builtin = Encoding::Utf8;
    bool error = false;
    bool atStart = true;    // a byte order mark may come first
    // Also set by the constructor for the big-endian variants; a byte order mark changes it for
    // plain Utf16 and Utf32 alone.
    bool bigEndian = false; // for UTF-16 and UTF-32 without a stated order
    // Used by the built-in paths, for a possible byte order mark as well as for cut sequences. An
    // ICU converter keeps its own unfinished bytes.
    std::string partial;    // bytes of an incomplete sequence kept for the next call
    UConverter *cnv = nullptr;
    bool icuFailed = false;

    ~Private()
    {
        if (cnv)
            ucnv_close(cnv);
    }

    void append(VelString &out, const char16_t *u, std::int64_t n) { out.append(u, n); }

    void decodeUtf8Chunk(const unsigned char *s, std::int64_t n, VelString &out, bool flush)
    {
        std::int64_t old = out.size();
        // UTF-8 never yields more UTF-16 units than it has bytes, so n units are enough. The bytes
        // E2 82 AC reserve three units, decode to the single unit 0x20AC, and truncate() drops the
        // other two.
        out.resize(old + n);
        std::int64_t tail = 0;
        // Without flush, tail receives the number of unfinished bytes at the end, which go to
        // partial. With flush there is no later call to complete them, so no tail is asked for.
        std::int64_t w = decodeUtf8(s, n, out.data() + old, flush ? nullptr : &tail, &error);
        out.truncate(old + w);
        if (tail)
            partial.assign(reinterpret_cast<const char *>(s + n - tail), std::size_t(tail));
    }

    // Combines bytes into units in the current order and checks that surrogates are paired. An
    // unpaired half becomes U+FFFD and sets error, and the unit after it is examined separately.
    void decodeUtf16Chunk(const unsigned char *s, std::int64_t n, VelString &out, bool flush)
    {
        std::int64_t units = n / 2;
        std::int64_t i = 0;
        for (; i < units; ++i) {
            const unsigned char *p = s + i * 2;
            char16_t c = bigEndian ? char16_t((p[0] << 8) | p[1]) : char16_t((p[1] << 8) | p[0]);
            if (isHighSurrogate(c)) {
                if (i + 1 == units) {
                    if (!flush)
                        break; // wait for the low half
                    out.append(replacementChar);
                    error = true;
                    continue;
                }
                const unsigned char *q = p + 2;
                char16_t lo = bigEndian ? char16_t((q[0] << 8) | q[1]) : char16_t((q[1] << 8) | q[0]);
                if (isLowSurrogate(lo)) {
                    out.append(c);
                    out.append(lo);
                    ++i;
                    continue;
                }
                out.append(replacementChar);
                error = true;
                continue;
            }
            if (isLowSurrogate(c)) {
                out.append(replacementChar);
                error = true;
                continue;
            }
            out.append(c);
        }
        // After the break i still points at the high surrogate, so its bytes are kept along with
        // any odd byte. With n = 5 and a high surrogate as second unit, used is 2 and three bytes
        // wait in partial. With flush there is no break, and at most one odd byte remains.
        const std::int64_t used = i * 2;
        if (used < n) {
            if (flush) {
                out.append(replacementChar);
                error = true;
            } else {
                partial.assign(reinterpret_cast<const char *>(s + used), std::size_t(n - used));
            }
        }
    }

    void decodeUtf32Chunk(const unsigned char *s, std::int64_t n, VelString &out, bool flush)
    {
        std::int64_t units = n / 4;
        for (std::int64_t i = 0; i < units; ++i) {
            const unsigned char *p = s + i * 4;
            // The casts come before the shifts because a plain byte is promoted to int, and
            // shifting one of 0x80 or more by 24 would not fit.
            char32_t c = bigEndian ? (char32_t(p[0]) << 24) | (char32_t(p[1]) << 16) | (char32_t(p[2]) << 8) | p[3]
                                   : (char32_t(p[3]) << 24) | (char32_t(p[2]) << 16) | (char32_t(p[1]) << 8) | p[0];
            if (c > 0x10FFFF || isSurrogate(c)) {
                out.append(replacementChar);
                error = true;
            } else if (c >= 0x10000) {
                out.append(char16_t(0xD800 + ((c - 0x10000) >> 10)));
                out.append(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
            } else {
                out.append(char16_t(c));
            }
        }
        const std::int64_t used = units * 4;
        // One to three bytes are left over here; when flushing, they become a single replacement
        // character together.
        if (used < n) {
            if (flush) {
                out.append(replacementChar);
                error = true;
            } else {
                partial.assign(reinterpret_cast<const char *>(s + used), std::size_t(n - used));
            }
        }
    }

    bool ensureIcu()
    {
        if (cnv || icuFailed)
            return cnv != nullptr;
        cnv = openConverter(encoding.icuName());
        if (!cnv) {
            icuFailed = true;
            return false;
        }
        UErrorCode err = U_ZERO_ERROR;
        // The callback sets error through this address, so the Private object must not move while
        // cnv is open.
        ucnv_setToUCallBack(cnv, toUCallback, &error, nullptr, nullptr, &err);
        return true;
    }

    // Mirrors the encoder's loop: a full buffer is emptied and the call repeated, and after a hard
    // failure the converter is reset and one byte is skipped for one U+FFFD, so the loop advances.
    void decodeIcu(const char *s, std::int64_t n, VelString &out, bool flush)
    {
        if (!ensureIcu()) {
            for (std::int64_t i = 0; i < n; ++i) {
                unsigned char c = static_cast<unsigned char>(s[i]);
                out.append(c < 0x80 ? char16_t(c) : replacementChar);
            }
            return;
        }
        const char *src = s;
        const char *srcEnd = s + n;
        UChar buf[2048];
        for (;;) {
            UChar *target = buf;
            UErrorCode err = U_ZERO_ERROR;
            ucnv_toUnicode(cnv, &target, buf + 2048, &src, srcEnd, nullptr, flush, &err);
            out.append(reinterpret_cast<const char16_t *>(buf), target - buf);
            if (err == U_BUFFER_OVERFLOW_ERROR)
                continue;
            if (U_FAILURE(err)) {
                error = true;
                ucnv_resetToUnicode(cnv);
                if (src < srcEnd) {
                    out.append(replacementChar);
                    ++src;
                    continue;
                }
            }
            break;
        }
    }
};

VelStringDecoder::VelStringDecoder(const VelEncoding &e) : d(std::make_unique<Private>())
{
    d->encoding = e;
    if (e.isBuiltin()) {
        d->builtin = e.builtin();
        // Without a byte order mark, UTF-16 and UTF-32 are read big-endian.
        d->bigEndian = d->builtin == Encoding::Utf16BE || d->builtin == Encoding::Utf32BE ||
                       d->builtin == Encoding::Utf16 || d->builtin == Encoding::Utf32;
    }
}

VelStringDecoder::~VelStringDecoder() = default;

// Sticky like the encoder's flag: a later chunk without faults does not clear it.
bool VelStringDecoder::hasError() const
{
    return d->error;
}

// Appends the decoded text to out. Pass flush with the last piece; a null s with n of 0 is
// accepted, so a stream can also be ended without further bytes. While flush is unset, an
// incomplete sequence at the end is held back and not reported.
void VelStringDecoder::decode(const char *s, std::int64_t n, VelString &out, bool flush)
{
    if (out.isNull())
        out = VelString::empty();
    if (!s || n < 0)
        n = 0;
    // ICU encodings skip the joining and byte order mark steps below, as the converter tracks
    // unfinished input itself.
    if (!d->encoding.isBuiltin()) {
        d->decodeIcu(s, n, out, flush);
        return;
    }
    // Join the bytes left over from the previous call.
    std::string joined;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
    // p points into joined from here on, so joined is declared outside this block and lives until
    // the decoding below is done. partial is cleared once copied, since the steps below may fill
    // it again.
    if (!d->partial.empty()) {
        joined = d->partial;
        joined.append(s ? s : "", std::size_t(n));
        d->partial.clear();
        p = reinterpret_cast<const unsigned char *>(joined.data());
        n = std::int64_t(joined.size());
    }
    if (d->atStart) {
        // Hold back a possible byte order mark until enough bytes have come.
        const Encoding b = d->builtin;
        const bool utf8 = b == Encoding::Utf8 || b == Encoding::System;
        const bool utf16 = b == Encoding::Utf16 || b == Encoding::Utf16LE || b == Encoding::Utf16BE;
        const bool utf32 = b == Encoding::Utf32 || b == Encoding::Utf32LE || b == Encoding::Utf32BE;
        const std::int64_t need = utf8 ? 3 : utf16 ? 2 : utf32 ? 4 : 0;
        // If EF arrives alone in UTF-8, it waits; when BB BF follow, the joined three bytes are
        // recognised as a mark. With flush a shorter input goes on to be decoded, and the length
        // checks below guard the reads.
        if (need && n < need && !flush) {
            d->partial.assign(reinterpret_cast<const char *>(p), std::size_t(n));
            return;
        }
        // Cleared whether or not a mark is found and not set again, so a later U+FEFF is decoded
        // as an ordinary character.
        d->atStart = false;
        if (utf8 && n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
            p += 3;
            n -= 3;
        } else if (b == Encoding::Utf16 && n >= 2) {
            if (p[0] == 0xFF && p[1] == 0xFE) {
                d->bigEndian = false;
                p += 2;
                n -= 2;
            } else if (p[0] == 0xFE && p[1] == 0xFF) {
                d->bigEndian = true;
                p += 2;
                n -= 2;
            }
        } else if (b == Encoding::Utf32 && n >= 4) {
            if (p[0] == 0xFF && p[1] == 0xFE && p[2] == 0 && p[3] == 0) {
                d->bigEndian = false;
                p += 4;
                n -= 4;
            } else if (p[0] == 0 && p[1] == 0 && p[2] == 0xFE && p[3] == 0xFF) {
                d->bigEndian = true;
                p += 4;
                n -= 4;
            }
        }
    }
    switch (d->builtin) {
    case Encoding::Utf8:
    case Encoding::System:
        d->decodeUtf8Chunk(p, n, out, flush);
        break;
    case Encoding::Utf16:
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        d->decodeUtf16Chunk(p, n, out, flush);
        break;
    case Encoding::Utf32:
    case Encoding::Utf32LE:
    case Encoding::Utf32BE:
        d->decodeUtf32Chunk(p, n, out, flush);
        break;
    case Encoding::Latin1:
        // Latin-1 bytes equal the code points U+0000 to U+00FF, so no byte can be malformed or
        // incomplete.
        out.append(VelLatin1StringView(reinterpret_cast<const char *>(p), n));
        break;
    case Encoding::Ascii: {
        const std::int64_t old = out.size();
        out.resize(old + n);
        // Taken after the resize, which may move the buffer. One byte gives exactly one unit,
        // replaced or not, so no truncation is needed.
        char16_t *o = out.data() + old;
        for (std::int64_t i = 0; i < n; ++i) {
            if (p[i] < 0x80) {
                o[i] = p[i];
            } else {
                o[i] = replacementChar;
                d->error = true;
            }
        }
        break;
    }
    }
}
