// VelDomXPath: XPath 1.0 expressions over VelDom trees.
//
// The data model: the root is the document node (or the topmost ancestor of a tree that is
// not in a document); a run of adjacent text and CDATA sections is one text node, named by
// the first node of the run, whose string-value is the whole run; entity reference nodes are
// transparent (their children count as their parent's); namespace declarations are not
// attributes. The namespace axis is always empty. The tree keeps no attribute types from a
// DTD, so id() matches xml:id attributes. Nesting of parentheses, predicates and function
// arguments is limited to VelDomXPath::MaxNesting levels; deeper expressions do not compile.
#pragma once

#include <veldom/veldomnode.h>

#include <memory>
#include <utility>
#include <vector>

class VEL_DOM_EXPORT VelDomXPathResult {
public:
    enum Type { Invalid, NodeSet, Boolean, Number, String };

    VelDomXPathResult() = default; // Invalid, without a message
    VelDomXPathResult(bool value);
    VelDomXPathResult(double value);
    VelDomXPathResult(const VelString &value);
    VelDomXPathResult(const char *value) : VelDomXPathResult(VelString(value)) {}
    // A node-set; the nodes are put in document order and duplicates dropped.
    explicit VelDomXPathResult(const std::vector<VelDomNode> &nodes);
    static VelDomXPathResult error(const VelString &message);

    Type type() const { return m_type; }
    bool isValid() const { return m_type != Invalid; }
    // The nodes of a node-set in document order, without duplicates; empty for other types.
    std::vector<VelDomNode> nodes() const;
    // The number of nodes of a node-set (0 for other types), without copying them.
    std::size_t nodeCount() const { return m_type == NodeSet ? m_nodes.size() : 0; }
    bool toBoolean() const;
    double toNumber() const;
    VelString toString() const;
    // Why evaluation failed (type() Invalid); null otherwise.
    VelString errorString() const { return m_error; }

private:
    friend class VelDomXPath;
    struct Ordered {};
    VelDomXPathResult(std::vector<VelDomNode> &&nodes, Ordered) : m_type(NodeSet), m_nodes(std::move(nodes)) {}

    Type m_type = Invalid;
    bool m_bool = false;
    double m_number = 0;
    VelString m_string;
    VelString m_error;
    std::vector<VelDomNode> m_nodes;
};

class VEL_DOM_EXPORT VelDomXPath {
public:
    static constexpr int MaxNesting = 256;

    VelDomXPath(); // invalid
    explicit VelDomXPath(const VelString &expression);
    VelDomXPath(const VelDomXPath &other);
    VelDomXPath(VelDomXPath &&other) noexcept;
    VelDomXPath &operator=(const VelDomXPath &other);
    VelDomXPath &operator=(VelDomXPath &&other) noexcept;
    ~VelDomXPath();

    bool isValid() const;
    // What is wrong and at which character (counted from 1) of the expression; null when valid.
    VelString errorString() const;
    VelString expression() const;

    // Prefixes in name tests resolve through these bindings only. A variable is bound under
    // its name as written after the '$' (a prefixed name with its prefix); binding an Invalid
    // result unbinds it. Unbound prefixes and variables are evaluation errors.
    void bindNamespace(const VelString &prefix, const VelString &uri);
    void bindVariable(const VelString &name, const VelDomXPathResult &value);

    // Evaluates with the node as context node, context position and size 1. A compiled
    // expression may be evaluated many times, on any tree, from one thread at a time.
    VelDomXPathResult evaluate(const VelDomNode &context) const;

    class Private;

private:
    std::unique_ptr<Private> d;
};
