// Differential test: generated expressions evaluated by VelDom and by libxml2 on the same
// documents must give the same node-sets, strings, numbers and booleans.
#include "xpath_support.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>

#if VELDOM_HAVE_LIBXML2
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#endif

using namespace xpathtest;

namespace {

#if VELDOM_HAVE_LIBXML2

// What a result says, in a form both engines can produce: a node-set as one line per node
// (kind, name, string-value), a number as its value, a string or boolean as itself.
std::string describeVel(const VelDomXPathResult &r)
{
    // The text is compared byte for byte with that of describeXml, so a change to the format in
    // one function needs the same change in the other.
    std::ostringstream out;
    switch (r.type()) {
    case VelDomXPathResult::Invalid:
        return "invalid";
    case VelDomXPathResult::Boolean:
        return r.toBoolean() ? "boolean true" : "boolean false";
    case VelDomXPathResult::String:
        return "string " + r.toString().toStdString();
    case VelDomXPathResult::Number: {
        // NaN gets a fixed spelling because streams may print it in different ways. Seventeen
        // digits are enough to tell any two doubles apart, and the test against 0 turns negative
        // zero into plain zero, so "-0" and "0" do not count as a difference.
        double d = r.toNumber();
        if (std::isnan(d))
            return "number NaN";
        out.precision(17);
        out << "number " << (d == 0 ? 0.0 : d);
        return out.str();
    }
    case VelDomXPathResult::NodeSet:
        // The count comes first, and compareOn reads this prefix to recognise node-sets and empty
        // ones.
        out << "nodes " << r.nodes().size() << "\n";
        for (const VelDomNode &n : r.nodes()) {
            // CDATA is reported as text because the libxml2 side is parsed with CDATA merged into
            // text.
            int kind = n.nodeType() == VelDomNode::CDATA_SECTION_NODE ? int(VelDomNode::TEXT_NODE) : int(n.nodeType());
            // libxml2 keeps the local part in a node's name, so the local name is used here too.
            // It is empty for nodes made without namespaces, where the full node name takes its
            // place. Text, comments and the document get an empty name on both sides.
            VelString name = kind == VelDomNode::ELEMENT_NODE || kind == VelDomNode::ATTRIBUTE_NODE
                                 ? (n.localName().isEmpty() ? n.nodeName() : n.localName())
                             : kind == VelDomNode::PROCESSING_INSTRUCTION_NODE ? n.nodeName()
                                                                               : VelString("");
            // Wrapping the node in a set of one lets toString() give its string-value. An element
            // "a" holding "hi" becomes "1 a [hi]".
            out << kind << " " << name << " [" << VelDomXPathResult(std::vector<VelDomNode>{n}).toString() << "]\n";
        }
        return out.str();
    }
    return "?";
}

// The libxml2 counterpart of describeVel. It only reads the result object, which the caller still
// has to free.
std::string describeXml(xmlXPathObjectPtr r)
{
    std::ostringstream out;
    switch (r->type) {
    case XPATH_BOOLEAN:
        return r->boolval ? "boolean true" : "boolean false";
    case XPATH_STRING:
        return "string " + std::string(reinterpret_cast<const char *>(r->stringval));
    case XPATH_NUMBER: {
        // The same treatment of NaN, precision and negative zero as in describeVel.
        double d = r->floatval;
        if (std::isnan(d))
            return "number NaN";
        out.precision(17);
        out << "number " << (d == 0 ? 0.0 : d);
        return out.str();
    }
    case XPATH_NODESET: {
        // libxml2 may represent an empty node-set by a null pointer, which counts as zero nodes.
        int count = r->nodesetval ? r->nodesetval->nodeNr : 0;
        out << "nodes " << count << "\n";
        for (int i = 0; i < count; ++i) {
            xmlNodePtr n = r->nodesetval->nodeTab[i];
            // libxml2's node types are translated to the DOM numbers that describeVel prints, such
            // as 3 for text and 9 for the document.
            int kind = 0;
            std::string name;
            switch (n->type) {
            case XML_ELEMENT_NODE:
                kind = 1;
                name = reinterpret_cast<const char *>(n->name);
                break;
            case XML_ATTRIBUTE_NODE:
                kind = 2;
                name = reinterpret_cast<const char *>(n->name);
                break;
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                kind = 3;
                break;
            case XML_PI_NODE:
                kind = 7;
                name = reinterpret_cast<const char *>(n->name);
                break;
            case XML_COMMENT_NODE:
                kind = 8;
                break;
            case XML_DOCUMENT_NODE:
                kind = 9;
                break;
            default:
                // The offset keeps an unexpected node type from looking like one of the kinds
                // above, so it shows up as a mismatch.
                kind = 100 + int(n->type);
                break;
            }
            // The string is allocated by libxml2 and belongs to the caller, hence the xmlFree
            // after printing.
            xmlChar *value = xmlXPathCastNodeToString(n);
            out << kind << " " << name << " [" << reinterpret_cast<const char *>(value) << "]\n";
            xmlFree(value);
        }
        return out.str();
    }
    default:
        return "other";
    }
}

// Expressions from a small grammar over the names of the document.
class Generator {
public:
    // The prefix is put before element names as it stands, so it must include the colon, as in
    // "c:", or be empty. Both name lists need at least one entry, because a name is picked modulo
    // the list size.
    Generator(std::uint32_t seed, std::vector<std::string> elements, std::vector<std::string> attributes,
              std::string prefix)
        : m_random(seed), m_elements(std::move(elements)), m_attributes(std::move(attributes)),
          m_prefix(std::move(prefix))
    {
    }

