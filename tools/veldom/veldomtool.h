// Shared declarations of the veldom command-line program.
#pragma once

#include <veldom/veldom.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tool {

// find reports "nothing matched" as grep does, with the code of a bad input.
enum ExitCode { Success = 0, BadXml = 1, NoMatch = 1, Failure = 2 };

struct Options {
    std::string command;
    std::vector<std::string> operands;
    int indent = 4;
    bool indentGiven = false;
    std::string output; // "-" or empty: standard output
    bool outputGiven = false;
    std::string encoding;
    bool encodingGiven = false;
    bool namespaces = false;
    bool keepSpace = false;
    std::vector<std::pair<std::string, std::string>> namespaceBindings; // xpath --ns PREFIX=URI
};

// "veldom: <message>" and a line feed on standard error.
void error(const std::string &message);

// How a path is named in "FILE:LINE:COLUMN: message" lines; "-" is standard input.
std::string locationName(const std::string &path);

// Columns as a reader counts them: the parser counts UTF-16 units, so every character outside
// the Basic Multilingual Plane before a position on its line makes the column one too far. The
// map notes where those characters stand, from the bytes as they are read, for UTF-8 and
// UTF-16 input (the other encodings the tool reads hold none).
class ColumnMap {
public:
    void add(const char *data, std::size_t size);
    // After the input: read as UTF-8 but declared in another encoding, the notes mean nothing.
    void settle();
    // The column counted in characters on that line, for one counted in units (same origin).
    int characters(int line, int unitColumn) const;
    // Whether the input reads as UTF-8 (or ASCII): undeclared, or declared so.
    bool readsAsUtf8() const { return m_form == Form::Utf8; }

private:
    enum class Form { Unknown, Utf8, Utf16LE, Utf16BE, Other };
    void addUnit(unsigned unit);
    Form m_form = Form::Unknown;
    std::string m_head;   // the first bytes, until the form is known
    std::string m_prolog; // the first bytes, where an XML declaration stands
    std::uint32_t m_line = 1;
    std::uint32_t m_column = 0; // units so far on the line
    bool m_afterCr = false;
    int m_oddByte = -1;                                          // UTF-16: the first byte of a unit split between reads
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_wide; // (line, unit column) of each
};

struct LoadedDocument {
    VelDomDocument document;
    std::int64_t bytes = 0;     // bytes read from the input
    double seconds = 0;         // time spent in the parse, reading included
    std::int64_t heapBytes = 0; // heap in use after the parse minus before it
    ColumnMap columns;
};

// Opens, reads and parses one input ("-" is standard input). Reports what went wrong itself
// and answers an exit code: Success, BadXml or Failure (the input could not be read).
int load(const std::string &path, const Options &options, LoadedDocument &out);

// The namespace of namespace declarations, which namespace processing reports as attributes.
inline const char kXmlnsNamespace[] = "http://www.w3.org/2000/xmlns/";

// Writes the document as format does: to options.output or standard output, indented by
// options.indent, in options.encoding or the document's own encoding.
int writeDocument(VelDomDocument &document, const Options &options);

// Takes away the white-space-only text that format replaces by its own indentation: in elements
// whose content holds no other text, CDATA or entity reference, and outside xml:space="preserve".
// Everywhere else white space is content and stays, as the save keeps it.
void dropIndentation(VelDomDocument &document);

// Indentation of format stops growing at this depth: deeper levels are written at it.
constexpr int kMaxIndentDepth = 100;

int runCheck(const Options &options);
int runFormat(const Options &options);
int runStats(const Options &options);
int runFind(const Options &options);
int runXPath(const Options &options);

} // namespace tool
