// The four commands: check, format, stats and find.
#include "veldomtool.h"
#include "walk.h"

#include <velcore/velhash.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <utility>

namespace tool {
namespace {

// The text of find lines is cut at this many characters.
constexpr int kTextCut = 80;

std::string formatBytes(std::int64_t bytes)
{
    char buffer[64];
    if (bytes < 1024) {
        std::snprintf(buffer, sizeof buffer, "%lld bytes", static_cast<long long>(bytes));
    } else if (bytes < 1024 * 1024) {
        std::snprintf(buffer, sizeof buffer, "%.1f KiB (%lld bytes)", double(bytes) / 1024.0,
                      static_cast<long long>(bytes));
    } else {
        std::snprintf(buffer, sizeof buffer, "%.1f MiB (%lld bytes)", double(bytes) / (1024.0 * 1024.0),
                      static_cast<long long>(bytes));
    }
    return buffer;
}

void print(const std::string &s)
{
    std::fwrite(s.data(), 1, s.size(), stdout);
}

// The start of an element's text as find shows it: leading white space skipped, every
// white-space character shown as a space, at most kTextCut characters kept. Built bottom-up
// from the children's prefixes, so that a whole document costs linear time however its
// elements nest.
struct TextPrefix {
    std::u16string body;       // the text after the leading white space, cut
    int characters = 0;        // characters in body (a surrogate pair counts once)
    int leadingSpace = 0;      // white space before body, counted up to kTextCut + 1
    bool more = false;         // text other than white space follows the cut

    static bool isSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

    void addSpaces(int count)
    {
        if (body.empty()) {
            leadingSpace = std::min(kTextCut + 1, leadingSpace + count);
            return;
        }
        int room = std::max(0, kTextCut - characters);
        int n = std::min(room, count);
        body.append(std::size_t(n), u' ');
        characters += n;
    }

    void add(std::u16string_view text)
    {
        for (char16_t c : text) {
            if (more) {
                return;
            }
            if (isSpace(c)) {
                addSpaces(1);
                continue;
            }
            bool low = c >= 0xDC00 && c < 0xE000;
            bool completesPair = low && !body.empty() && body.back() >= 0xD800 && body.back() < 0xDC00;
            if (completesPair) {
                body.push_back(c);
            } else if (characters < kTextCut) {
                body.push_back(c);
                ++characters;
            } else {
                more = true;
            }
        }
    }

    // Appends the whole text whose prefix is child.
    void add(const TextPrefix &child)
    {
        addSpaces(child.leadingSpace);
        add(child.body);
        if (child.more) {
            add(u"x");   // stands for the cut-off rest: only its being there matters
        }
    }

