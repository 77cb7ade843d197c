/*
 * A file device working straight on a POSIX descriptor, with no buffer of its own. The kernel
 * keeps the descriptor's offset while the base class keeps m_pos, so opening and seeking set the
 * two together and the base read() and write() advance m_pos by what was transferred. Failures of
 * system calls while opening, seeking, reading or writing are kept as the device's error string.
 */
#include <velcore/veliodevice.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

VelString errnoString(int err)
{
    return VelString(std::strerror(err));
}

std::string nativePath(const VelString &path)
{
    return path.toStdString();
}

} // namespace

VelFile::VelFile() = default;

VelFile::VelFile(const VelString &path) : m_path(path) {}

VelFile::~VelFile()
{
    // The base destructor does not close anything, so an owned descriptor has to be released here.
    close();
}

bool VelFile::exists() const
{
    return exists(m_path);
}

bool VelFile::exists(const VelString &path)
{
    if (path.isEmpty())
        return false;
    struct stat st;
    // stat() follows symbolic links, so a dangling link counts as missing, while a directory
    // counts as existing.
    return ::stat(nativePath(path).c_str(), &st) == 0;
}

bool VelFile::remove(const VelString &path)
{
    return !path.isEmpty() && ::unlink(nativePath(path).c_str()) == 0;
}

bool VelFile::open(OpenMode mode)
{
    if (isOpen()) {
        setErrorString(VelString("file already open"));
        return false;
    }
    if ((mode & Append) != 0)
        mode |= WriteOnly;
    if ((mode & ReadWrite) == 0) {
        setErrorString(VelString("invalid open mode"));
        return false;
    }
    if (m_path.isEmpty()) {
        setErrorString(VelString("No file name specified"));
        return false;
    }
    // Keeps the descriptor from being inherited by programs the process later executes.
    int flags = O_CLOEXEC;
    if ((mode & ReadWrite) == ReadWrite)
        flags |= O_RDWR | O_CREAT;
    else if (mode & WriteOnly)
        flags |= O_WRONLY | O_CREAT;
    else
        flags |= O_RDONLY;
    // Append wins over Truncate. Plain WriteOnly empties the file, while ReadWrite without
    // Truncate keeps the contents.
    if (mode & Append)
        flags |= O_APPEND;
    // Writing only, without appending, replaces the contents.
    else if ((mode & Truncate) || (mode & ReadWrite) == WriteOnly)
        flags |= O_TRUNC;
    int fd;
    do {
        fd = ::open(nativePath(m_path).c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        setErrorString(errnoString(errno));
        return false;
    }
    struct stat st;
    // Opening a directory for reading succeeds on POSIX systems, so it has to be turned down here.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        setErrorString(errnoString(EISDIR));
        return false;
    }
    m_fd = fd;
    m_ownsFd = true;
    m_eof = false;
    // Resets m_pos and clears the error string, so the append position is set after it.
    VelIODevice::open(mode);
    if (mode & Append) {
        // O_APPEND makes the kernel write at the end anyway; this brings m_pos into line. Where
        // seeking is impossible, as on a pipe, counting starts at 0.
        off_t end = ::lseek(fd, 0, SEEK_END);
        m_pos = end < 0 ? 0 : std::int64_t(end);
    }
    return true;
}

// Takes over a descriptor that is already open, starting from its current offset. The fcntl() call
// only probes that the descriptor exists. With closeOnDestruction false, close() forgets the
// descriptor but leaves it open for its owner.
bool VelFile::open(int fd, OpenMode mode, bool closeOnDestruction)
{
    if (isOpen()) {
        setErrorString(VelString("file already open"));
        return false;
    }
    if (fd < 0 || (mode & ReadWrite) == 0 || ::fcntl(fd, F_GETFD) < 0) {
        setErrorString(errnoString(EBADF));
        return false;
    }
    m_fd = fd;
    m_ownsFd = closeOnDestruction;
    m_eof = false;
    VelIODevice::open(mode);
    off_t cur = ::lseek(fd, 0, SEEK_CUR);
    m_pos = cur < 0 ? 0 : std::int64_t(cur);
    return true;
}

void VelFile::close()
{
    if (m_fd >= 0 && m_ownsFd)
        ::close(m_fd);
    m_fd = -1;
    m_eof = false;
    VelIODevice::close();
}

// An open file is asked through its descriptor, so the answer holds even if the path has since
// been renamed. Pipes, devices and directories have no usable size and give -1.
std::int64_t VelFile::size() const
{
    struct stat st;
    if (m_fd >= 0) {
        if (::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode))
            return std::int64_t(st.st_size);
        return -1;
    }
    if (!m_path.isEmpty() && ::stat(nativePath(m_path).c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return std::int64_t(st.st_size);
    return -1;
}

bool VelFile::atEnd() const
{
    if (!isOpen())
        return true;
    const std::int64_t s = size();
    if (s >= 0)
        return pos() >= s;
    // Without a size the end is known only once a read has returned 0 bytes, so this stays false
    // until then.
    return m_eof;
}

bool VelFile::seek(std::int64_t pos)
{
    if (!isOpen() || pos < 0)
        return false;
    // The kernel offset moves first, so a failure leaves m_pos as it was.
    if (::lseek(m_fd, off_t(pos), SEEK_SET) < 0) {
        setErrorString(errnoString(errno));
        return false;
    }
    m_pos = pos;
    m_eof = false;
    return true;
}

bool VelFile::flush()
{
    return isOpen();
}

std::int64_t VelFile::readData(char *data, std::int64_t maxSize)
{
    ssize_t n;
    do {
        n = ::read(m_fd, data, std::size_t(maxSize));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        setErrorString(errnoString(errno));
        return -1;
    }
    // The base read() asks for at least one byte, so 0 here means the end of the file and not an
    // empty request.
    if (n == 0)
        m_eof = true;
    return std::int64_t(n);
}

std::int64_t VelFile::writeData(const char *data, std::int64_t size)
{
    std::int64_t done = 0;
    while (done < size) {
        ssize_t n = ::write(m_fd, data + done, std::size_t(size - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            setErrorString(errnoString(errno));
            // A failure after partial progress reports the bytes written: if 6 of 10 went out, 6
            // is returned and m_pos advances by 6, with the error string set.
            return done > 0 ? done : -1;
        }
        done += n;
    }
    return done;
}
