/*
 * An in-memory device that reads and writes a byte array through the position kept by its base
 * class. m_data points either at the buffer's own array or at one lent by the caller, which must
 * outlive the buffer. The base read() and write() check the open mode, call readData() or
 * writeData() here, and then advance m_pos by the count returned.
 */
#include <velcore/veliodevice.h>

#include <cstring>

VelBuffer::VelBuffer() : m_own(""), m_data(&m_own) {}

VelBuffer::VelBuffer(VelByteArray *external) : m_own(""), m_data(external ? external : &m_own) {}

VelBuffer::~VelBuffer() = default;

void VelBuffer::setData(const VelByteArray &data)
{
    *m_data = data.isNull() ? VelByteArray("") : data;
    m_pos = 0;
}

const VelByteArray &VelBuffer::data() const
{
    return *m_data;
}

VelByteArray &VelBuffer::buffer()
{
    return *m_data;
}

bool VelBuffer::open(OpenMode mode)
{
    if (isOpen())
        return false;
    // Append or Truncate implies writing, so either flag is enough by itself to open the buffer.
    if ((mode & (Append | Truncate)) != 0)
        mode |= WriteOnly;
    // Writing alone starts over, as it does for a file.
    if ((mode & Truncate) || ((mode & ReadWrite) == WriteOnly && !(mode & Append)))
        *m_data = VelByteArray("");
    if (!VelIODevice::open(mode))
        return false;
    if (m_data->isNull())
        *m_data = VelByteArray("");
    // The base open() has just set the position to 0, so this has to follow it. Append only picks
    // the starting position; a later seek() moves writes elsewhere.
    if (mode & Append)
        m_pos = m_data->size();
    return true;
}

std::int64_t VelBuffer::size() const
{
    return m_data->size();
}

bool VelBuffer::atEnd() const
{
    return !isOpen() || m_pos >= m_data->size();
}

bool VelBuffer::seek(std::int64_t pos)
{
    if (!isOpen() || pos < 0)
        return false;
    if (pos > m_data->size() && !isWritable())
        return false;
    m_pos = pos;
    return true;
}

std::int64_t VelBuffer::readData(char *data, std::int64_t maxSize)
{
    // Can be negative, since a writable buffer may be positioned past its end.
    const std::int64_t avail = m_data->size() - m_pos;
    if (avail <= 0)
        return 0;
    const std::int64_t n = maxSize < avail ? maxSize : avail;
    std::memcpy(data, m_data->constData() + m_pos, std::size_t(n));
    return n;
}

std::int64_t VelBuffer::writeData(const char *data, std::int64_t size)
{
    const std::int64_t len = m_data->size();
    if (m_pos == len) {
        m_data->append(data, size);
        return size;
    }
    // With 3 bytes held and position 5, writing 2 bytes first resizes to 5, then to 7, leaving
    // bytes 3 and 4 zero.
    if (m_pos > len)
        m_data->resize(m_pos); // a seek past the end leaves zero bytes behind
    const std::int64_t end = m_pos + size;
    if (end > m_data->size())
        m_data->resize(end);
    std::memcpy(m_data->data() + m_pos, data, std::size_t(size));
    return size;
}
