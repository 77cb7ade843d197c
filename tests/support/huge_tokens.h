// One huge token of every kind (start tag, comment, instruction, section, name, entity value),
// made of a repeated block. Shared by the robustness tests, which check what is parsed, and the
// scaling report in bench/, which measures how the work grows with the size.
#pragma once

#include <veldom/veldom.h>

#include <cstdint>
#include <functional>
#include <string>

namespace huge {

inline std::string repeatedTo(const std::string &block, std::size_t bytes)
{
    std::string out;
    out.reserve(bytes + block.size());
    while (out.size() < bytes)
        out += block;
    return out;
}

struct HugeToken {
    const char *name;
    std::string open, close;                                  // the token's content goes between
    const char *block;                                        // what the content is made of
    std::function<std::int64_t(const VelDomDocument &)> size; // of the content, as parsed
};

inline std::int64_t childValueSize(const VelDomDocument &doc)
{
    const VelDomNode child = doc.documentElement().firstChild();
    return child.isNull() ? -1 : child.nodeValue().size();
}

inline const HugeToken hugeTokens[] = {
    {"text", "<r>", "</r>", "text and ", childValueSize},
    {"comment", "<r><!--", "--></r>", "a comment ", childValueSize},
    {"processing instruction", "<r><?pi ", "?></r>", "some data ", childValueSize},
    {"CDATA section", "<r><![CDATA[", "]]></r>", "<cdata/> ", childValueSize},
    {"attribute value", "<r a='", "'/>", "a value ",
     [](const VelDomDocument &doc) { return doc.documentElement().attribute("a").size(); }},
    {"element name", "<r", "/>", "namepart",
     [](const VelDomDocument &doc) { return doc.documentElement().tagName().size() - 1; }},
    {"entity value", "<!DOCTYPE r [<!ENTITY e '", "'>]><r/>", "replacement ",
     [](const VelDomDocument &doc) {
         const VelString subset = doc.doctype().internalSubset();
         return subset.size() - std::int64_t(std::string("<!ENTITY e ''>").size());
     }},
};

// The document that holds the token with content of about the given size.
inline std::string documentFor(const HugeToken &token, std::size_t bytes, std::string *content = nullptr)
{
    const std::string body = repeatedTo(token.block, bytes);
    if (content)
        *content = body;
    return token.open + body + token.close;
}

} // namespace huge