    // Makes one complete expression. The argument of path() is how deep predicates may nest, which
    // keeps the text finite. Node-sets, strings, numbers and booleans all occur as results, and
    // one draw in fourteen is a bare path with the deepest nesting.
    std::string expression()
    {
        switch (pick(14)) {
        case 0:
            return "count(" + path(2) + ")";
        case 1:
            return "string(" + path(2) + ")";
        case 2:
            return "boolean(" + path(2) + ")";
        case 3:
            return path(2) + " " + relation() + " " + path(1);
        case 4:
            return path(2) + " | " + path(2);
        case 5:
            return "name(" + path(2) + ")";
        case 6:
            return "normalize-space(" + path(2) + ")";
        case 7:
            return "sum(" + path(1) + "/@" + attribute() + ")";
        case 8:
            // Mixes "*", "+" and "div" without parentheses, so operator precedence is compared as
            // well: with 3 nodes and a pick of 2 the value is 6.5.
            return "count(" + path(2) + ") * 2 + " + std::to_string(pick(5)) + " div 4";
        case 9:
            return "translate(" + path(1) + ", 'abcxyz', 'ABC')";
        case 10:
            // Start and length of substring() can be 0, which covers the rounding and clipping at
            // the edges of the string.
            return "concat(local-name(" + path(1) + "), '|', substring(" + path(1) + ", " + std::to_string(pick(4)) +
                   ", " + std::to_string(pick(4)) + "))";
        case 11:
            // A missing or non-numeric attribute makes number() give NaN, which then has to pass
            // through round() and the addition.
            return "string-length(" + path(2) + ") + round(number(" + path(1) + "/@" + attribute() + "))";
        case 12:
            return path(2) + " " + relation() + " " + std::to_string(pick(4));
        default:
            return path(3);
        }
    }

private:
    std::mt19937 m_random;
    std::vector<std::string> m_elements;
    std::vector<std::string> m_attributes;
    std::string m_prefix;

