// Reading and parsing one input: a device that counts the bytes it hands to the tokenizer,
// the progress line for large inputs on a terminal, and the parse itself.
#include "veldomtool.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

// Parsed trees live in slabs the library maps itself, outside the C library's heap; it says how
// many bytes of them are in use.
namespace VelDomSlab {
VEL_DOM_EXPORT std::size_t bytesHeld() noexcept;
}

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
    return std::int64_t(info.uordblks + info.hblkhd + VelDomSlab::bytesHeld());
}

std::string quoted(const std::string &path)
{
    return path == "-" ? std::string("standard input") : "'" + path + "'";
}

// The input up to the end of the given line, for files small enough to read again; empty for
// standard input, which cannot be.
std::string inputThroughLine(const std::string &path, int line)
{
    std::string text;
    if (path == "-") {
        return text;
    }
    std::ifstream in(path, std::ios::binary);
    struct stat st;
    if (!in || ::stat(path.c_str(), &st) != 0 || st.st_size > kProgressThreshold) {
        return text;
    }
    std::string current;
    for (int at = 1; at <= line && std::getline(in, current); ++at) {
        text += current;
        text += '\n';
    }
    return text;
}

// What XML reads as a name character, near enough for a message: ASCII name characters and
// every byte of a multi-byte UTF-8 character.
bool nameByte(unsigned char c)
{
    return c >= 0x80 || std::isalnum(c) || c == '_' || c == ':' || c == '-' || c == '.';
}

std::string nameAt(const std::string &text, std::size_t at)
{
    std::size_t end = at;
    while (end < text.size() && nameByte((unsigned char)text[end])) {
        ++end;
    }
    return text.substr(at, end - at);
}

// Past a start tag or declaration whose first byte is at i: quoted values may hold '>', and
// a document type's internal subset stands between '[' and ']'.
std::size_t skipMarkup(const std::string &text, std::size_t i, std::size_t until)
{
    int depth = 0;
    char quote = 0;
    for (++i; i < until; ++i) {
        const char c = text[i];
        if (quote) {
            quote = c == quote ? 0 : quote;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']') {
            --depth;
        } else if (c == '>' && depth <= 0) {
            return i + 1;
        }
    }
    return until;
}

// The names of the elements open at the offset, innermost last, read from a prefix the
// parser accepted (so that a plain scan of its markup is enough).
std::vector<std::string> openElements(const std::string &text, std::size_t until)
{
    std::vector<std::string> open;
    std::size_t i = 0;
    const auto skipTo = [&](const char *end) {
        const std::size_t found = text.find(end, i);
        i = found == std::string::npos ? until : found + std::strlen(end);
    };
    while (i < until) {
        if (text[i] != '<') {
            ++i;
        } else if (text.compare(i, 4, "<!--") == 0) {
            skipTo("-->");
        } else if (text.compare(i, 9, "<![CDATA[") == 0) {
            skipTo("]]>");
        } else if (text.compare(i, 2, "<?") == 0) {
            skipTo("?>");
        } else if (text.compare(i, 2, "<!") == 0) {
            i = skipMarkup(text, i, until);
        } else if (text.compare(i, 2, "</") == 0) {
            if (!open.empty()) {
                open.pop_back();
            }
            skipTo(">");
        } else {
            open.push_back(nameAt(text, i + 1));
            i = skipMarkup(text, i, until);
            if (i >= 2 && text[i - 2] == '/') {
                open.pop_back();
            }
        }
    }
    return open;
}

// How many bytes the UTF-8 sequence at text[at] holds; 0 when it is not valid.
std::size_t utf8Length(const std::string &text, std::size_t at)
{
    const unsigned char c = (unsigned char)text[at];
    const std::size_t n = c < 0x80                ? 1
                          : c >= 0xC2 && c < 0xE0 ? 2
                          : c >= 0xE0 && c < 0xF0 ? 3
                          : c >= 0xF0 && c < 0xF5 ? 4
                                                  : 0;
    if (n == 0 || at + n > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < n; ++k) {
        if (((unsigned char)text[at + k] & 0xC0) != 0x80) {
            return 0;
        }
    }
    return n;
}

