// Reading and parsing one input: a device that counts the bytes it hands to the tokenizer,
// the progress line for large inputs on a terminal, and the parse itself.
#include "veldomtool.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tool {
namespace {

using Clock = std::chrono::steady_clock;

// Inputs larger than this get a progress line, when standard error is a terminal.
constexpr std::int64_t kProgressThreshold = std::int64_t(64) * 1024 * 1024;
constexpr auto kProgressInterval = std::chrono::milliseconds(200);

void writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return; // the progress line is cosmetic: losing it is harmless
        }
        data += n;
        size -= std::size_t(n);
    }
}

// A read-only device over a file descriptor that it does not own.
class InputDevice final : public VelIODevice {
public:
    InputDevice(int fd, std::int64_t total, std::string label, bool showProgress, ColumnMap &columns)
        : m_fd(fd), m_total(total), m_label(std::move(label)), m_showProgress(showProgress), m_start(Clock::now()),
          m_lastReport(m_start - kProgressInterval), m_columns(columns)
    {
    }
    ~InputDevice() override { finishProgress(); }

    bool open(OpenMode mode) override
    {
        if (mode != ReadOnly) {
            return false;
        }
        setOpenMode(mode);
        return true;
    }
    void close() override { setOpenMode(NotOpen); }
    std::int64_t size() const override { return m_total; }
    bool atEnd() const override { return m_eof; }

    std::int64_t bytesRead() const { return m_read; }
    int readError() const { return m_errno; }

    // Erases the progress line, if one was drawn.
    void finishProgress()
    {
        if (m_drawn) {
            writeAll(STDERR_FILENO, "\r\033[K", 4);
            m_drawn = false;
        }
    }

protected:
    std::int64_t readData(char *data, std::int64_t maxSize) override
    {
        if (m_eof || m_errno != 0) {
            return m_errno != 0 ? -1 : 0;
        }
        ssize_t n;
        do {
            n = ::read(m_fd, data, std::size_t(maxSize));
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            m_errno = errno;
            return -1;
        }
        if (n == 0) {
            m_eof = true;
            return 0;
        }
        m_read += n;
        m_columns.add(data, std::size_t(n));
        // The first chunk draws the line at once; later ones refresh it a few times a second.
        if (m_showProgress) {
            reportProgress();
        }
        return n;
    }
    std::int64_t writeData(const char *, std::int64_t) override { return -1; }

private:
    void reportProgress()
    {
        Clock::time_point now = Clock::now();
        if (now - m_lastReport < kProgressInterval) {
            return;
        }
        m_lastReport = now;
        double elapsed = std::chrono::duration<double>(now - m_start).count();
        constexpr double MiB = 1024.0 * 1024.0;
        char line[512];
        int n = std::snprintf(line, sizeof line, "\r%s: %.1f MiB of %.1f MiB (%.1f MiB/s)\033[K", m_label.c_str(),
                              double(m_read) / MiB, double(m_total) / MiB,
                              elapsed > 0 ? double(m_read) / MiB / elapsed : 0.0);
        if (n > 0) {
            writeAll(STDERR_FILENO, line, std::min(std::size_t(n), sizeof line - 1));
            m_drawn = true;
        }
    }

    int m_fd;
    std::int64_t m_total; // -1 when unknown (a pipe)
    std::string m_label;
    bool m_showProgress;
    Clock::time_point m_start;
    Clock::time_point m_lastReport;
    std::int64_t m_read = 0;
    int m_errno = 0;
    bool m_eof = false;
    bool m_drawn = false;
    ColumnMap &m_columns;
};

std::int64_t heapInUse()
{
    struct mallinfo2 info = mallinfo2();
    return std::int64_t(info.uordblks + info.hblkhd);
}

std::string quoted(const std::string &path)
{
    return path == "-" ? std::string("standard input") : "'" + path + "'";
}

void reportParseError(const std::string &path, const VelDomDocument::ParseOutcome &outcome, const ColumnMap &columns)
{
    std::string line = locationName(path);
    if (outcome.line > 0) {
        // The tokenizer counts columns from 0; editors and compilers count them from 1.
        line += ':' + std::to_string(outcome.line) + ':' +
                std::to_string(columns.characters(outcome.line, outcome.column) + 1);
    }
    line += ": " + outcome.message.toStdString() + '\n';
    std::fputs(line.c_str(), stderr);
}

} // namespace

void ColumnMap::addUnit(unsigned unit)
{
    // Line ends as XML reads them: CR LF and a lone CR end a line as LF does.
    if (unit == '\n') {
        if (!m_afterCr) {
            ++m_line;
        }
        m_column = 0;
        m_afterCr = false;
        return;
    }
    m_afterCr = unit == '\r';
    if (m_afterCr) {
        ++m_line;
        m_column = 0;
        return;
    }
    ++m_column;
}

