// Devices: an abstract byte device, an in-memory buffer and a file.
#pragma once

#include <velcore/velbytearray.h>
#include <velcore/velstring.h>

#include <cstdint>

// A device that reads and writes bytes; the reader and the text stream work on any of them.
class VEL_CORE_EXPORT VelIODevice {
public:
    // How a device opens: for reading, writing or both; Append writes at the end, Truncate (and
    // writing alone) starts empty.
    enum OpenModeFlag { NotOpen = 0, ReadOnly = 1, WriteOnly = 2, ReadWrite = 3, Append = 4, Truncate = 8 };
    using OpenMode = int;

    // A closed device.
    VelIODevice() = default;
    // Not copyable.
    VelIODevice(const VelIODevice &) = delete;
    VelIODevice &operator=(const VelIODevice &) = delete;
    // Closes nothing of its own; derived devices close themselves.
    virtual ~VelIODevice();

    // Opens in mode; false when already open or mode neither reads nor writes (errorString() says why).
    virtual bool open(OpenMode mode);
    // Closes; the position returns to 0.
    virtual void close();
    // Whether the device is open, readable, writable, and in which mode.
    bool isOpen() const noexcept { return m_mode != NotOpen; }
    bool isReadable() const noexcept { return (m_mode & ReadOnly) != 0; }
    bool isWritable() const noexcept { return (m_mode & WriteOnly) != 0; }
    OpenMode openMode() const noexcept { return m_mode; }

    // Bytes read, 0 at the end, -1 on error or when not readable.
    std::int64_t read(char *data, std::int64_t maxSize);
    // Up to maxSize bytes; everything to the end. Empty when nothing can be read.
    VelByteArray read(std::int64_t maxSize);
    VelByteArray readAll();
    // Bytes written, -1 on error or when not writable.
    std::int64_t write(const char *data, std::int64_t size);
    std::int64_t write(const VelByteArray &data) { return write(data.constData(), data.size()); }
    // True when a read would give nothing (also when closed).
    virtual bool atEnd() const;
    // Total size when known, else -1.
    virtual std::int64_t size() const { return -1; }
    // The position of the next read or write.
    virtual std::int64_t pos() const { return m_pos; }
    // Moves to pos; false when closed, pos is negative or the device cannot seek.
    virtual bool seek(std::int64_t pos);
    // Why the last operation failed (the system's reason for files).
    VelString errorString() const { return m_errorString; }

protected:
    // What a device implements: read up to maxSize bytes (0 at the end, -1 on error), write size bytes (the count
    // written, -1 on error).
    virtual std::int64_t readData(char *data, std::int64_t maxSize) = 0;
    virtual std::int64_t writeData(const char *data, std::int64_t size) = 0;
    // For devices: set the mode, set the error text.
    void setOpenMode(OpenMode mode) noexcept { m_mode = mode; }
    void setErrorString(const VelString &s) { m_errorString = s; }
    // The position, kept by read, write and seek.
    std::int64_t m_pos = 0;

private:
    OpenMode m_mode = NotOpen;
    VelString m_errorString;
};

// A device over a byte array, its own or the caller's.
class VEL_CORE_EXPORT VelBuffer : public VelIODevice {
public:
    // A closed buffer over an empty array of its own.
    VelBuffer();
    // A closed buffer over the caller's array, which must outlive it.
    explicit VelBuffer(VelByteArray *external);
    // Closes the buffer.
    ~VelBuffer() override;
    // Replaces the bytes (of the array the buffer works on).
    void setData(const VelByteArray &data);
    void setData(const char *data, std::int64_t size) { setData(VelByteArray(data, size)); }
    // The bytes; buffer() for changing them in place.
    const VelByteArray &data() const;
    VelByteArray &buffer();
    // As VelIODevice::open; writing alone empties the array first.
    bool open(OpenMode mode) override;
    // The size of the array; atEnd and seek work within it.
    std::int64_t size() const override;
    bool atEnd() const override;
    bool seek(std::int64_t pos) override;

protected:
    // Reads from and writes into the array at the position.
    std::int64_t readData(char *data, std::int64_t maxSize) override;
    std::int64_t writeData(const char *data, std::int64_t size) override;

private:
    VelByteArray m_own;
    VelByteArray *m_data;
};

// A device over a file of the file system.
class VEL_CORE_EXPORT VelFile : public VelIODevice {
public:
    // A closed file with no name.
    VelFile();
    // A closed file named path.
    explicit VelFile(const VelString &path);
    // Closes the file.
    ~VelFile() override;
    // The name the next open() uses.
    void setFileName(const VelString &path) { m_path = path; }
    // The name as given.
    VelString fileName() const { return m_path; }
    // True when something exists at the path (a file, a directory ...).
    bool exists() const;
    static bool exists(const VelString &path);
    // Deletes the file at path; false (and nothing removed) when that fails.
    static bool remove(const VelString &path);
    // Opens the named file: reading needs it to exist, writing creates it; a directory does not
    // open. On failure false, with the system's reason in errorString().
    bool open(OpenMode mode) override;
    // Adopts an open descriptor (for example 0 for standard input); not closed unless asked.
    bool open(int fd, OpenMode mode, bool closeOnDestruction = false);
    // Closes the descriptor, when the file owns it.
    void close() override;
    // The size of a regular file, -1 for others; atEnd and seek as for any device.
    std::int64_t size() const override;
    bool atEnd() const override;
    bool seek(std::int64_t pos) override;
    // Nothing is buffered here: true while open.
    bool flush();

protected:
    // Reads and writes through the descriptor, retrying interrupted calls.
    std::int64_t readData(char *data, std::int64_t maxSize) override;
    std::int64_t writeData(const char *data, std::int64_t size) override;

private:
    VelString m_path;
    int m_fd = -1;
    bool m_ownsFd = true;
    bool m_eof = false;
};
