// The xpath command: evaluates one expression on a document and prints what it selects.
#include "veldomtool.h"

#include <cstdio>
#include <string>

namespace tool {
namespace {

// Node text on an output line is cut at this many characters.
constexpr int kTextCut = 80;

bool isSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// Leading white space skipped, each white-space character shown as a space, cut, trailing
// spaces dropped: one line whatever the text holds.
std::string shownText(const VelString &text)
{
    std::u16string out;
    int characters = 0;
    bool started = false;
    for (char16_t c : text) {
        if (!started && isSpace(c))
            continue;
        started = true;
        bool low = c >= 0xDC00 && c < 0xE000;
        if (low && !out.empty() && out.back() >= 0xD800 && out.back() < 0xDC00) {
            out.push_back(c);
            continue;
        }
        if (characters == kTextCut)
            break;
        out.push_back(isSpace(c) ? u' ' : c);
        ++characters;
    }
    while (!out.empty() && out.back() == u' ')
        out.pop_back();
    return VelString::fromUtf16(out).toStdString();
}

std::string describe(const VelDomNode &node, const ColumnMap &columns)
{
    std::string line;
    int lineNumber = node.lineNumber();
    int column = node.columnNumber();
    if (node.isAttr() && lineNumber < 0) {
        // Attributes carry no position of their own: show their element's.
        VelDomElement owner = node.toAttr().ownerElement();
        lineNumber = owner.lineNumber();
        column = owner.columnNumber();
    }
    line = std::to_string(lineNumber) + ':' + std::to_string(columns.characters(lineNumber, column)) + ' ';
    VelDomXPathResult value(std::vector<VelDomNode>{node});
    const std::string text = shownText(value.toString());
    switch (node.nodeType()) {
    case VelDomNode::ELEMENT_NODE:
        line += node.nodeName().toStdString();
        if (!text.empty())
            line += ' ' + text;
        break;
    case VelDomNode::ATTRIBUTE_NODE:
        line += node.nodeName().toStdString() + "=\"" + shownText(node.nodeValue()) + '"';
        break;
    case VelDomNode::COMMENT_NODE:
        line += "<!--" + text + "-->";
        break;
    case VelDomNode::PROCESSING_INSTRUCTION_NODE:
        line += "<?" + node.nodeName().toStdString() + (text.empty() ? "" : " " + text) + "?>";
        break;
    case VelDomNode::DOCUMENT_NODE:
        line += "/";
        break;
    default:
        line += text;
        break;
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line + '\n';
}

} // namespace

int runXPath(const Options &options)
{
    const VelString expression = VelString::fromUtf8(options.operands[1]);
    VelDomXPath xpath(expression);
    if (!xpath.isValid()) {
        error("invalid expression: " + xpath.errorString().toStdString());
        return Failure;
    }
    for (const auto &[prefix, uri] : options.namespaceBindings)
        xpath.bindNamespace(VelString::fromUtf8(prefix), VelString::fromUtf8(uri));

    LoadedDocument loaded;
    int status = load(options.operands[0], options, loaded);
    if (status != Success)
        return status;

    VelDomXPathResult result = xpath.evaluate(loaded.document);
    if (result.type() == VelDomXPathResult::Invalid) {
        error("cannot evaluate the expression: " + result.errorString().toStdString());
        return Failure;
    }
    std::string out;
    auto flush = [&out]() {
        std::fwrite(out.data(), 1, out.size(), stdout);
        out.clear();
    };
    if (result.type() != VelDomXPathResult::NodeSet) {
        out = result.toString().toStdString() + '\n';
        flush();
        return Success;
    }
    const std::vector<VelDomNode> nodes = result.nodes();
    for (const VelDomNode &node : nodes) {
        out += describe(node, loaded.columns);
        if (out.size() >= 1 << 16)
            flush();
    }
    flush();
    // 1 (as for input that is not well-formed) when nothing was selected, as grep does.
    return nodes.empty() ? 1 : Success;
}

} // namespace tool