    // Returns 0 to n - 1, so n must be positive. It reduces the engine's output directly, since
    // the results of the standard distributions differ between library implementations.
    int pick(int n) { return int(m_random() % std::uint32_t(n)); }
    std::string element() { return m_prefix + m_elements[std::size_t(pick(int(m_elements.size())))]; }
    std::string attribute() { return m_attributes[std::size_t(pick(int(m_attributes.size())))]; }
    std::string relation()
    {
        static const char *ops[] = {"=", "!=", "<", "<=", ">", ">="};
        return ops[pick(6)];
    }

    // Gives a node test suited to the axis. On the attribute axis it is a name, or "*" one time in
    // four. Elsewhere half of the draws are element names and the rest are spread over "*" and the
    // node type tests. Attribute names never carry the prefix.
    std::string test(bool attributeAxis)
    {
        if (attributeAxis)
            return pick(4) == 0 ? "*" : attribute();
        switch (pick(10)) {
        case 0:
            return "*";
        case 1:
            return "node()";
        case 2:
            return "text()";
        case 3:
            return "comment()";
        case 4:
            return "processing-instruction()";
        default:
            return element();
        }
    }

    // fromAttribute: the context may be an attribute. libxml2 then leaves the element's
    // children out of the following axis, which they belong to: that pairing is not generated.
    std::string step(int depth, bool fromAttribute, bool &toAttribute)
    {
        // Tells path() whether the next step may start from an attribute. It is cleared first, so
        // the forms that cannot end on an attribute may return without touching it.
        toAttribute = false;
        static const char *axes[] = {"child",
                                     "descendant",
                                     "descendant-or-self",
                                     "parent",
                                     "ancestor",
                                     "ancestor-or-self",
                                     "following-sibling",
                                     "preceding-sibling",
                                     "following",
                                     "preceding",
                                     "self",
                                     "attribute"};
        std::string s;
        int form = pick(10);
        if (form == 0)
            return "..";
        if (form == 1)
            return ".";
        if (form == 1 && fromAttribute)
            toAttribute = true;
        if (form == 1)
            return ".";
        // A bare node test uses the child axis, which never leads to an attribute.
        if (form < 5) {
            s = test(false);
        } else if (form == 5) {
            s = "@" + test(true);
            toAttribute = true;
        } else {
            std::string axis = axes[pick(12)];
            // Draws again until another axis comes up. This ends because the other eleven entries
            // are all allowed.
            while (fromAttribute && axis == "following")
                axis = axes[pick(12)];
            s = axis + "::" + test(axis == "attribute");
            // The three "self" axes can keep an attribute that was already the context. The flag
            // says only that this is possible: the node test may still reject the attribute.
            toAttribute =
                axis == "attribute" ||
                (fromAttribute && (axis == "self" || axis == "descendant-or-self" || axis == "ancestor-or-self"));
        }
        // A predicate is evaluated with the selected node as its context, so it receives the new
        // flag, not the one the step began with. Each level passes on a smaller depth, which ends
        // the mutual recursion of step, predicate and path. The two draws are independent, so a
        // step can have none, one or two predicates.
        if (depth > 0 && pick(3) == 0)
            s += "[" + predicate(depth - 1, toAttribute) + "]";
        if (depth > 0 && pick(6) == 0)
            s += "[" + predicate(depth - 1, toAttribute) + "]";
        return s;
    }

    // Covers positions, attribute tests, paths used as conditions, counts and string tests. At
    // depth 0 its paths still work but get no predicates of their own.
    std::string predicate(int depth, bool onAttribute)
    {
        switch (pick(12)) {
        case 0:
            return std::to_string(1 + pick(3));
        case 1:
            return "last()";
        case 2:
            return "position() " + relation() + " " + std::to_string(1 + pick(3));
        case 3:
            return "@" + attribute();
        case 4:
            // The values 0 to 3 are the ones generatedDocument gives to attribute x, so the
            // comparison can succeed there.
            return "@" + attribute() + " = '" + std::to_string(pick(4)) + "'";
        case 5:
            return path(depth, onAttribute);
        case 6:
            return "count(" + path(depth, onAttribute) + ") > " + std::to_string(pick(3));
        case 7:
            return "contains(., '" + std::string(1, char('a' + pick(6))) + "')";
        case 8:
            return "not(" + path(depth, onAttribute) + ")";
        case 9:
            return "string-length(normalize-space()) " + relation() + " " + std::to_string(pick(8));
        case 10:
            return "last() - position() = " + std::to_string(pick(3));
        default:
            // "and" binds more loosely than "!=", so this asks for a path that selects something
            // and a position other than 2.
            return path(depth, onAttribute) + " and position() != 2";
        }
    }