std::string byteName(unsigned char c)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "0x%02X", unsigned(c));
    return buffer;
}

// A word on what was found at the fault and what would be right, for the faults people meet
// most; empty when the input cannot be read again or the fault is another.
std::string explainParseError(const std::string &path, const VelDomDocument::ParseOutcome &outcome, int column,
                              bool utf8)
{
    if (outcome.line <= 0 || column < 0) {
        return std::string();
    }
    const std::string text = inputThroughLine(path, outcome.line);
    if (text.empty()) {
        return std::string();
    }
    std::size_t lineStart = text.size() - 1;
    while (lineStart > 0 && text[lineStart - 1] != '\n') {
        --lineStart;
    }
    // The byte where the character at the column starts.
    std::size_t at = lineStart;
    for (int seen = 0; at < text.size() && text[at] != '\n'; ++at) {
        if (utf8 && ((unsigned char)text[at] & 0xC0) == 0x80) {
            continue;
        }
        if (seen++ == column) {
            break;
        }
    }
    if (at >= text.size() || text[at] == '\n') {
        return std::string();
    }
    const std::string message = outcome.message.toStdString();
    unsigned char found = (unsigned char)text[at];
    // A '<' or '&' that starts nothing is reported at the character after it.
    if (at > lineStart && (text[at - 1] == '<' || text[at - 1] == '&') && found != '<' && found != '&') {
        found = (unsigned char)text[at - 1];
    }
    if (message.find("invalid token") != std::string::npos) {
        if (utf8 && found >= 0x80 && utf8Length(text, at) == 0) {
            return "byte " + byteName(found) +
                   " is not UTF-8; a file in another encoding must name it in its first line, e.g. "
                   "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
        }
        if (found == '<') {
            return "found '<' in text or in an attribute value; write it as &lt;";
        }
        if (found == '&') {
            return "found '&' that starts no reference; write it as &amp;";
        }
        return std::string();
    }
    if (message == "mismatched tag") {
        std::size_t tagStart = at;
        while (tagStart > 0 && text[tagStart] != '<') {
            --tagStart;
        }
        const std::vector<std::string> open = openElements(text, tagStart);
        std::string detail = "found </" + nameAt(text, at) + ">";
        if (!open.empty()) {
            detail += " where </" + open.back() + "> closes the open element";
        }
        return detail;
    }
    if (message == "duplicate attribute") {
        std::string detail(1, '\'');
        detail += nameAt(text, at);
        detail += "' is given twice in one start tag";
        return detail;
    }
    if (message == "junk after document element") {
        if (found == '<') {
            return "found <" + nameAt(text, at + 1) + "> after the root element ended; a document has one root element";
        }
        const std::string word = text.substr(at, std::min<std::size_t>(20, text.find('\n', at) - at));
        return "found text '" + word + "' after the root element ended; a document has one root element";
    }
    return std::string();
}

void reportParseError(const std::string &path, const VelDomDocument::ParseOutcome &outcome, const ColumnMap &columns)
{
    std::string line = locationName(path);
    if (outcome.line > 0) {
        // The tokenizer counts columns from 0; editors and compilers count them from 1.
        line += ':' + std::to_string(outcome.line) + ':' +
                std::to_string(columns.characters(outcome.line, outcome.column) + 1);
    }
    line += ": " + outcome.message.toStdString();
    // The library's message as it is, and after it what the tool can say from the input.
    const std::string detail =
        explainParseError(path, outcome, columns.characters(outcome.line, outcome.column), columns.readsAsUtf8());
    if (!detail.empty()) {
        line += ": " + detail;
    }
    line += '\n';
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
