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

// The value of an expression: a node-set, a boolean, a number or a string, or Invalid when
// compiling or evaluating failed. The conversions follow XPath's boolean(), number() and
// string(); an Invalid result answers false, NaN and a null string.
class VEL_DOM_EXPORT VelDomXPathResult {
public:
    // Which of the four value types the result holds; Invalid for a failure.
    enum Type { Invalid, NodeSet, Boolean, Number, String };

    // An Invalid result without a message; bound as a variable, it unbinds the name.
    VelDomXPathResult() = default;
    // A boolean.
    VelDomXPathResult(bool value);
    // A number (NaN and the infinities included).
    VelDomXPathResult(double value);
    // A string; a null string becomes the empty string.
    VelDomXPathResult(const VelString &value);
    // A string, read as UTF-8.
    VelDomXPathResult(const char *value) : VelDomXPathResult(VelString(value)) {}
    // A node-set; the nodes are put in document order and duplicates and null handles dropped.
    // A text or CDATA node stands for the whole run of adjacent text it belongs to.
    explicit VelDomXPathResult(const std::vector<VelDomNode> &nodes);
    // An Invalid result carrying message as its errorString().
    static VelDomXPathResult error(const VelString &message);

    // The value type held.
    Type type() const { return m_type; }
    // False for a failed compilation or evaluation (type() Invalid).
    bool isValid() const { return m_type != Invalid; }
    // The nodes of a node-set in document order, without duplicates; empty for other types.
    std::vector<VelDomNode> nodes() const;
    // The number of nodes of a node-set (0 for other types), without copying them.
    std::size_t nodeCount() const { return m_type == NodeSet ? m_nodes.size() : 0; }
    // The XPath boolean() of the value: a non-empty node-set or string, a number neither zero
    // nor NaN; false for Invalid.
    bool toBoolean() const;
    // The XPath number() of the value (a node-set through its string); NaN for Invalid.
    double toNumber() const;
    // The XPath string() of the value: for a node-set the string-value of its first node in
    // document order (empty when there is none); a null string for Invalid.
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

// A compiled XPath 1.0 expression with its namespace and variable bindings. An expression
// that does not compile stays invalid: evaluating it answers an Invalid result whose message
// is errorString().
class VEL_DOM_EXPORT VelDomXPath {
public:
    // The deepest nesting of parentheses, predicates and function arguments that compiles.
    static constexpr int MaxNesting = 256;

    // An invalid expression ("no expression").
    VelDomXPath();
    // Compiles expression; isValid() says whether it compiled.
    explicit VelDomXPath(const VelString &expression);
    // A copy of the compiled expression and its bindings (bound node-sets keep their nodes).
    VelDomXPath(const VelDomXPath &other);
    // Takes over the other's expression and bindings; the other is left as a default-constructed
    // one: invalid, errorString() "no expression", expression() null, no bindings.
    VelDomXPath(VelDomXPath &&other) noexcept;
    // Replaces the expression and bindings by copies of the other's.
    VelDomXPath &operator=(const VelDomXPath &other);
    // Takes over the other's expression and bindings; the other is left as a default-constructed
    // one (see the move constructor).
    VelDomXPath &operator=(VelDomXPath &&other) noexcept;
    // Drops the bindings and the nodes they keep.
    ~VelDomXPath();

    // True when the expression compiled.
    bool isValid() const;
    // What is wrong and at which character (counted from 1) of the expression; null when valid.
    VelString errorString() const;
    // The text as given to the constructor; null for a default-constructed expression.
    VelString expression() const;

    // Prefixes in name tests resolve through these bindings only. A variable is bound under
    // its name as written after the '$' (a prefixed name with its prefix); binding an Invalid
    // result unbinds it. Unbound prefixes and variables are evaluation errors.
    void bindNamespace(const VelString &prefix, const VelString &uri);
    void bindVariable(const VelString &name, const VelDomXPathResult &value);

    // Evaluates with the node as context node, context position and size 1. A compiled
    // expression may be evaluated many times, on any tree, from one thread at a time. Answers
    // an Invalid result with a message for an invalid expression, a null context node, or an
    // evaluation error (an unbound prefix or variable, an unknown function, a predicate, step or
    // '|' applied to a value that is not a node-set).
    VelDomXPathResult evaluate(const VelDomNode &context) const;

    // The compiled form (for the library's own code).
    class Private;

private:
    std::unique_ptr<Private> d;
};
