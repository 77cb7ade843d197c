/*
 * The common part of the devices: it keeps the open mode, position and last error, and checks
 * requests before passing them to readData() and writeData(). Those two must not move m_pos
 * themselves, because read() and write() add the returned count to it.
 */
#include <velcore/veliodevice.h>

#include <cstring>

VelIODevice::~VelIODevice() = default;

bool VelIODevice::open(OpenMode mode)
{
    if (isOpen() || (mode & ReadWrite) == 0)
        return false;
    m_mode = mode;
    m_pos = 0;
    // An error from earlier use is cleared here and not in close(), so it can still be read after
    // closing.
    m_errorString = VelString();
    return true;
}

void VelIODevice::close()
{
    m_mode = NotOpen;
    m_pos = 0;
}

std::int64_t VelIODevice::read(char *data, std::int64_t maxSize)
{
    if (!isReadable()) {
        m_errorString = VelString(isOpen() ? "device not open for reading" : "device not open");
        return -1;
    }
    if (!data || maxSize <= 0)
        return 0;
    std::int64_t n = readData(data, maxSize);
    if (n > 0)
        m_pos += n;
    return n;
}

VelByteArray VelIODevice::read(std::int64_t maxSize)
{
    // Null tells a device that cannot be read from one that merely had no data, which gives an
    // empty array.
    if (!isReadable())
        return VelByteArray();
    if (maxSize <= 0)
        return VelByteArray("");
    // Grow in steps so that a huge maxSize on a small device does not allocate it all.
    VelByteArray out("");
    const std::int64_t step = 64 * 1024;
    while (out.size() < maxSize) {
        std::int64_t want = maxSize - out.size();
        if (want > step)
            want = step;
        const std::int64_t old = out.size();
        out.resize(old + want);
        std::int64_t got = read(out.data() + old, want);
        if (got <= 0) {
            out.truncate(old);
            break;
        }
        // Cuts off the zero bytes that were not filled, so out.size() counts only data received.
        out.truncate(old + got);
        // A short read ends the loop, so a pipe may yield less than maxSize.
        if (got < want)
            break;
    }
    return out;
}

VelByteArray VelIODevice::readAll()
{
    if (!isReadable())
        return VelByteArray();
    VelByteArray out("");
    // The size only serves to reserve room; reading goes on until nothing more comes, so an
    // unknown or changing size does no harm.
    const std::int64_t total = size();
    if (total > 0 && total - pos() > 0)
        out.reserve(total - pos());
    std::int64_t chunk = 16 * 1024;
    for (;;) {
        const std::int64_t old = out.size();
        out.resize(old + chunk);
        std::int64_t got = read(out.data() + old, chunk);
        if (got <= 0) {
            out.truncate(old);
            break;
        }
        out.truncate(old + got);
        // Steps double from 16 KiB up to 1 MiB, and a short read does not end the loop.
        if (chunk < 1024 * 1024)
            chunk *= 2;
    }
    return out;
}

std::int64_t VelIODevice::write(const char *data, std::int64_t size)
{
    if (!isWritable()) {
        m_errorString = VelString(isOpen() ? "device not open for writing" : "device not open");
        return -1;
    }
    if (size <= 0)
        return 0;
    if (!data)
        return -1;
    std::int64_t n = writeData(data, size);
    if (n > 0)
        m_pos += n;
    return n;
}

bool VelIODevice::atEnd() const
{
    if (!isOpen())
        return true;
    const std::int64_t s = size();
    // A negative size means unknown, which is not taken as the end.
    return s >= 0 && pos() >= s;
}

bool VelIODevice::seek(std::int64_t pos)
{
    if (!isOpen() || pos < 0)
        return false;
    // Only records the position; a device with an offset of its own has to override this and move
    // that too.
    m_pos = pos;
    return true;
}