    // Joins one to three steps. A quarter of the paths start with "/", a quarter with "//" and the
    // rest are relative to the context.
    std::string path(int depth, bool fromAttribute = false)
    {
        std::string p;
        int start = pick(4);
        if (start == 0)
            p = "/";
        else if (start == 1)
            p = "//";
        // A path that starts at the root leaves the context attribute behind, so the flag matters
        // only for relative ones.
        bool attribute = fromAttribute && start > 1;
        int steps = 1 + pick(3);
        for (int i = 0; i < steps; ++i) {
            if (i > 0)
                p += pick(4) == 0 ? "//" : "/";
            bool next = false;
            // Each step reports what it may end on, and that becomes the starting point of the
            // following step.
            p += step(depth, attribute, next);
            attribute = next;
        }
        // In parentheses the predicate counts over the whole result, not once per parent: (//a)[1]
        // selects one node at most, while //a[1] can select one under each parent.
        if (depth > 0 && pick(8) == 0)
            p = "(" + p + ")[" + predicate(depth - 1, attribute) + "]";
        return p;
    }
};

// Owns the libxml2 document and its XPath context. The ASSERT macros can return early from
// compareOn, so the cleanup is in the destructor, which accepts members that were never set. The
// context refers to the document and is freed first.
struct Oracle {
    xmlDocPtr doc = nullptr;
    xmlXPathContextPtr context = nullptr;
    ~Oracle()
    {
        if (context)
            xmlXPathFreeContext(context);
        if (doc)
            xmlFreeDoc(doc);
    }
};

// A document together with the names its expressions are built from. Both lists must have entries,
// because Generator picks from them. An empty nsUri selects parsing and matching without
// namespaces.
struct Corpus {
    std::string name;
    std::string xml;
    std::vector<std::string> elements;
    std::vector<std::string> attributes;
    std::string nsPrefix; // bound to nsUri in both engines; empty for documents without namespaces
    std::string nsUri;
};

// Parses the text with both libraries, then evaluates each generated expression in both and
// compares the descriptions. It returns void, as the ASSERT macros require.
void compareOn(const Corpus &corpus, std::uint32_t seed, int count)
{
    const bool namespaces = !corpus.nsUri.empty();
    VelDomDocument doc;
    // libxml2 keeps text that is only spacing by default. VelDom is told to do the same, since
    // node counts and positions would differ otherwise.
    VelDomDocument::ParseOptions options = VelDomDocument::ParseOption::KeepSpacingOnlyText;
    if (namespaces)
        options = VelDomDocument::ParseOption::KeepSpacingOnlyText | VelDomDocument::ParseOption::ProcessNamespaces;
    ASSERT_TRUE(doc.setContent(VelString::fromUtf8(corpus.xml), options)) << corpus.name;

    Oracle oracle;
    // The options substitute entities, merge CDATA into text and forbid network access, which
    // gives a tree close to the XPath model.
    oracle.doc = xmlReadMemory(corpus.xml.data(), int(corpus.xml.size()), "corpus.xml", nullptr,
                               XML_PARSE_NOENT | XML_PARSE_NOCDATA | XML_PARSE_NONET);
    ASSERT_NE(oracle.doc, nullptr) << corpus.name;
    // Entities are substituted already; the document type node is no part of the XPath model.
    if (xmlDtdPtr dtd = xmlGetIntSubset(oracle.doc)) {
        // The declaration is taken out of the tree before it is freed, so that freeing the
        // document later does not reach it again.
        xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(dtd));
        xmlFreeDtd(dtd);
    }
    oracle.context = xmlXPathNewContext(oracle.doc);
    // The prefix is bound to the same URI as on the VelDom side, since the expression text is
    // shared.
    if (namespaces)
        xmlXPathRegisterNs(oracle.context, BAD_CAST corpus.nsPrefix.c_str(), BAD_CAST corpus.nsUri.c_str());

