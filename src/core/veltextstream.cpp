/*
 * Carries text between callers and one target at a time, either a string held by pointer or an I/O
 * device. Text written to a string is appended at once, while text for a device gathers in pending
 * until encodePending turns it into bytes. Device input runs the other way through fillReadBuffer
 * into readBuffer, which readLine, readAll and atEnd share. Changing the target or the encoding
 * flushes first, because pending text belongs to the old setting.
 */
#include <velcore/veltextstream.h>

#include "core/velunicode_p.h"

#include <string>

namespace {
// Text waiting for a device is encoded and written once this many code units collect.
constexpr std::size_t writeChunk = 16 * 1024;
constexpr std::int64_t readChunk = 16 * 1024;
} // namespace

struct VelTextStream::Private {
    VelString *string = nullptr;
    VelIODevice::OpenMode stringMode = VelIODevice::NotOpen;
    // Index in string of the next unit to read; writing appends at the end and leaves it alone.
    std::int64_t stringReadPos = 0;

    VelIODevice *device = nullptr;
    VelEncoding encoding = VelStringConverter::Encoding::Utf8;
    bool generateBom = false;
    // Built on first use and kept from chunk to chunk, so a new encoding takes effect only once
    // this is dropped.
    std::unique_ptr<VelStringEncoder> encoder;
    std::unique_ptr<VelStringDecoder> decoder;
    std::u16string pending; // text not yet encoded
    VelByteArray bytes;     // reused output buffer
    VelString readBuffer;   // decoded, not yet consumed input
    // Consumed text stays in front of this index until the next fill, so taking a line does not
    // shift the buffer.
    std::int64_t readPos = 0;
    // Set when a read yields nothing or fails; no further read is tried until resetDeviceState
    // clears it.
    bool deviceAtEnd = false;
    Status status = Ok;

    bool writesToString() const { return string && (stringMode & VelIODevice::WriteOnly); }

    void writeUnits(const char16_t *s, std::int64_t n)
    {
        if (n <= 0 || !s)
            return;
        if (string) {
            if (writesToString())
                string->append(s, n);
            return;
        }
        if (!device)
            return;
        pending.append(s, std::size_t(n));
        // A write is never split here: 16,000 units held plus 1,000 new ones pass the limit of
        // 16,384, and all 17,000 are encoded together.
        if (pending.size() >= writeChunk)
            encodePending(false);
    }

    // Encodes pending text and hands the bytes to the device.
    void encodePending(bool finish)
    {
        if (!device)
            return;
        if (!encoder)
            encoder = std::make_unique<VelStringEncoder>(encoding, generateBom);
        bytes.truncate(0);
        if (!pending.empty())
            encoder->encode(pending.data(), std::int64_t(pending.size()), bytes);
        pending.clear();
        if (finish)
            encoder->finish(bytes);
        // A character the encoding lacks went out as a substitute: the text written is not
        // the text given, which the status must say.
        if (encoder->hasError())
            status = WriteFailed;
        // A short write counts as a failure: 60 of 100 bytes accepted sets WriteFailed.
        if (bytes.size() > 0) {
            if (device->write(bytes.constData(), bytes.size()) != bytes.size())
                status = WriteFailed;
        }
        bytes.truncate(0);
    }

    void flush()
    {
        if (device && !string)
            encodePending(true);
    }

    // Pending text is discarded here, so callers flush first. Status, encoding and the byte order
    // mark setting survive a change of target.
    void resetDeviceState()
    {
        pending.clear();
        encoder.reset();
        decoder.reset();
        readBuffer = VelString();
        readPos = 0;
        deviceAtEnd = false;
    }

    // Reads and decodes more of the device; false when nothing more came.
    bool fillReadBuffer()
    {
        if (!device || deviceAtEnd || !device->isReadable())
            return false;
        if (!decoder)
            decoder = std::make_unique<VelStringDecoder>(encoding);
        // Drops the consumed front, so that reading line by line does not keep the whole input in
        // memory. With readPos 6 in a buffer of 10 units, the last 4 move to index 0, and any
        // index a caller took before is stale.
        if (readPos > 0) {
            readBuffer.remove(0, readPos);
            readPos = 0;
        }
        if (readBuffer.isNull())
            readBuffer = VelString::empty();
        const std::int64_t before = readBuffer.size();
        // A read can end inside a multi-byte character and add no text, so reading goes on until a
        // unit arrives or the device ends.
        while (readBuffer.size() == before) {
            char buf[readChunk];
            std::int64_t got = device->read(buf, readChunk);
            if (got <= 0) {
                deviceAtEnd = true;
                decoder->decode(buf, 0, readBuffer, true);
                break;
            }
            decoder->decode(buf, got, readBuffer, false);
        }
        // The closing decode may still add text, so this can be true with deviceAtEnd already set.
        return readBuffer.size() > before;
    }
};

