/*
 * Formats warnings and hands them to one process-wide handler, which writes to stderr unless
 * another is installed. The printf-style call, the plain message and the stream all end in emit().
 */
#include <velcore/velbytearray.h>
#include <velcore/vellogging.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

void defaultHandler(VelMsgType, const char *, const VelString &message)
{
    std::string text = message.toStdString();
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// Null stands for defaultHandler.
std::atomic<VelMessageHandler> currentHandler{nullptr};

void emit(VelMsgType type, const VelString &message)
{
    // Loaded once, so a handler exchanged by another thread cannot change between the test and the
    // call.
    VelMessageHandler h = currentHandler.load(std::memory_order_acquire);
    (h ? h : defaultHandler)(type, "default", message);
}

} // namespace

VelMessageHandler velInstallMessageHandler(VelMessageHandler handler)
{
    VelMessageHandler previous = currentHandler.exchange(handler, std::memory_order_acq_rel);
    // The default is returned by address and not as null, so the caller can call the result or
    // install it again later.
    return previous ? previous : defaultHandler;
}

void velWarning(const char *format, ...)
{
    if (!format) {
        emit(VelWarningMsg, VelString::empty());
        return;
    }
    char small[512];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf() uses up args, so the copy for a second pass has to be made before it.
    va_copy(again, args);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    VelString message;
    if (n < 0) {
        message = VelString::empty();
    } else if (std::size_t(n) < sizeof small) {
        message = VelString::fromUtf8(std::string_view(small, std::size_t(n)));
    } else {
        // n leaves out the terminator: 511 characters still fit the small buffer, while 512 need
        // 513 bytes here.
        std::vector<char> big(std::size_t(n) + 1);
        std::vsnprintf(big.data(), big.size(), format, again);
        message = VelString::fromUtf8(std::string_view(big.data(), std::size_t(n)));
    }
    va_end(again);
    emit(VelWarningMsg, message);
}

void velWarningMessage(const VelString &message)
{
    emit(VelWarningMsg, message.isNull() ? VelString::empty() : message);
}

VelWarningStream::VelWarningStream() : m_message(VelString::empty()) {}

VelWarningStream::~VelWarningStream()
{
    // The message goes out when the stream dies, once per stream, even if nothing was added.
    velWarningMessage(m_message);
}

VelWarningStream &VelWarningStream::operator<<(const char *text)
{
    // Pieces are separated by single spaces and strings are quoted: the text found, the string a
    // and the number 3 give found "a" 3. The flag counts pieces, so an empty first piece is still
    // followed by a space.
    if (!m_first)
        m_message.append(u' ');
    m_first = false;
    m_message.append(text);
    return *this;
}

VelWarningStream &VelWarningStream::operator<<(const VelString &s)
{
    if (!m_first)
        m_message.append(u' ');
    m_first = false;
    m_message.append(u'"');
    m_message.append(s);
    m_message.append(u'"');
    return *this;
}

VelWarningStream &VelWarningStream::operator<<(long long n)
{
    if (!m_first)
        m_message.append(u' ');
    m_first = false;
    m_message.append(VelString::number(n));
    return *this;
}