    Generator generator(seed, corpus.elements, corpus.attributes, namespaces ? corpus.nsPrefix + ":" : "");
    int compared = 0;
    int mismatches = 0;
    int nodeSets = 0;
    int selected = 0; // node-sets that are not empty
    // Stops at ten mismatches, so that one broken rule does not flood the output.
    for (int i = 0; i < count && mismatches < 10; ++i) {
        const std::string expression = generator.expression();
        VelDomXPath xpath{VelString::fromUtf8(expression)};
        // The grammar makes only valid XPath, so an expression that VelDom fails to compile is a
        // failure, not something to skip.
        ASSERT_TRUE(xpath.isValid()) << expression << ": " << xpath.errorString();
        if (namespaces)
            xpath.bindNamespace(VelString::fromUtf8(corpus.nsPrefix), VelString::fromUtf8(corpus.nsUri));
        // Sets the document as the context node before each evaluation, matching evaluate(doc)
        // below, so relative paths start at the same place in both engines.
        oracle.context->node = reinterpret_cast<xmlNodePtr>(oracle.doc);
        xmlXPathObjectPtr expected = xmlXPathEvalExpression(BAD_CAST expression.c_str(), oracle.context);
        if (!expected)
            continue; // the oracle refused it: nothing to compare
        // The description copies everything it needs, so the libxml2 object can be freed before
        // the comparison.
        const std::string want = describeXml(expected);
        xmlXPathFreeObject(expected);
        const std::string got = describeVel(xpath.evaluate(doc));
        ++compared;
        // rfind with start 0 tests for a prefix. The second test adds one only if the set has
        // nodes.
        if (want.rfind("nodes ", 0) == 0) {
            ++nodeSets;
            selected += want.rfind("nodes 0\n", 0) != 0;
        }
        if (got != want) {
            ++mismatches;
            ADD_FAILURE() << corpus.name << ": " << expression << "\nVelDom:\n" << got << "\nlibxml2:\n" << want;
        }
    }
    // Skipped expressions must stay rare, or the test could pass after comparing next to nothing.
    // With a count of 3000, more than 2700 must have been compared.
    EXPECT_GT(compared, count * 9 / 10) << corpus.name << ": the oracle refused too many expressions";
    // The grammar must exercise real selections, not mostly empty sets.
    EXPECT_GT(nodeSets, compared / 10) << corpus.name;
    // More than a fifth of the node-sets must hold nodes, because two empty sets agree without
    // proving much.
    EXPECT_GT(selected, nodeSets / 5) << corpus.name;
}

