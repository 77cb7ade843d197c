// VelDomXPath, VelDomXPathResult and the node conveniences built on them.
#include <veldom/veldomxpath.h>

#include "xpathevaluator.h"
#include "xpathfunctions.h"
#include "xpathparser.h"

#include <cmath>
#include <limits>

using namespace velxpath;

namespace {

// The result keeps the order and length of the input, so node-sets that arrive sorted stay sorted.
std::vector<VelDomNode> handlesOf(const std::vector<Node> &nodes)
{
    std::vector<VelDomNode> out;
    out.reserve(nodes.size());
    for (Node n : nodes)
        out.emplace_back(n);
    return out;
}

} // namespace

// --- VelDomXPathResult

VelDomXPathResult::VelDomXPathResult(bool value) : m_type(Boolean), m_bool(value) {}
VelDomXPathResult::VelDomXPathResult(double value) : m_type(Number), m_number(value) {}
// A null string is stored as an empty one, so a String result never reads back as the null string
// that toString() gives for Invalid.
VelDomXPathResult::VelDomXPathResult(const VelString &value)
    : m_type(String), m_string(value.isNull() ? VelString::empty() : value)
{
}

// Accepts handles in any order. Null handles are dropped, the rest go through runHead() as the
// context node does in evaluate(), and sorting makes front() the first node of the document, which
// toString() and toNumber() rely on.
VelDomXPathResult::VelDomXPathResult(const std::vector<VelDomNode> &nodes) : m_type(NodeSet)
{
    std::vector<Node> records;
    records.reserve(nodes.size());
    for (const VelDomNode &n : nodes)
        if (!n.isNull())
            records.push_back(runHead(n.record()));
    sortDocumentOrder(records);
    m_nodes = handlesOf(records);
}

VelDomXPathResult VelDomXPathResult::error(const VelString &message)
{
    VelDomXPathResult r;
    r.m_error = message;
    return r;
}

// Any other type, an error included, gives an empty vector, so only type() tells it apart from a
// node-set that matched nothing.
std::vector<VelDomNode> VelDomXPathResult::nodes() const
{
    return m_type == NodeSet ? m_nodes : std::vector<VelDomNode>();
}

bool VelDomXPathResult::toBoolean() const
{
    switch (m_type) {
    case NodeSet:
        // Existence alone counts: a set holding one element without text is true.
        return !m_nodes.empty();
    case Boolean:
        return m_bool;
    case Number:
        // NaN != 0 holds, so without the second test NaN would convert to true.
        return m_number != 0 && !std::isnan(m_number);
    case String:
        // Only the length matters: the strings "false" and "0" are both true.
        return !m_string.isEmpty();
    case Invalid:
        break;
    }
    return false;
}

double VelDomXPathResult::toNumber() const
{
    switch (m_type) {
    case NodeSet:
        // Only the first node takes part: a set whose nodes read "3" and "4" gives 3.
        return stringToNumber(toString());
    case Boolean:
        return m_bool ? 1 : 0;
    case Number:
        return m_number;
    case String:
        return stringToNumber(m_string);
    case Invalid:
        break;
    }
    return std::numeric_limits<double>::quiet_NaN();
}

VelString VelDomXPathResult::toString() const
{
    switch (m_type) {
    case NodeSet:
        return m_nodes.empty() ? VelString::empty() : stringValue(m_nodes.front().record());
    case Boolean:
        return VelString(m_bool ? "true" : "false");
    case Number:
        return numberToString(m_number);
    case String:
        return m_string;
    case Invalid:
        break;
    }
    return VelString();
}

// --- VelDomXPath

class VelDomXPath::Private {
public:
    VelString expression;
    // A successful parse leaves this text in place, so errorString() has to look at valid first.
    VelString error = VelString("no expression"); // until an expression compiles
    bool valid = false;
    Program program;
    // Node-set variables are held here as bare records, so an entry must not outlive its partner
    // in variableResults.
    Bindings bindings;
    // Keeps the nodes of node-set variables alive while they are bound.
    std::unordered_map<std::u16string, VelDomXPathResult> variableResults;

    // The nodes of a result about to die, moved out instead of copied (a copy is a count
    // change per node, twice).
    static std::vector<VelDomNode> takeNodes(VelDomXPathResult &&r)
    {
        return r.m_type == VelDomXPathResult::NodeSet ? std::move(r.m_nodes) : std::vector<VelDomNode>();
    }
};

VelDomXPath::VelDomXPath() : d(std::make_unique<Private>()) {}

VelDomXPath::VelDomXPath(const VelString &expression) : d(std::make_unique<Private>())
{
    d->expression = expression;
    VelString message;
    int position = 0;
    if (parse(expression, MaxNesting, d->program, message, position)) {
        d->valid = true;
    } else {
        // Drops whatever the failed parse left in the table. The failure is not thrown: callers
        // learn of it from isValid() or from the result of evaluate().
        d->program = Program();
        d->error = message.append(" at character ").append(VelString::number(position));
    }
}

