// Writing a document back: the encoding named by the XML declaration, the check that every
// character can be written in it, and the output file.
#include "veldomtool.h"
#include "walk.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unordered_map>

#include <climits>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tool {
namespace {

bool isSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

struct PseudoAttribute {
    std::u16string name;
    std::u16string value;
};

// Splits the data of an XML declaration ("version='1.0' encoding='UTF-8'") into its
// pseudo-attributes; false when it does not have that shape.
bool splitDeclaration(std::u16string_view data, std::vector<PseudoAttribute> &out)
{
    std::size_t i = 0;
    const std::size_t n = data.size();
    for (;;) {
        while (i < n && isSpace(data[i])) {
            ++i;
        }
        if (i == n) {
            return true;
        }
        std::size_t nameStart = i;
        while (i < n && !isSpace(data[i]) && data[i] != u'=') {
            ++i;
        }
        PseudoAttribute attribute;
        attribute.name = data.substr(nameStart, i - nameStart);
        while (i < n && isSpace(data[i])) {
            ++i;
        }
        if (attribute.name.empty() || i == n || data[i] != u'=') {
            return false;
        }
        ++i;
        while (i < n && isSpace(data[i])) {
            ++i;
        }
        if (i == n || (data[i] != u'\'' && data[i] != u'"')) {
            return false;
        }
        char16_t quote = data[i++];
        std::size_t valueStart = i;
        while (i < n && data[i] != quote) {
            ++i;
        }
        if (i == n) {
            return false;
        }
        attribute.value = data.substr(valueStart, i - valueStart);
        out.push_back(std::move(attribute));
        ++i;
    }
}

// The document's XML declaration: its first child, when that is a processing instruction "xml".
VelDomProcessingInstruction xmlDeclaration(const VelDomDocument &document)
{
    VelDomNode first = document.firstChild();
    if (first.isProcessingInstruction() && first.nodeName() == "xml") {
        return first.toProcessingInstruction();
    }
    return VelDomProcessingInstruction();
}

std::optional<std::u16string> declaredEncoding(const VelDomDocument &document)
{
    VelDomProcessingInstruction declaration = xmlDeclaration(document);
    std::vector<PseudoAttribute> attributes;
    if (declaration.isNull() || !splitDeclaration(declaration.data().view(), attributes)) {
        return std::nullopt;
    }
    for (const PseudoAttribute &a : attributes) {
        if (a.name == u"encoding" && !a.value.empty()) {
            return a.value;
        }
    }
    return std::nullopt;
}

// Makes the XML declaration name the encoding, adding a declaration when there is none.
void declareEncoding(VelDomDocument &document, const char *encodingName)
{
    VelDomProcessingInstruction declaration = xmlDeclaration(document);
    std::vector<PseudoAttribute> attributes;
    if (declaration.isNull() || !splitDeclaration(declaration.data().view(), attributes)) {
        attributes.clear();
    }
    std::u16string version = u"1.0";
    std::u16string standalone;
    for (const PseudoAttribute &a : attributes) {
        if (a.name == u"version") {
            version = a.value;
        } else if (a.name == u"standalone") {
            standalone = a.value;
        }
    }
    VelString data = VelString("version='") + VelString::fromUtf16(version) + "' encoding='" +
                     VelString(encodingName) + "'";
    if (!standalone.empty()) {
        data += " standalone='";
        data += VelString::fromUtf16(standalone);
        data += "'";
    }
    if (declaration.isNull()) {
        document.insertBefore(document.createProcessingInstruction("xml", data), document.firstChild());
    } else {
        declaration.setData(data);
    }
}

bool isUnicodeEncoding(const VelEncoding &e)
{
    if (!e.isBuiltin()) {
        return false;
    }
    switch (e.builtin()) {
    case VelStringConverter::Encoding::Utf8:
    case VelStringConverter::Encoding::Utf16:
    case VelStringConverter::Encoding::Utf16LE:
    case VelStringConverter::Encoding::Utf16BE:
    case VelStringConverter::Encoding::Utf32:
    case VelStringConverter::Encoding::Utf32LE:
    case VelStringConverter::Encoding::Utf32BE:
        return true;
    default:
        return false;
    }
}

// Which characters an encoding can hold. Text and attribute values take a character reference
// for the others; names, comments, instructions and the document type cannot, so the tool
// refuses such a document up front with the place named, rather than stop half-way.
class Repertoire {
public:
    explicit Repertoire(const VelEncoding &e) : m_encoder(e) {}

