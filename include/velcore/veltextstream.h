// VelTextStream: writes text to a string or, in an encoding, to a device.
#pragma once

#include <velcore/velbytearray.h>
#include <velcore/veliodevice.h>
#include <velcore/velstring.h>
#include <velcore/velstringconverter.h>

#include <memory>

class VEL_CORE_EXPORT VelTextStream {
public:
    VelTextStream();
    explicit VelTextStream(VelString *string, VelIODevice::OpenMode mode = VelIODevice::ReadWrite);
    explicit VelTextStream(VelIODevice *device);
    ~VelTextStream();   // flushes
    VelTextStream(const VelTextStream &) = delete;
    VelTextStream &operator=(const VelTextStream &) = delete;

    void setString(VelString *string, VelIODevice::OpenMode mode = VelIODevice::ReadWrite);
    VelString *string() const;
    void setDevice(VelIODevice *device);
    VelIODevice *device() const;

    // Encoding used on a device; a string stream holds UTF-16 and ignores it. Default UTF-8.
    VelEncoding encoding() const;
    void setEncoding(const VelEncoding &e);
    void setGenerateByteOrderMark(bool on);
    bool generateByteOrderMark() const;

    VelTextStream &operator<<(char16_t c);
    VelTextStream &operator<<(char c);
    VelTextStream &operator<<(const char *utf8);
    VelTextStream &operator<<(const VelString &s);
    VelTextStream &operator<<(const VelByteArray &utf8);
    VelTextStream &operator<<(std::u16string_view s);
    VelTextStream &operator<<(const char16_t *s);   // zero-terminated UTF-16
    VelTextStream &operator<<(int n);
    VelTextStream &operator<<(long long n);
    VelTextStream &operator<<(double n);
    VelTextStream &operator<<(VelTextStream &(*manipulator)(VelTextStream &)) { return manipulator(*this); }
    void write(const char16_t *s, std::int64_t n);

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
VEL_CORE_EXPORT VelTextStream &flush(VelTextStream &s);
}
