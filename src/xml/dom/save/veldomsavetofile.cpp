// VelDomDocument::saveToFile: an all-or-nothing save by file name.
#include <velcore/veliodevice.h>
#include <velcore/velregularexpression.h>
#include <velcore/velstringconverter.h>
#include <velcore/veltextstream.h>

#include <veldom/veldomdocument.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

VelString systemReason(int err)
{
    return VelString(std::strerror(err));
}

bool fail(VelString *errorMessage, const VelString &fileName, const VelString &reason)
{
    if (errorMessage)
        *errorMessage = VelString("Cannot save to '") + fileName + "': " + reason;
    return false;
}

// The encoding name of the document's XML declaration, or a null string when it names none.
// The same pattern the save itself follows, so the check below agrees with what it writes.
VelString declaredEncodingName(const VelDomDocument &document)
{
    const VelDomNode first = document.firstChild();
    if (!first.isProcessingInstruction() || first.nodeName() != "xml")
        return VelString();
    static const VelRegularExpression pattern(VelString(u"encoding\\s*=\\s*((\"([^\"]*)\")|('([^']*)'))"));
    const VelRegularExpressionMatch match = pattern.match(first.nodeValue());
    VelString name = match.captured(3);
    if (name.isEmpty())
        name = match.captured(5);
    return name.isEmpty() ? VelString() : name;
}

// Where the bytes end up: the target itself, or what it links to, so that saving through a
// symbolic link replaces the file rather than the link.
std::string resolvedTarget(const std::string &path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char *real = ::realpath(path.c_str(), nullptr)) {
            std::string resolved(real);
            ::free(real);
            return resolved;
        }
    }
    return path;
}

std::string directoryOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates a new file beside target, readable and writable as a file made by open() would be
// (the umask applies), with a name no other saver in this or another process uses. It is named
// after the target unless that would make the name too long for the file system.
int createTemporary(const std::string &target, std::string *tempPath)
{
    static std::atomic<unsigned> counter{0};
    const std::size_t slash = target.rfind('/');
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    const std::string stem = base.size() > 200 ? target.substr(0, target.size() - base.size()) + ".veldom" : target;
    for (int attempt = 0; attempt < 100; ++attempt) {
        *tempPath = stem + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
        int fd;
        do {
            fd = ::open(tempPath->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Removes the temporary file on every path that does not rename it.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : m_path(std::move(path)) {}
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;
    ~TemporaryFile()
    {
        if (!m_path.empty())
            ::unlink(m_path.c_str());
    }
    const std::string &path() const { return m_path; }
    void keep() { m_path.clear(); }

private:
    std::string m_path;
};

bool closeDescriptor(int fd)
{
    // A close interrupted by a signal must not be retried on Linux: the descriptor is gone.
    return ::close(fd) == 0 || errno == EINTR;
}

} // namespace

bool VelDomDocument::saveToFile(const VelString &fileName, int indent, VelString *errorMessage) const
{
    if (isNull())
        return fail(errorMessage, fileName, VelString("the document is null"));
    if (fileName.isEmpty())
        return fail(errorMessage, fileName, VelString("no file name given"));

    // Text in an encoding the declaration does not name would not read back as written.
    const VelString encodingName = declaredEncodingName(*this);
    if (!encodingName.isNull()) {
        const VelByteArray utf8Name = encodingName.toUtf8();
        if (!VelStringConverter::encodingForName(utf8Name.constData()))
            return fail(errorMessage, fileName, VelString("unsupported encoding '") + encodingName + "'");
    }

    const std::string target = resolvedTarget(fileName.toStdString());
    // Only a regular file is replaced: renaming over a device or a pipe would swap the node
    // itself for a plain file.
    struct stat st;
    const bool targetExists = ::stat(target.c_str(), &st) == 0;
    if (targetExists && !S_ISREG(st.st_mode))
        return fail(errorMessage, fileName, VelString("not a regular file"));
    std::string tempPath;
    const int fd = createTemporary(target, &tempPath);
    if (fd < 0)
        return fail(errorMessage, fileName, systemReason(errno));
    TemporaryFile temporary(tempPath);

    // An existing file keeps its permissions.
    if (targetExists)
        ::fchmod(fd, st.st_mode & 07777);

    VelString writeError;
    {
        VelFile file;
        file.open(fd, VelIODevice::WriteOnly, false);
        VelTextStream stream(&file);
        save(stream, indent, UseDocumentEncoding);
        stream.flush();
        if (stream.status() != VelTextStream::Ok) {
            writeError = file.errorString();
            if (writeError.isEmpty())
                writeError = VelString("write failed");
        }
    }
    if (!writeError.isEmpty()) {
        closeDescriptor(fd);
        return fail(errorMessage, fileName, writeError);
    }
    // A file system that cannot sync (EINVAL) has still taken every byte.
    if (::fsync(fd) != 0 && errno != EINVAL) {
        const int err = errno;
        closeDescriptor(fd);
        return fail(errorMessage, fileName, systemReason(err));
    }
    if (!closeDescriptor(fd))
        return fail(errorMessage, fileName, systemReason(errno));
    if (::rename(temporary.path().c_str(), target.c_str()) != 0)
        return fail(errorMessage, fileName, systemReason(errno));
    temporary.keep();

    // Make the rename itself durable; the file is in place whatever this answers.
    const int dirFd = ::open(directoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}