    // The first code point of text that the encoding cannot represent, or 0 when there is none.
    char32_t firstMissing(const VelString &text)
    {
        const char16_t *s = text.utf16();
        const std::int64_t n = text.size();
        for (std::int64_t i = 0; i < n; ++i) {
            char32_t c = s[i];
            if (c < 0x80) {
                continue;
            }
            int units = 1;
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
                units = 2;
            }
            if (!representable(c, s + i, units)) {
                return c;
            }
            i += units - 1;
        }
        return 0;
    }

private:
    bool representable(char32_t c, const char16_t *, int) { return m_encoder.canEncode(c); }

    VelStringEncoder m_encoder;
};

std::string codePointName(char32_t c)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04X", unsigned(c));
    return buffer;
}

// Checks every name and text that the save writes where no character reference can stand;
// reports the first character that the encoding cannot hold.
bool checkRepertoire(const VelDomDocument &document, const VelEncoding &encoding)
{
    Repertoire repertoire(encoding);
    char32_t missing = 0;
    int line = -1;
    const char *place = "";
    auto check = [&](const VelString &text, int where, const char *what) {
        if (missing == 0) {
            missing = repertoire.firstMissing(text);
            line = where;
            place = what;
        }
        return missing == 0;
    };

    VelDomDocumentType doctype = document.doctype();
    if (!doctype.isNull()) {
        check(doctype.name(), -1, "the document type");
        check(doctype.publicId(), -1, "the document type");
        check(doctype.systemId(), -1, "the document type");
        check(doctype.internalSubset(), -1, "the internal subset");
        for (VelDomNamedNodeMap map : {doctype.entities(), doctype.notations()}) {
            for (int i = 0; i < map.length(); ++i) {
                VelDomNode item = map.item(i);
                check(item.nodeName(), -1, "the document type");
                if (item.isEntity()) {
                    VelDomEntity entity = item.toEntity();
                    check(entity.publicId(), -1, "the document type");
                    check(entity.systemId(), -1, "the document type");
                    check(entity.notationName(), -1, "the document type");
                } else {
                    VelDomNotation notation = item.toNotation();
                    check(notation.publicId(), -1, "the document type");
                    check(notation.systemId(), -1, "the document type");
                }
            }
        }
    }

    walkTree(
        document,
        [&](const VelDomNode &node, int) {
            if (missing != 0) {
                return false;
            }
            int where = node.lineNumber();
            switch (node.nodeType()) {
            case VelDomNode::ELEMENT_NODE: {
                check(node.nodeName(), where, "an element name");
                if (node.hasAttributes()) {
                    VelDomNamedNodeMap attributes = node.attributes();
                    for (int i = 0, n = attributes.length(); i < n; ++i) {
                        VelDomNode attribute = attributes.item(i);
                        check(attribute.nodeName(), where, "an attribute name");
                    }
                }
                return true;
            }
            case VelDomNode::PROCESSING_INSTRUCTION_NODE:
                check(node.nodeName(), where, "a processing instruction");
                check(node.nodeValue(), where, "a processing instruction");
                return false;
            case VelDomNode::ENTITY_REFERENCE_NODE:
                check(node.nodeName(), where, "an entity reference");
                return false;
            case VelDomNode::COMMENT_NODE:
                check(node.nodeValue(), where, "a comment");
                return false;
            default:
                // Text and CDATA take character references.
                return false;
            }
        },
        [](const VelDomNode &, int) {});

    if (missing == 0) {
        return true;
    }
    std::string message = codePointName(missing);
    if (line > 0) {
        message += " on line " + std::to_string(line);
    }
    message += std::string(" cannot be written in ") + VelStringConverter::nameForEncoding(encoding) + " in " + place +
               ", where XML allows no character reference; choose another encoding with --encoding";
    error(message);
    return false;
}

