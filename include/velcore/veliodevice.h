// Devices: an abstract byte device, an in-memory buffer and a file.
#pragma once

#include <velcore/velbytearray.h>
#include <velcore/velstring.h>

#include <cstdint>

class VEL_CORE_EXPORT VelIODevice {
public:
    enum OpenModeFlag { NotOpen = 0, ReadOnly = 1, WriteOnly = 2, ReadWrite = 3, Append = 4, Truncate = 8 };
    using OpenMode = int;

    VelIODevice() = default;
    VelIODevice(const VelIODevice &) = delete;
    VelIODevice &operator=(const VelIODevice &) = delete;
    virtual ~VelIODevice();

    virtual bool open(OpenMode mode);
    virtual void close();
    bool isOpen() const noexcept { return m_mode != NotOpen; }
    bool isReadable() const noexcept { return (m_mode & ReadOnly) != 0; }
    bool isWritable() const noexcept { return (m_mode & WriteOnly) != 0; }
    OpenMode openMode() const noexcept { return m_mode; }

    // Bytes read, 0 at the end, -1 on error or when not readable.
    std::int64_t read(char *data, std::int64_t maxSize);
    VelByteArray read(std::int64_t maxSize);
    VelByteArray readAll();
    // Bytes written, -1 on error or when not writable.
    std::int64_t write(const char *data, std::int64_t size);
    std::int64_t write(const VelByteArray &data) { return write(data.constData(), data.size()); }
    virtual bool atEnd() const;
    // Total size when known, else -1.
    virtual std::int64_t size() const { return -1; }
    virtual std::int64_t pos() const { return m_pos; }
    virtual bool seek(std::int64_t pos);
    VelString errorString() const { return m_errorString; }

protected:
    virtual std::int64_t readData(char *data, std::int64_t maxSize) = 0;
    virtual std::int64_t writeData(const char *data, std::int64_t size) = 0;
    void setOpenMode(OpenMode mode) noexcept { m_mode = mode; }
    void setErrorString(const VelString &s) { m_errorString = s; }
    std::int64_t m_pos = 0;

private:
    OpenMode m_mode = NotOpen;
    VelString m_errorString;
};

// A device over a byte array, its own or the caller's.
class VEL_CORE_EXPORT VelBuffer : public VelIODevice {
public:
    VelBuffer();
    explicit VelBuffer(VelByteArray *external);
    ~VelBuffer() override;
    void setData(const VelByteArray &data);
    void setData(const char *data, std::int64_t size) { setData(VelByteArray(data, size)); }
    const VelByteArray &data() const;
    VelByteArray &buffer();
    bool open(OpenMode mode) override;
    std::int64_t size() const override;
    bool atEnd() const override;
    bool seek(std::int64_t pos) override;

protected:
    std::int64_t readData(char *data, std::int64_t maxSize) override;
    std::int64_t writeData(const char *data, std::int64_t size) override;

private:
    VelByteArray m_own;
    VelByteArray *m_data;
};

// A device over a file of the file system.
class VEL_CORE_EXPORT VelFile : public VelIODevice {
public:
    VelFile();
    explicit VelFile(const VelString &path);
    ~VelFile() override;
    void setFileName(const VelString &path) { m_path = path; }
    VelString fileName() const { return m_path; }
    bool exists() const;
    static bool exists(const VelString &path);
    static bool remove(const VelString &path);
    bool open(OpenMode mode) override;
    // Adopts an open descriptor (for example 0 for standard input); not closed unless asked.
    bool open(int fd, OpenMode mode, bool closeOnDestruction = false);
    void close() override;
    std::int64_t size() const override;
    bool atEnd() const override;
    bool seek(std::int64_t pos) override;
    bool flush();

protected:
    std::int64_t readData(char *data, std::int64_t maxSize) override;
    std::int64_t writeData(const char *data, std::int64_t size) override;

private:
    VelString m_path;
    int m_fd = -1;
    bool m_ownsFd = true;
    bool m_eof = false;
};
