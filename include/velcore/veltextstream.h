// VelTextStream: writes text to a string or, in an encoding, to a device.
#pragma once

#include <velcore/velbytearray.h>
#include <velcore/veliodevice.h>
#include <velcore/velstring.h>
#include <velcore/velstringconverter.h>

#include <memory>

// Writes text to a string, or in an encoding to a device, through a buffer; reads text from a
// string or a readable device.
class VEL_CORE_EXPORT VelTextStream {
public:
    // A stream on nothing, until setString or setDevice gives it somewhere to work.
    VelTextStream();
    // A stream on the caller's string, which must outlive it.
    explicit VelTextStream(VelString *string, VelIODevice::OpenMode mode = VelIODevice::ReadWrite);
    // A stream on the caller's device, which must outlive it; UTF-8 until setEncoding.
    explicit VelTextStream(VelIODevice *device);
    ~VelTextStream(); // flushes
    // Not copyable.
    VelTextStream(const VelTextStream &) = delete;
    VelTextStream &operator=(const VelTextStream &) = delete;

    // Flushes, then works on string (or on device) from now on.
    void setString(VelString *string, VelIODevice::OpenMode mode = VelIODevice::ReadWrite);
    // The string or device the stream works on; null when none.
    VelString *string() const;
    void setDevice(VelIODevice *device);
    VelIODevice *device() const;

    // Encoding used on a device; a string stream holds UTF-16 and ignores it. Default UTF-8.
    VelEncoding encoding() const;
    void setEncoding(const VelEncoding &e);
    // Whether a byte order mark goes before the first bytes written to a device.
    void setGenerateByteOrderMark(bool on);
    bool generateByteOrderMark() const;
    // Whether the character reaches the string or device as itself: always on a string, on a
    // device when the encoding holds it. encodesEveryCharacter: true for a string and the
    // Unicode encodings, where no character needs asking about.
    bool canEncode(char32_t c) const;
    bool encodesEveryCharacter() const;

    // Writes a unit, a UTF-8 C string or byte array, a string, UTF-16 text, or a number in
    // decimal (locale-independent).
    VelTextStream &operator<<(char16_t c);
    VelTextStream &operator<<(char c);
    VelTextStream &operator<<(const char *utf8);
    VelTextStream &operator<<(const VelString &s);
    VelTextStream &operator<<(const VelByteArray &utf8);
    VelTextStream &operator<<(std::u16string_view s);
    VelTextStream &operator<<(const char16_t *s); // zero-terminated UTF-16
    VelTextStream &operator<<(int n);
    VelTextStream &operator<<(long long n);
    VelTextStream &operator<<(double n);
    VelTextStream &operator<<(VelTextStream &(*manipulator)(VelTextStream &)) { return manipulator(*this); }
    // Writes n units from s.
    void write(const char16_t *s, std::int64_t n);

    // Writes the buffered text to the string or device. status() turns WriteFailed when a device
    // wrote less than it was given, and stays so.
    void flush();
    enum Status { Ok, WriteFailed };
    Status status() const;
    // Lets a writer that stopped on text it could not write say so; Ok clears a failure.
    void setStatus(Status status);

    // Reading, for streams on a string or a readable device.
    VelString readAll();
    VelString readLine();
    bool atEnd() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

namespace Vel {
// Writes a line feed, then flushes.
VEL_CORE_EXPORT VelTextStream &endl(VelTextStream &s);
// Flushes.
VEL_CORE_EXPORT VelTextStream &flush(VelTextStream &s);
} // namespace Vel