// Reads the file unchanged in binary mode. If it cannot be opened the result is an empty string,
// which the calling test checks for.
std::string readSample()
{
    std::ifstream in(std::string(VELDOM_SOURCE_DIR) + "/examples/sample.xml", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A random tree of a few element names, with attributes, text, comments and instructions.
std::string generatedDocument(std::uint32_t seed, int elements)
{
    // The document depends only on the seed and the number of rounds. Each round adds one item or
    // closes an element, so the parameter is an upper bound for the elements under the root, not
    // their exact number.
    std::mt19937 random(seed);
    auto pick = [&](int n) { return int(random() % std::uint32_t(n)); };
    static const char *names[] = {"a", "b", "c", "d"};
    // None of the words contains a character that needs escaping, so they can go into text, CDATA
    // and quoted attributes as they are. The mix of numbers, words and irregular spacing gives
    // number() and normalize-space() something to work on.
    static const char *words[] = {"alpha", "beta", "0", "1", "2.5", "cab", " spaced  out ", "x y"};
    std::string xml = "<root>";
    std::vector<std::string> open{"root"};
    for (int i = 0; i < elements; ++i) {
        int action = pick(10);
        // The root is never closed here. While it is the only open element, these draws go on to
        // the code below and add an element instead.
        if (action < 2 && open.size() > 1) {
            xml += "</" + open.back() + ">";
            open.pop_back();
            continue;
        }
        if (action == 2) {
            xml += words[pick(8)];
            continue;
        }
        if (action == 3) {
            xml += pick(2) ? "<!--c" + std::to_string(pick(3)) + "-->" : "<?p" + std::to_string(pick(2)) + " d?>";
            continue;
        }
        // CDATA can land directly beside text, which makes both engines treat the neighbours as
        // one text node.
        if (action == 4) {
            xml += "<![CDATA[" + std::string(words[pick(8)]) + "]]>";
            continue;
        }
        std::string name = names[pick(4)];
        xml += "<" + name;
        if (pick(2))
            xml += " x='" + std::to_string(pick(4)) + "'";
        if (pick(3) == 0)
            xml += " y='" + std::string(words[pick(8)]) + "'";
        if (pick(4) == 0) {
            xml += "/>";
        } else {
            xml += ">";
            open.push_back(name);
            // Limits the depth: with seven elements open, root included, a new one is closed at
            // once and stays empty.
            if (open.size() > 7) {
                xml += "</" + open.back() + ">";
                open.pop_back();
            }
        }
    }
    // Closes what is still open, innermost first and the root last, so the text is well formed
    // wherever the loop stopped.
    while (!open.empty()) {
        xml += "</" + open.back() + ">";
        open.pop_back();
    }
    return xml;
}

TEST(XPathVersusLibxml2, BundledSample)
{
    // The namespace URI is set, so the document is parsed with namespaces and each generated
    // element name gets the prefix "c:".
    Corpus sample{"examples/sample.xml",
                  readSample(),
                  {"catalog", "shop", "book", "price", "blurb", "footer", "title"},
                  {"id", "format", "stock", "currency", "updated"},
                  "c",
                  "urn:example:catalog"};
    // An unreadable file is reported here, not as a parse error later.
    ASSERT_FALSE(sample.xml.empty());
    compareOn(sample, 17, 3000);
}

TEST(XPathVersusLibxml2, GeneratedDocuments)
{
    // The documents grow with the seed, from 100 rounds for seed 1 to 220 for seed 4.
    for (std::uint32_t seed : {1u, 2u, 3u, 4u}) {
        Corpus corpus{"generated document " + std::to_string(seed),
                      generatedDocument(seed, 60 + 40 * int(seed)),
                      {"a", "b", "c", "d", "root"},
                      {"x", "y"},
                      "",
                      ""};
        // The expressions get a seed of their own, so they do not follow the same random sequence
        // as the document.
        compareOn(corpus, seed * 7919u, 2000);
    }
}

#else

// Without libxml2 the same test names still exist but report themselves as skipped, so a missing
// comparison is visible in the results.
TEST(XPathVersusLibxml2, BundledSample)
{
    GTEST_SKIP()
        << "libxml2 (pkg-config libxml-2.0) was not found when this test was built: the XPath "
           "differential test did not run. Install libxml2-dev (scripts/deps.sh --with-bench) and reconfigure.";
}

TEST(XPathVersusLibxml2, GeneratedDocuments)
{
    GTEST_SKIP()
        << "libxml2 (pkg-config libxml-2.0) was not found when this test was built: the XPath "
           "differential test did not run. Install libxml2-dev (scripts/deps.sh --with-bench) and reconfigure.";
}

#endif

} // namespace