// A moved-from expression has no Private; copying one gives a default-constructed one.
VelDomXPath::VelDomXPath(const VelDomXPath &other)
    : d(other.d ? std::make_unique<Private>(*other.d) : std::make_unique<Private>())
{
}
// Leaves other.d null, which is why the members that read d test it first.
VelDomXPath::VelDomXPath(VelDomXPath &&other) noexcept : d(std::move(other.d)) {}
VelDomXPath &VelDomXPath::operator=(const VelDomXPath &other)
{
    if (this != &other)
        d = other.d ? std::make_unique<Private>(*other.d) : std::make_unique<Private>();
    return *this;
}
VelDomXPath &VelDomXPath::operator=(VelDomXPath &&other) noexcept
{
    d = std::move(other.d);
    return *this;
}
VelDomXPath::~VelDomXPath() = default;

bool VelDomXPath::isValid() const
{
    return d && d->valid;
}
VelString VelDomXPath::errorString() const
{
    if (!d)
        return VelString("no expression"); // moved from: as a default-constructed one
    return d->valid ? VelString() : d->error;
}
VelString VelDomXPath::expression() const
{
    return d ? d->expression : VelString();
}

void VelDomXPath::bindNamespace(const VelString &prefix, const VelString &uri)
{
    if (!d)
        d = std::make_unique<Private>();
    // Bindings are looked up when the expression runs, so they may be set after construction.
    // Binding the same prefix again replaces its URI.
    d->bindings.namespaces[prefix.toStdU16String()] = uri;
}

void VelDomXPath::bindVariable(const VelString &name, const VelDomXPathResult &value)
{
    if (!d)
        d = std::make_unique<Private>();
    const std::u16string key = name.toStdU16String();
    Value v;
    switch (value.type()) {
    case VelDomXPathResult::NodeSet:
        v.type = Value::NodeSet;
        for (const VelDomNode &n : value.nodes())
            v.nodes.push_back(n.record());
        break;
    case VelDomXPathResult::Boolean:
        v = Value::ofBool(value.toBoolean());
        break;
    case VelDomXPathResult::Number:
        v = Value::ofNumber(value.toNumber());
        break;
    case VelDomXPathResult::String:
        v = Value::ofString(value.toString());
        break;
    case VelDomXPathResult::Invalid:
        // An invalid value unbinds the name.
        d->bindings.variables.erase(key);
        // After this, evaluating an expression that uses the name fails with "unbound variable
        // $name".
        d->variableResults.erase(key);
        return;
    }
    // On a rebind the old records are replaced before the line below releases the handles that
    // kept them alive; the other order would leave dangling records in between.
    d->bindings.variables[key] = std::move(v);
    d->variableResults[key] = value;
}

VelDomXPathResult VelDomXPath::evaluate(const VelDomNode &context) const
{
    if (!isValid())
        return VelDomXPathResult::error(d ? d->error : VelString("no expression"));
    if (context.isNull())
        return VelDomXPathResult::error(VelString("the context node is null"));
    Value out;
    VelString error;
    if (!velxpath::evaluate(d->program, d->bindings, runHead(context.record()), out, error))
        return VelDomXPathResult::error(error);
    switch (out.type) {
    // The Ordered tag selects the constructor for sorted input, avoiding the sort of the public
    // one.
    case Value::NodeSet: {
        // Already in document order without duplicates.
        return VelDomXPathResult(handlesOf(out.nodes), VelDomXPathResult::Ordered());
    }
    case Value::Boolean:
        return VelDomXPathResult(out.boolean);
    case Value::Number:
        return VelDomXPathResult(out.number);
    case Value::String:
        return VelDomXPathResult(out.string);
    }
    return VelDomXPathResult();
}

// --- VelDomNode conveniences

std::vector<VelDomNode> VelDomNode::selectNodes(const VelString &expression) const
{
    if (isNull())
        return {};
    // Compiles the expression on each call and has no bindings, so a syntax error, a prefixed name
    // test or a variable gives an empty vector, just like no match. Use VelDomXPath itself to see
    // the error, bind names or reuse the compiled form.
    return VelDomXPath::Private::takeNodes(VelDomXPath(expression).evaluate(*this));
}

VelDomNode VelDomNode::selectSingleNode(const VelString &expression) const
{
    std::vector<VelDomNode> nodes = selectNodes(expression);
    // First means document order, not axis order: "ancestor::*" gives the outermost ancestor
    // element, while "ancestor::*[1]" gives the nearest. The whole set is evaluated before one
    // node is taken.
    return nodes.empty() ? VelDomNode() : nodes.front();
}