VelTextStream::VelTextStream() : d(std::make_unique<Private>()) {}

VelTextStream::VelTextStream(VelString *string, VelIODevice::OpenMode mode) : VelTextStream()
{
    setString(string, mode);
}

VelTextStream::VelTextStream(VelIODevice *device) : VelTextStream()
{
    setDevice(device);
}

// Pending text is written here, so the device must still exist, or have been replaced through
// setDevice before it went away.
VelTextStream::~VelTextStream()
{
    d->flush();
}

void VelTextStream::setString(VelString *string, VelIODevice::OpenMode mode)
{
    // Must run while device still points at the old target, or the text pending for it would be
    // lost.
    d->flush();
    d->resetDeviceState();
    d->device = nullptr;
    d->string = string;
    d->stringMode = mode;
    d->stringReadPos = 0;
    if (string && (mode & VelIODevice::Truncate))
        string->truncate(0);
}

VelString *VelTextStream::string() const
{
    return d->string;
}

void VelTextStream::setDevice(VelIODevice *device)
{
    d->flush();
    d->resetDeviceState();
    d->string = nullptr;
    d->device = device;
}

VelIODevice *VelTextStream::device() const
{
    return d->device;
}

VelEncoding VelTextStream::encoding() const
{
    return d->encoding;
}

void VelTextStream::setEncoding(const VelEncoding &e)
{
    // Text written so far keeps the encoding it was written in.
    d->flush();
    d->encoding = e;
    d->encoder.reset();
    // Without a decoder nothing needs replacing, as fillReadBuffer builds one from the new
    // encoding. Text already in readBuffer stays as it was decoded.
    if (d->decoder) {
        d->decoder = std::make_unique<VelStringDecoder>(e);
    }
}

void VelTextStream::setGenerateByteOrderMark(bool on)
{
    d->generateBom = on;
    if (d->encoder && d->pending.empty())
        d->encoder.reset();
}

bool VelTextStream::generateByteOrderMark() const
{
    return d->generateBom;
}

bool VelTextStream::encodesEveryCharacter() const
{
    // One return serves two cases: a string target gives true, an encoding that is not built in
    // gives false.
    if (d->string || !d->encoding.isBuiltin())
        return d->string != nullptr;
    const VelStringConverter::Encoding b = d->encoding.builtin();
    return b != VelStringConverter::Encoding::Latin1 && b != VelStringConverter::Encoding::Ascii;
}

bool VelTextStream::canEncode(char32_t c) const
{
    if (d->string)
        return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
    // This is the same encoder that later writes the text, not a temporary one.
    if (!d->encoder)
        d->encoder = std::make_unique<VelStringEncoder>(d->encoding, d->generateBom);
    return d->encoder->canEncode(c);
}

VelTextStream &VelTextStream::operator<<(char16_t c)
{
    d->writeUnits(&c, 1);
    return *this;
}

VelTextStream &VelTextStream::operator<<(char c)
{
    // A byte on its own is taken as Latin-1.
    char16_t u = char16_t(static_cast<unsigned char>(c));
    d->writeUnits(&u, 1);
    return *this;
}

VelTextStream &VelTextStream::operator<<(const char *utf8)
{
    if (!utf8 || !*utf8)
        return *this;
    const unsigned char *s = reinterpret_cast<const unsigned char *>(utf8);
    std::int64_t n = 0;
    bool ascii = true;
    for (; s[n]; ++n)
        ascii = ascii && s[n] < 0x80;
    // ASCII bytes mean the same in Latin-1, so they are appended without decoding.
    if (ascii && d->writesToString()) {
        d->string->append(VelLatin1StringView(utf8, n));
        return *this;
    }
    char16_t small[256];
    // 256 units are enough for 256 bytes, since UTF-8 never decodes to more units than it has
    // bytes: a two-byte character gives one unit, a four-byte one gives two.
    if (n <= 256) {
        std::int64_t w = VelPrivate::decodeUtf8(s, n, small);
        d->writeUnits(small, w);
    } else {
        VelString t = VelString::fromUtf8(std::string_view(utf8, std::size_t(n)));
        d->writeUnits(t.utf16(), t.size());
    }
    return *this;
}

