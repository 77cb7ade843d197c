// Helpers shared by the parse tests: tree dumps, warning capture, policy and translator guards.
#pragma once

#include <velcore/vellogging.h>
#include <velcore/veltranslate.h>
#include <veldom/veldom.h>

#include <algorithm>
#include <string>
#include <vector>

namespace parsetest {

// Null and empty strings differ in a dump: null gives a bare <null>, empty gives a pair of quotes.
// A real value is quoted, so it can't be mistaken for null.
inline std::string show(const VelString &s)
{
    return s.isNull() ? std::string("<null>") : "'" + s.toStdString() + "'";
}

// An aggregate that callers fill by position, as in {true, true}. New fields belong at the end, or
// those calls would change their meaning without an error.
struct DumpOptions {
    bool positions = false;     // line and column of every node
    bool internalSubset = true; // the stored subset text (regenerated, not kept, by a save)
    // Attributes in the xmlns namespace. A save declares every namespace an element or attribute
    // uses, so after a namespace-aware round trip such declarations may sit on more elements.
    bool namespaceDeclarations = true;
};

// One line per node, in document order, with everything a parse decides about it. Iterative, so
// it copes with any depth.
inline std::string dumpTree(const VelDomNode &root, DumpOptions options = {})
{
    std::string out;
    auto line = [&](int depth, const VelDomNode &n) {
        out.append(std::size_t(depth) * 2, ' ');
        out += std::to_string(int(n.nodeType())) + " name=" + show(n.nodeName()) + " local=" + show(n.localName()) +
               " prefix=" + show(n.prefix()) + " ns=" + show(n.namespaceURI()) + " value=" + show(n.nodeValue());
        if (options.positions)
            out += " at=" + std::to_string(n.lineNumber()) + ":" + std::to_string(n.columnNumber());
        out += "\n";
        if (n.isElement()) {
            const VelDomNamedNodeMap attrs = n.attributes();
            std::vector<std::string> lines;
            for (int i = 0; i < attrs.length(); ++i) {
                const VelDomAttr a = attrs.item(i).toAttr();
                if (!options.namespaceDeclarations && a.namespaceURI() == "http://www.w3.org/2000/xmlns/")
                    continue;
                std::string l = "@" + show(a.nodeName()) + " local=" + show(a.localName()) +
                                " prefix=" + show(a.prefix()) + " ns=" + show(a.namespaceURI()) +
                                " value=" + show(a.value()) + (a.specified() ? " specified" : "");
                if (options.positions)
                    l += " at=" + std::to_string(a.lineNumber()) + ":" + std::to_string(a.columnNumber());
                lines.push_back(l);
            }
            // Sorting makes the dump independent of the map's order, so two trees whose attributes
            // differ only in order compare equal.
            std::sort(lines.begin(), lines.end());
            for (const std::string &l : lines)
                out.append(std::size_t(depth) * 2 + 2, ' ').append(l).append("\n");
        }
        // The document type is printed from here because the walk below follows child nodes and
        // would not come across it.
        if (n.isDocument()) {
            const VelDomDocumentType dt = n.toDocument().doctype();
            out += "  doctype name=" + show(dt.name()) + " public=" + show(dt.publicId()) +
                   " system=" + show(dt.systemId());
            if (options.internalSubset)
                out += " subset=" + show(dt.internalSubset());
            out += "\n";
            std::vector<std::string> decls;
            for (VelDomNode c = dt.firstChild(); !c.isNull(); c = c.nextSibling()) {
                if (c.isEntity()) {
                    const VelDomEntity e = c.toEntity();
                    decls.push_back("    entity " + show(e.nodeName()) + " public=" + show(e.publicId()) +
                                    " system=" + show(e.systemId()) + " ndata=" + show(e.notationName()));
                } else if (c.isNotation()) {
                    const VelDomNotation no = c.toNotation();
                    decls.push_back("    notation " + show(no.nodeName()) + " public=" + show(no.publicId()) +
                                    " system=" + show(no.systemId()));
                }
            }
            std::sort(decls.begin(), decls.end());
            for (const std::string &d : decls)
                out += d + "\n";
        }
    };

    int depth = 0;
    VelDomNode n = root;
    // Goes to the first child if there is one, else to the next sibling, climbing until one is
    // found. For r holding b with text t, then c, the depths are r 0, b 1, t 2, c 1. Parent links
    // take the place of a stack.
    while (!n.isNull()) {
        line(depth, n);
        if (!n.firstChild().isNull()) {
            n = n.firstChild();
            ++depth;
            continue;
        }
        // Stopping at root keeps the dump inside the subtree: without that test the climb would go
        // on to the siblings of root or its ancestors.
        while (!n.isNull() && n != root && n.nextSibling().isNull()) {
            n = n.parentNode();
            --depth;
        }
        if (n.isNull() || n == root)
            break;
        n = n.nextSibling();
    }
    return out;
}

// Collects the warnings written while it lives.
class WarningCapture {
public:
    // Puts its own handler in place and keeps the old one for the destructor. The list is shared
    // by all captures and emptied here, so a capture made inside the life of another would wipe
    // what the outer one had collected.
    WarningCapture()
    {
        previous = velInstallMessageHandler(&WarningCapture::handler);
        messages().clear();
    }
    ~WarningCapture() { velInstallMessageHandler(previous); }
    WarningCapture(const WarningCapture &) = delete;
    WarningCapture &operator=(const WarningCapture &) = delete;
    const std::vector<std::string> &warnings() const { return messages(); }

private:
    // The message handler is a plain function without an object, so the list has to be reachable
    // statically.
    static std::vector<std::string> &messages()
    {
        static std::vector<std::string> list;
        return list;
    }
    static void handler(VelMsgType type, const char *category, const VelString &message)
    {
        // A warning in the default category is stored as its bare text. Any other type, and any
        // other or null category, adds a mark in front. A test that compares with the bare text
        // thus checks type and category as well.
        messages().push_back(std::string(type == VelWarningMsg ? "" : "[not a warning] ") +
                             (category && std::string(category) == "default" ? "" : "[category] ") +
                             message.toStdString());
    }
    VelMessageHandler previous = nullptr;
};

// The policy is static, so a change would reach every later test in the process. The destructor
// puts the old value back, also when a failed ASSERT leaves the test early.
class PolicyGuard {
public:
    // The old policy is read in the initializer list, before the body sets the new one.
    explicit PolicyGuard(VelDomImplementation::InvalidDataPolicy policy)
        : previous(VelDomImplementation::invalidDataPolicy())
    {
        VelDomImplementation::setInvalidDataPolicy(policy);
    }
    ~PolicyGuard() { VelDomImplementation::setInvalidDataPolicy(previous); }
    PolicyGuard(const PolicyGuard &) = delete;
    PolicyGuard &operator=(const PolicyGuard &) = delete;

private:
    VelDomImplementation::InvalidDataPolicy previous;
};

// The error a fresh tokenizer reports for the text, with its position, read to the first error.
struct TokenizerError {
    std::string message;
    std::int64_t line = 0;
    std::int64_t column = 0;
};

// Gives the parse tests their expected values. Pass the same namespace setting as the parse under
// test if the text's prefixes could affect the error.
inline TokenizerError tokenizerErrorFor(const VelByteArray &text, bool namespaces = false)
{
    VelXmlStreamReader reader(text);
    reader.setNamespaceProcessing(namespaces);
    // Stops as soon as an error appears, so the position returned is the one the tokenizer had at
    // that moment.
    while (!reader.atEnd() && !reader.hasError())
        reader.readNext();
    return {reader.errorString().toStdString(), reader.lineNumber(), reader.columnNumber()};
}

} // namespace parsetest
