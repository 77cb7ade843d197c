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
    std::string output;   // "-" or empty: standard output
    bool outputGiven = false;
    std::string encoding;
    bool encodingGiven = false;
    bool namespaces = false;
    bool keepSpace = false;
    std::vector<std::pair<std::string, std::string>> namespaceBindings;   // xpath --ns PREFIX=URI
};

// "veldom: <message>" and a line feed on standard error.
void error(const std::string &message);

// How a path is named in "FILE:LINE:COLUMN: message" lines; "-" is standard input.
std::string locationName(const std::string &path);

struct LoadedDocument {
    VelDomDocument document;
    std::int64_t bytes = 0;       // bytes read from the input
    double seconds = 0;           // time spent in the parse, reading included
    std::int64_t heapBytes = 0;   // heap in use after the parse minus before it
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