// The file -o names, written safely: the text goes to a temporary file beside the target, which
// replaces the target only once all of it is written and on disk. A full disk or a failed write
// leaves the old file as it was, also when it is the input. A symbolic link is written through:
// the file it names is replaced, the link stays.
struct OutputFile {
    int fd = -1;
    std::string temporary; // path of the file being written
    std::string target;    // path it replaces

    ~OutputFile()
    {
        if (fd >= 0) {
            ::close(fd);
        }
        if (!temporary.empty()) {
            ::unlink(temporary.c_str());
        }
    }

    // The file a path names once its symbolic links are followed; the path itself when it names
    // nothing yet (or a link to nothing, which names the file to be made).
    static std::string resolve(const std::string &path)
    {
        std::string current = path;
        for (int hops = 0; hops < 40; ++hops) {
            char buffer[PATH_MAX];
            const ssize_t n = ::readlink(current.c_str(), buffer, sizeof buffer - 1);
            if (n < 0) {
                return current;
            }
            std::string link(buffer, std::size_t(n));
            if (!link.starts_with('/')) {
                const std::size_t slash = current.rfind('/');
                link = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + link;
            }
            current = link;
        }
        return current;
    }

    bool create(const std::string &path, std::string *reason)
    {
        target = resolve(path);
        const std::size_t slash = target.rfind('/');
        const std::string directory = slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1);
        const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
        struct stat existing;
        const bool exists = ::stat(target.c_str(), &existing) == 0;
        if (exists && !S_ISREG(existing.st_mode)) {
            // A device or a pipe cannot be replaced: it is written in place.
            fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            if (fd < 0) {
                *reason = std::strerror(errno);
                return false;
            }
            return true;
        }
        std::string pattern = directory + (slash == std::string::npos ? "/" : "") + "." + base + ".XXXXXX";
        fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) {
            *reason = std::strerror(errno);
            return false;
        }
        temporary = pattern;
        // A new file gets the mode a plain create would give it; an existing one keeps its own.
        mode_t mode = 0;
        if (exists) {
            mode = existing.st_mode & 07777;
        } else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        if (::fchmod(fd, mode) != 0) {
            *reason = std::strerror(errno);
            return false;
        }
        // Past a file-size limit a write must fail, not end the program before it can clean up.
        std::signal(SIGXFSZ, SIG_IGN);
        return true;
    }

    // Flushes the text to disk and puts it in the target's place.
    bool commit(std::string *reason)
    {
        if (temporary.empty()) {
            const bool closed = ::close(fd) == 0;
            fd = -1;
            if (!closed) {
                *reason = std::strerror(errno);
            }
            return closed;
        }
        const bool synced = ::fsync(fd) == 0;
        const int syncError = errno;
        const bool closed = ::close(fd) == 0;
        const int closeError = errno;
        fd = -1;
        if (!synced || !closed) {
            *reason = std::strerror(!synced ? syncError : closeError);
            return false;
        }
        if (::rename(temporary.c_str(), target.c_str()) != 0) {
            *reason = std::strerror(errno);
            return false;
        }
        temporary.clear();
        return true;
    }
};

bool isSpaceOnly(const VelString &text)
{
    for (char16_t c : text.view()) {
        if (!isSpace(c)) {
            return false;
        }
    }
    return true;
}