void ColumnMap::add(const char *data, std::size_t size)
{
    std::size_t i = 0;
    if (m_form == Form::Unknown) {
        // Decided on the first four bytes, as the parser decides on them.
        while (i < size && m_head.size() < 4) {
            m_head.push_back(data[i++]);
        }
        if (m_head.size() < 4 && i == size) {
            return;
        }
        const auto b = [&](std::size_t k) { return (unsigned char)m_head[k]; };
        std::size_t skip = 0;
        if (b(0) == 0xFF && b(1) == 0xFE) {
            m_form = Form::Utf16LE;
            skip = 2;
        } else if (b(0) == 0xFE && b(1) == 0xFF) {
            m_form = Form::Utf16BE;
            skip = 2;
        } else if (b(0) == '<' && b(1) == 0 && b(2) == '?' && b(3) == 0) {
            m_form = Form::Utf16LE;
        } else if (b(0) == 0 && b(1) == '<' && b(2) == 0 && b(3) == '?') {
            m_form = Form::Utf16BE;
        } else {
            m_form = Form::Utf8;
            if (b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) {
                skip = 3;
            }
        }
        const std::string head = std::move(m_head);
        m_head.clear();
        add(head.data() + skip, head.size() - skip);
    }
    if (m_form == Form::Other) {
        return;
    }
    if (m_prolog.size() < 256) {
        m_prolog.append(data + i, std::min(size - i, 256 - m_prolog.size()));
    }
    for (; i < size; ++i) {
        const unsigned char c = (unsigned char)data[i];
        if (m_form == Form::Utf8) {
            if (c >= 0x80 && c < 0xC0) {
                continue; // a continuation byte: part of the character before
            }
            if (c >= 0xF0 && c <= 0xF4) {
                m_wide.emplace_back(m_line, m_column);
                m_column += 2;
                m_afterCr = false;
                continue;
            }
            addUnit(c);
            continue;
        }
        if (m_oddByte < 0) {
            m_oddByte = c;
            continue;
        }
        const unsigned unit = m_form == Form::Utf16LE ? unsigned(m_oddByte) | (unsigned(c) << 8)
                                                      : (unsigned(m_oddByte) << 8) | unsigned(c);
        m_oddByte = -1;
        if (unit >= 0xD800 && unit < 0xDC00) {
            m_wide.emplace_back(m_line, m_column);
        }
        addUnit(unit);
    }
}

void ColumnMap::settle()
{
    if (m_form != Form::Utf8 || m_prolog.compare(0, 5, "<?xml") != 0) {
        return;
    }
    const std::size_t end = m_prolog.find("?>");
    const std::size_t at = m_prolog.find("encoding", 5);
    if (at == std::string::npos || at > end) {
        return;
    }
    std::size_t q = m_prolog.find_first_of("'\"", at);
    const std::size_t close = q == std::string::npos ? q : m_prolog.find(m_prolog[q], q + 1);
    if (close == std::string::npos) {
        return;
    }
    std::string name;
    for (char c : m_prolog.substr(q + 1, close - q - 1)) {
        if (c != '-' && c != '_') {
            name.push_back(char(std::tolower((unsigned char)c)));
        }
    }
    if (name != "utf8") {
        m_form = Form::Other;
        m_wide.clear();
        m_wide.shrink_to_fit();
    }
}

int ColumnMap::characters(int line, int unitColumn) const
{
    if (line < 1 || unitColumn < 0) {
        return unitColumn;
    }
    const auto from = std::lower_bound(m_wide.begin(), m_wide.end(), std::make_pair(std::uint32_t(line), 0u));
    const auto to =
        std::lower_bound(from, m_wide.end(), std::make_pair(std::uint32_t(line), std::uint32_t(unitColumn)));
    return unitColumn - int(to - from);
}

std::string locationName(const std::string &path)
{
    return path == "-" ? std::string("<stdin>") : path;
}

int load(const std::string &path, const Options &options, LoadedDocument &out)
{
    int fd = STDIN_FILENO;
    if (path != "-") {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            error("cannot open " + quoted(path) + ": " + std::strerror(errno));
            return Failure;
        }
    }
    struct FdCloser {
        int fd;
        ~FdCloser()
        {
            if (fd != STDIN_FILENO)
                ::close(fd);
        }
    } closer{fd};

    std::int64_t total = -1;
    struct stat st;
    if (::fstat(fd, &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            error("cannot read " + quoted(path) + ": " + std::strerror(EISDIR));
            return Failure;
        }
        if (S_ISREG(st.st_mode)) {
            total = std::int64_t(st.st_size);
        }
    }
    bool progress = total > kProgressThreshold && ::isatty(STDERR_FILENO) == 1;

    VelDomDocument::ParseOptions parseOptions;
    if (options.namespaces) {
        parseOptions |= VelDomDocument::ParseOption::ProcessNamespaces;
    }
    if (options.keepSpace) {
        parseOptions |= VelDomDocument::ParseOption::KeepSpacingOnlyText;
    }

    InputDevice device(fd, total, path == "-" ? std::string("standard input") : path, progress, out.columns);
    device.open(VelIODevice::ReadOnly);
    out.document = VelDomDocument();
    out.columns = ColumnMap();
    std::int64_t heapBefore = heapInUse();
    Clock::time_point start = Clock::now();
    VelDomDocument::ParseOutcome outcome = out.document.setContent(&device, parseOptions);
    out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    out.heapBytes = std::max<std::int64_t>(0, heapInUse() - heapBefore);
    out.bytes = device.bytesRead();
    out.columns.settle();
    device.finishProgress();

    if (device.readError() != 0) {
        error("cannot read " + quoted(path) + ": " + std::strerror(device.readError()));
        return Failure;
    }
    if (!outcome) {
        reportParseError(path, outcome, out.columns);
        return BadXml;
    }
    if (out.document.documentElement().isNull()) {
        // Comments or processing instructions alone do not make a document.
        VelDomDocument::ParseOutcome missing;
        missing.message = "no root element";
        missing.line = 1;
        reportParseError(path, missing, out.columns);
        return BadXml;
    }
    return Success;
}

} // namespace tool