VelTextStream &VelTextStream::operator<<(const VelString &s)
{
    if (d->writesToString() && !s.isEmpty()) {
        d->string->append(s);
        return *this;
    }
    d->writeUnits(s.utf16(), s.size());
    return *this;
}

VelTextStream &VelTextStream::operator<<(const VelByteArray &utf8)
{
    if (utf8.isEmpty())
        return *this;
    VelString t = VelString::fromUtf8(utf8.view());
    d->writeUnits(t.utf16(), t.size());
    return *this;
}

VelTextStream &VelTextStream::operator<<(std::u16string_view s)
{
    d->writeUnits(s.data(), std::int64_t(s.size()));
    return *this;
}

VelTextStream &VelTextStream::operator<<(const char16_t *s)
{
    if (s)
        d->writeUnits(s, std::int64_t(std::char_traits<char16_t>::length(s)));
    return *this;
}

VelTextStream &VelTextStream::operator<<(int n)
{
    return *this << VelString::number(n);
}

VelTextStream &VelTextStream::operator<<(long long n)
{
    return *this << VelString::number(n);
}

VelTextStream &VelTextStream::operator<<(double n)
{
    return *this << VelString::number(n);
}

void VelTextStream::write(const char16_t *s, std::int64_t n)
{
    d->writeUnits(s, n);
}

void VelTextStream::flush()
{
    d->flush();
}

VelTextStream::Status VelTextStream::status() const
{
    return d->status;
}

void VelTextStream::setStatus(Status status) { d->status = status; }

VelString VelTextStream::readAll()
{
    if (d->string) {
        if (!(d->stringMode & VelIODevice::ReadOnly))
            return VelString();
        VelString r = d->string->mid(d->stringReadPos);
        d->stringReadPos = d->string->size();
        // A null result is kept for a target that cannot be read; a readable one with nothing left
        // gives an empty string.
        return r.isNull() ? VelString::empty() : r;
    }
    if (!d->device || !d->device->isReadable())
        return VelString();
    while (d->fillReadBuffer()) {
    }
    // If the device had already ended, no fill has moved the text down, so readPos can still be
    // above 0 here.
    VelString r = d->readBuffer.mid(d->readPos);
    d->readBuffer = VelString::empty();
    d->readPos = 0;
    return r.isNull() ? VelString::empty() : r;
}

VelString VelTextStream::readLine()
{
    if (d->string) {
        if (!(d->stringMode & VelIODevice::ReadOnly) || d->stringReadPos >= d->string->size())
            return VelString();
        // For "ab\r\ncd" the newline is at 3: the line "ab\r" loses its '\r' and the next read
        // starts at 4, where "cd" runs to the end.
        std::int64_t nl = d->string->indexOf(u'\n', d->stringReadPos);
        std::int64_t end = nl < 0 ? d->string->size() : nl;
        VelString line = d->string->mid(d->stringReadPos, end - d->stringReadPos);
        d->stringReadPos = nl < 0 ? end : nl + 1;
        if (line.endsWith(u'\r'))
            line.chop(1);
        return line;
    }
    if (!d->device || !d->device->isReadable())
        return VelString();
    std::int64_t nl;
    // A fill may shift the buffer, so the search restarts from readPos and nl fits the current
    // contents. If the device ends first, nl stays negative and the remaining text is the last
    // line.
    while ((nl = d->readBuffer.indexOf(u'\n', d->readPos)) < 0) {
        if (!d->fillReadBuffer())
            break;
    }
    if (d->readPos >= d->readBuffer.size())
        return VelString();
    std::int64_t end = nl < 0 ? d->readBuffer.size() : nl;
    VelString line = d->readBuffer.mid(d->readPos, end - d->readPos);
    d->readPos = nl < 0 ? end : nl + 1;
    if (line.endsWith(u'\r'))
        line.chop(1);
    return line;
}

bool VelTextStream::atEnd() const
{
    if (d->string)
        return d->stringReadPos >= d->string->size();
    if (!d->device)
        return true;
    if (d->readPos < d->readBuffer.size())
        return false;
    // Only a read can tell whether more text comes, so this may read from the device; what it
    // decodes waits in readBuffer for the next call.
    return !d->fillReadBuffer();
}

namespace Vel {

VelTextStream &endl(VelTextStream &s)
{
    // The flush after each newline gives up the gathering of text into larger writes.
    s << u'\n';
    s.flush();
    return s;
}

VelTextStream &flush(VelTextStream &s)
{
    s.flush();
    return s;
}

} // namespace Vel