bool hasMixedContent(const VelDomNode &element)
{
    for (VelDomNode c = element.firstChild(); !c.isNull(); c = c.nextSibling()) {
        if (c.isCDATASection() || c.isEntityReference() || (c.isText() && !isSpaceOnly(c.nodeValue()))) {
            return true;
        }
    }
    return false;
}

} // namespace

void dropIndentation(VelDomDocument &document)
{
    enum : unsigned { Mixed = 1, Preserved = 2 };
    std::vector<unsigned> keep{0}; // per open element: why its white space is content
    walkTree(
        document,
        [&](const VelDomNode &node, int) {
            if (!node.isElement()) {
                return false;
            }
            unsigned k = keep.back();
            const VelDomElement element = node.toElement();
            const VelString space = element.attribute("xml:space");
            if (space == "preserve") {
                k |= Preserved;
            } else if (space == "default") {
                k &= ~unsigned(Preserved);
            }
            if ((k & Mixed) == 0 && hasMixedContent(node)) {
                k |= Mixed;
            }
            if (k == 0) {
                for (VelDomNode c = node.firstChild(); !c.isNull();) {
                    VelDomNode next = c.nextSibling();
                    if (c.isText() && !c.isCDATASection() && isSpaceOnly(c.nodeValue())) {
                        VelDomNode(node).removeChild(c);
                    }
                    c = next;
                }
            }
            keep.push_back(k);
            return true;
        },
        [&](const VelDomNode &node, int) {
            if (node.isElement()) {
                keep.pop_back();
            }
        });
}

int writeDocument(VelDomDocument &document, const Options &options)
{
    VelEncoding encoding = VelStringConverter::Encoding::Utf8;
    if (options.encodingGiven) {
        // The name was checked with the options.
        encoding = *VelStringConverter::encodingForName(options.encoding.c_str());
        declareEncoding(document, VelStringConverter::nameForEncoding(encoding));
    } else if (std::optional<std::u16string> declared = declaredEncoding(document)) {
        VelString name = VelString::fromUtf16(*declared);
        std::optional<VelEncoding> known = VelStringConverter::encodingForName(name);
        if (!known) {
            error("the document declares the encoding '" + name.toStdString() +
                  "', which veldom cannot write; choose one with --encoding");
            return Failure;
        }
        encoding = *known;
    }
    if (!isUnicodeEncoding(encoding) && !checkRepertoire(document, encoding)) {
        return Failure;
    }

    const bool toFile = options.outputGiven && options.output != "-";
    OutputFile output;
    int fd = STDOUT_FILENO;
    if (toFile) {
        std::string reason;
        if (!output.create(options.output, &reason)) {
            error("cannot create '" + options.output + "': " + reason);
            return Failure;
        }
        fd = output.fd;
    }
    const std::string target = toFile ? "'" + options.output + "'" : std::string("standard output");

    std::string writeError;
    {
        VelFile file;
        file.open(fd, VelIODevice::WriteOnly, false);
        VelTextStream stream(&file);
        VelDomNode::SaveOptions saveOptions;
        saveOptions.indent = options.indent;
        saveOptions.maxIndentDepth = kMaxIndentDepth;
        saveOptions.keepMixedContent = true;
        saveOptions.keepInternalSubset = true;
        saveOptions.doctypeInPlace = true;
        saveOptions.characterReferences = true;
        saveOptions.omitRedundantNamespaces = true;
        document.save(stream, saveOptions, VelDomNode::UseDocumentEncoding);
        // Without line breaks the root element ends the text; end the last line anyway.
        if (options.indent == -1 && document.lastChild().isElement()) {
            stream << '\n';
        }
        stream.flush();
        if (stream.status() != VelTextStream::Ok) {
            VelString reason = file.errorString();
            writeError = reason.isEmpty() ? std::string("write error") : reason.toStdString();
        }
    }
    if (toFile && writeError.empty()) {
        output.commit(&writeError);
    }
    if (!writeError.empty()) {
        error("cannot write " + target + ": " + writeError);
        return Failure;
    }
    return Success;
}

} // namespace tool