    std::string result() const
    {
        std::u16string_view view(body);
        while (!view.empty() && view.back() == u' ') {
            view.remove_suffix(1);
        }
        return VelString::fromUtf16(view).toStdString();
    }
};

// The markup declarations of an internal subset, by keyword ("ELEMENT", "ATTLIST", "ENTITY",
// "NOTATION"). Quoted literals, comments and processing instructions are skipped, so that a
// "<!" inside them is not taken for a declaration.
std::unordered_map<std::string, std::int64_t> countDeclarations(std::u16string_view subset)
{
    std::unordered_map<std::string, std::int64_t> counts;
    std::size_t i = 0;
    while (i < subset.size()) {
        if (subset.substr(i, 4) == u"<!--") {
            const std::size_t end = subset.find(u"-->", i + 4);
            i = end == std::u16string_view::npos ? subset.size() : end + 3;
        } else if (subset.substr(i, 2) == u"<?") {
            const std::size_t end = subset.find(u"?>", i + 2);
            i = end == std::u16string_view::npos ? subset.size() : end + 2;
        } else if (subset.substr(i, 2) == u"<!") {
            std::size_t j = i + 2;
            std::string keyword;
            while (j < subset.size() && subset[j] >= u'A' && subset[j] <= u'Z') {
                keyword.push_back(char(subset[j++]));
            }
            ++counts[keyword];
            // To the '>' that ends the declaration, past quoted literals.
            char16_t quote = 0;
            for (; j < subset.size(); ++j) {
                if (quote != 0) {
                    quote = subset[j] == quote ? 0 : quote;
                } else if (subset[j] == u'"' || subset[j] == u'\'') {
                    quote = subset[j];
                } else if (subset[j] == u'>') {
                    break;
                }
            }
            i = j + 1;
        } else {
            ++i;
        }
    }
    return counts;
}

} // namespace

int runCheck(const Options &options)
{
    int status = Success;
    for (const std::string &path : options.operands) {
        LoadedDocument loaded;
        status = std::max(status, load(path, options, loaded));
    }
    return status;
}

int runFormat(const Options &options)
{
    // White space is read whole and then sorted into content and indentation per element.
    Options reading = options;
    reading.keepSpace = true;
    LoadedDocument loaded;
    int status = load(options.operands.empty() ? std::string("-") : options.operands.front(), reading, loaded);
    if (status != Success) {
        return status;
    }
    if (!options.keepSpace) {
        dropIndentation(loaded.document);
    }
    return writeDocument(loaded.document, options);
}

int runStats(const Options &options)
{
    const std::string &path = options.operands.front();
    LoadedDocument loaded;
    int status = load(path, options, loaded);
    if (status != Success) {
        return status;
    }

    const VelString xmlns = kXmlnsNamespace;
    std::int64_t byKind[VelDomNode::NOTATION_NODE + 1] = {};
    std::int64_t attributes = 0;
    int maxDepth = 0;
    std::unordered_map<VelString, std::int64_t, VelStringHasher> names;
    walkTree(
        loaded.document,
        [&](const VelDomNode &node, int depth) {
            int kind = node.nodeType();
            if (kind >= 1 && kind <= VelDomNode::NOTATION_NODE) {
                ++byKind[kind];
            }
            if (kind != VelDomNode::ELEMENT_NODE) {
                return false;   // entity references hold copies, not content of their own
            }
            maxDepth = std::max(maxDepth, depth);
            ++names[node.nodeName()];
            if (node.hasAttributes()) {
                VelDomNamedNodeMap map = node.attributes();
                for (int i = 0, n = map.length(); i < n; ++i) {
                    // Under namespace processing declarations are not counted as attributes.
                    VelDomNode attribute = map.item(i);
                    attributes += !options.namespaces || attribute.namespaceURI() != xmlns ||
                                  attribute.namespaceURI().isNull();
                }
            }
            return true;
        },
        [](const VelDomNode &, int) {});

    VelDomDocumentType doctype = loaded.document.doctype();
    bool hasDoctype = !doctype.isNull() && !doctype.name().isEmpty();
    std::int64_t entities = hasDoctype ? doctype.entities().length() : 0;
    std::int64_t notations = hasDoctype ? doctype.notations().length() : 0;
    // The subset as written declares more than the maps hold (internal entities among them).
    std::int64_t declarations = 0;
    if (hasDoctype) {
        const auto counts = countDeclarations(doctype.internalSubset().view());
        for (const auto &[keyword, count] : counts) {
            declarations += count;
        }
        const auto count = [&](const char *keyword) {
            const auto found = counts.find(keyword);
            return found == counts.end() ? std::int64_t(0) : found->second;
        };
        entities = std::max(entities, count("ENTITY"));
        notations = std::max(notations, count("NOTATION"));
    }
    // The XML declaration is kept as the document's first processing instruction; it is shown
    // apart from the instructions the document holds.
    const VelDomNode first = loaded.document.firstChild();
    const bool declared = first.isProcessingInstruction() && first.nodeName() == "xml";
    byKind[VelDomNode::PROCESSING_INSTRUCTION_NODE] -= declared ? 1 : 0;

    std::vector<std::pair<VelString, std::int64_t>> frequent(names.begin(), names.end());
    std::sort(frequent.begin(), frequent.end(), [](const auto &a, const auto &b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    if (frequent.size() > 10) {
        frequent.resize(10);
    }

    char line[256];
    std::string out = "file: " + locationName(path) + "\n";
    out += "size: " + formatBytes(loaded.bytes) + "\n";
    constexpr double MiB = 1024.0 * 1024.0;
    std::snprintf(line, sizeof line, "parse time: %.3f ms (%.1f MiB/s)\n", loaded.seconds * 1000.0,
                  loaded.seconds > 0 ? double(loaded.bytes) / MiB / loaded.seconds : 0.0);
    out += line;
    out += "DOM heap: " + formatBytes(loaded.heapBytes) + "\n";
    out += "maximum depth: " + std::to_string(maxDepth) + "\n";
    out += "attributes: " + std::to_string(attributes) + "\n";
    out += "nodes:\n";
    const std::pair<const char *, std::int64_t> rows[] = {
        {"elements", byKind[VelDomNode::ELEMENT_NODE]},
        {"text", byKind[VelDomNode::TEXT_NODE]},
        {"CDATA sections", byKind[VelDomNode::CDATA_SECTION_NODE]},
        {"comments", byKind[VelDomNode::COMMENT_NODE]},
        {"processing instructions", byKind[VelDomNode::PROCESSING_INSTRUCTION_NODE]},
        {"entity references", byKind[VelDomNode::ENTITY_REFERENCE_NODE]},
        {"XML declaration", declared ? 1 : 0},
        {"document type", hasDoctype ? 1 : 0},
        {"subset declarations", declarations},
        {"entities", entities},
        {"notations", notations},
    };
    for (const auto &[label, count] : rows) {
        std::snprintf(line, sizeof line, "  %-24s %lld\n", label, static_cast<long long>(count));
        out += line;
    }
    out += "elements by frequency:\n";
    for (const auto &[name, count] : frequent) {
        std::snprintf(line, sizeof line, "  %10lld  ", static_cast<long long>(count));
        out += line;
        out += name.toStdString();
        out += '\n';
    }
    print(out);
    return Success;
}

int runFind(const Options &options)
{
    const std::string &path = options.operands[0];
    const VelString name = VelString::fromUtf8(options.operands[1]);
    LoadedDocument loaded;
    int status = load(path, options, loaded);
    if (status != Success) {
        return status;
    }

    struct Match {
        int line;
        int column;
        std::string text;
    };
    struct Open {
        TextPrefix text;
        std::int64_t match;   // index into matches, or -1
        bool collecting;      // this element or an open ancestor matched
    };
    std::vector<Match> matches;
    std::vector<Open> open;   // the elements from the root down to the current one

    // tagName is the whole name without namespace processing and the local name with it.
    walkTree(
        loaded.document,
        [&](const VelDomNode &node, int) {
            switch (node.nodeType()) {
            case VelDomNode::ELEMENT_NODE: {
                bool matched = node.toElement().tagName() == name;
                bool collecting = matched || (!open.empty() && open.back().collecting);
                std::int64_t index = -1;
                if (matched) {
                    index = std::int64_t(matches.size());
                    matches.push_back({node.lineNumber(),
                                       loaded.columns.characters(node.lineNumber(), node.columnNumber()),
                                       std::string()});
                }
                open.push_back({TextPrefix(), index, collecting});
                return true;
            }
            case VelDomNode::TEXT_NODE:
            case VelDomNode::CDATA_SECTION_NODE:
                if (!open.empty() && open.back().collecting) {
                    open.back().text.add(node.nodeValue().view());
                }
                return false;
            default:
                return false;   // comments, instructions and entity references add no text
            }
        },
        [&](const VelDomNode &node, int) {
            if (!node.isElement()) {
                return;
            }
            Open done = std::move(open.back());
            open.pop_back();
            if (done.match >= 0) {
                matches[std::size_t(done.match)].text = done.text.result();
            }
            if (!open.empty() && open.back().collecting) {
                open.back().text.add(done.text);
            }
        });

    std::string out;
    for (const Match &m : matches) {
        out += std::to_string(m.line) + ':' + std::to_string(m.column);
        if (!m.text.empty()) {
            out += ' ';
            out += m.text;
        }
        out += '\n';
        if (out.size() >= 1 << 16) {
            print(out);
            out.clear();
        }
    }
    print(out);
    return matches.empty() ? NoMatch : Success;
}

} // namespace tool
