// Helpers of the XPath tests: parse a fixture, evaluate, name the selected nodes.
#pragma once

#include <veldom/veldom.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xpathtest {

inline VelDomDocument parse(const char *xml, VelDomDocument::ParseOptions options = {})
{
    VelDomDocument doc;
    VelDomDocument::ParseOutcome outcome = doc.setContent(VelString(xml), options);
    EXPECT_TRUE(outcome) << outcome.message;
    return doc;
}

// A node as the tests name it: an element by its id attribute (else its name), an attribute
// as @name, text as 'its string-value', a comment as comment, an instruction as pi, the root as /.
inline std::string label(const VelDomNode &node)
{
    switch (node.nodeType()) {
    case VelDomNode::ELEMENT_NODE: {
        VelString id = node.toElement().attribute("id");
        return (id.isEmpty() ? node.nodeName() : id).toStdString();
    }
    case VelDomNode::ATTRIBUTE_NODE:
        return "@" + node.nodeName().toStdString();
    case VelDomNode::TEXT_NODE:
    case VelDomNode::CDATA_SECTION_NODE:
        return "'" + VelDomXPathResult(std::vector<VelDomNode>{node}).toString().toStdString() + "'";
    case VelDomNode::COMMENT_NODE:
        return "comment";
    case VelDomNode::PROCESSING_INSTRUCTION_NODE:
        return "pi";
    case VelDomNode::DOCUMENT_NODE:
        return "/";
    default:
        return "?";
    }
}

inline std::string labels(const std::vector<VelDomNode> &nodes)
{
    std::string out;
    for (const VelDomNode &n : nodes) {
        if (!out.empty())
            out += ' ';
        out += label(n);
    }
    return out;
}

// Evaluates on context; a node-set as its labels, any other value as its string, an error as
// "error: message".
inline std::string eval(const VelDomNode &context, const char *expression)
{
    VelDomXPath xpath{VelString(expression)};
    if (!xpath.isValid())
        return "invalid: " + xpath.errorString().toStdString();
    VelDomXPathResult r = xpath.evaluate(context);
    switch (r.type()) {
    case VelDomXPathResult::Invalid:
        return "error: " + r.errorString().toStdString();
    case VelDomXPathResult::NodeSet:
        return labels(r.nodes());
    default:
        return r.toString().toStdString();
    }
}

struct Case {
    const char *expression;
    const char *expected;
};

} // namespace xpathtest
