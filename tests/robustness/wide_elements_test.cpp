// One element with up to 200,000 attributes, and attribute names chosen to collide under simple
// string hashes (a polynomial hash, a sum or exclusive or of the characters, a hash of the first
// characters only). Parsing, saving and looking up every attribute stays linear: the work for
// 4n attributes, counted in instructions, stays within 5 times the work for n.
#include "robustness_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using robust::WorkMeter;
using ParseOption = VelDomDocument::ParseOption;
using ParseOptions = VelDomDocument::ParseOptions;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Under the sanitizers, which look for memory errors and make every access cost many times more,
// a quarter of the counts; the plain build checks 200,000.
constexpr int sanitizerScale = 4;
#else
constexpr int sanitizerScale = 1;
#endif
constexpr int smallCount = 50000 / sanitizerScale;
constexpr int largeCount = 4 * smallCount;

double allowedGrowth()
{
    return robust::linearGrowthBound();
}

// Families of distinct names, each a list of largeCount names (the first smallCount serve n).
struct NameFamily {
    const char *name;
    std::vector<std::string> (*make)();
};

std::vector<std::string> numbered()
{
    std::vector<std::string> names;
    for (int i = 0; i < largeCount; ++i)
        names.push_back("a" + std::to_string(i));
    return names;
}

// "Aa" and "BB" have the same value under h = 31 * h + c (whatever the modulus), so every string
// of 18 such blocks shares one value: 2^18 colliding names.
std::vector<std::string> polynomialCollisions()
{
    std::vector<std::string> names;
    for (int i = 0; i < largeCount; ++i) {
        std::string s;
        for (int bit = 17; bit >= 0; --bit)
            s += (i >> bit) & 1 ? "BB" : "Aa";
        names.push_back(s);
    }
    return names;
}

// Every name holds the same characters in another order: equal under any hash that adds or
// exclusive-ors the characters, or counts them.
std::vector<std::string> permutations()
{
    std::vector<std::string> names;
    std::string s = std::string(11, 'a') + std::string(11, 'b');
    do
        names.push_back(s);
    while (int(names.size()) < largeCount && std::next_permutation(s.begin(), s.end()));
    return names;
}

// A long common beginning: equal under a hash of the first few dozen characters.
std::vector<std::string> longCommonPrefix()
{
    std::vector<std::string> names;
    const std::string prefix(48, 'p');
    for (int i = 0; i < largeCount; ++i)
        names.push_back(prefix + std::to_string(i));
    return names;
}

const NameFamily families[] = {
    {"numbered names", numbered},
    {"names colliding under a polynomial hash", polynomialCollisions},
    {"permutations of one set of characters", permutations},
    {"names with a long common beginning", longCommonPrefix},
};

// How one element gets its attributes, and how each is found again.
enum class Form {
    Plain,               // name='v' without namespace processing
    PlainWithNamespaces, // the same names, namespace processing on
    OnePrefix,           // p:name='v' under one declared prefix
    OwnNamespaces,       // every name is a prefix declared with its own namespace: name:a='v'
    ApiNames,            // setAttribute(name)
    ApiNamespaces,       // setAttributeNS('urn:' + name, 'p:a'): one local name in many namespaces
};

struct Shape {
    const char *name;
    Form form;
    ParseOptions options;
};

const Shape shapes[] = {
    {"parsed, no namespace processing", Form::Plain, ParseOptions(ParseOption::NoParseOptions)},
    {"parsed with namespace processing", Form::PlainWithNamespaces, ParseOptions(ParseOption::ProcessNamespaces)},
    {"parsed, every attribute under one prefix", Form::OnePrefix, ParseOptions(ParseOption::ProcessNamespaces)},
    {"parsed, every attribute in a namespace of its own", Form::OwnNamespaces,
     ParseOptions(ParseOption::ProcessNamespaces)},
    {"set through the API by name", Form::ApiNames, ParseOptions()},
    {"set through the API in namespaces", Form::ApiNamespaces, ParseOptions()},
};

bool parsed(Form form)
{
    return form != Form::ApiNames && form != Form::ApiNamespaces;
}

struct Written {
    std::string prefix, name, text;
    bool operator<(const Written &o) const { return prefix != o.prefix ? prefix < o.prefix : name < o.name; }
};

// The attributes of the start tag in document order, each as it is written.
std::vector<Written> attributeList(Form form, const std::vector<std::string> &names, int count)
{
    std::vector<Written> list;
    if (form == Form::OnePrefix)
        list.push_back({"xmlns", "p", " xmlns:p=\"urn:p\""});
    for (int i = 0; i < count; ++i) {
        const std::string &n = names[std::size_t(i)];
        const std::string value = "=\"v" + std::to_string(i) + "\"";
        switch (form) {
        case Form::OnePrefix:
            list.push_back({"p", n, " p:" + n + value});
            break;
        case Form::OwnNamespaces:
            list.push_back({"xmlns", n, " xmlns:" + n + "=\"urn:" + n + "\""});
            list.push_back({n, "a", " " + n + ":a" + value});
            break;
        default:
            list.push_back({"", n, " " + n + value});
            break;
        }
    }
    return list;
}

std::string element(const std::vector<Written> &list)
{
    std::string text = "<r";
    for (const Written &w : list)
        text += w.text;
    return text + "/>";
}

// The document as read, and as the save writes it without indentation: attributes sorted by
// prefix, then by name.
std::string documentText(Form form, const std::vector<std::string> &names, int count)
{
    return element(attributeList(form, names, count));
}

std::string savedText(Form form, const std::vector<std::string> &names, int count)
{
    std::vector<Written> list = attributeList(form, names, count);
    std::sort(list.begin(), list.end());
    return element(list);
}

struct Measured {
    VelString parseMessage;
    int length = 0;
    int expectedLength = 0; // attributes, the declarations among them
    int found = 0;          // attributes found again by name, with the right value
    bool savedEqual = false;
    std::uint64_t buildWork = 0;
    std::uint64_t saveWork = 0;
    std::uint64_t lookupWork = 0;
};

Measured measure(const Shape &shape, const std::vector<std::string> &names, int count)
{
    Measured m;
    std::vector<VelString> keys; // made before counting: only the library's work is measured
    std::vector<VelString> uris;
    for (int i = 0; i < count; ++i) {
        const std::string &n = names[std::size_t(i)];
        keys.push_back(VelString::fromUtf8(n));
        uris.push_back(VelString::fromUtf8("urn:" + n));
    }
    const std::string text = parsed(shape.form) ? documentText(shape.form, names, count) : std::string();
    m.expectedLength = parsed(shape.form) ? int(attributeList(shape.form, names, count).size()) : count;
    const VelString qualified("p:a");
    const VelString value("v");

    WorkMeter work;
    VelDomDocument doc;
    work.start();
    if (parsed(shape.form)) {
        m.parseMessage = robust::parse(doc, text, shape.options).message;
    } else {
        VelDomElement root = doc.createElement("r");
        doc.appendChild(root);
        for (int i = 0; i < count; ++i) {
            if (shape.form == Form::ApiNames)
                root.setAttribute(keys[std::size_t(i)], value);
            else
                root.setAttributeNS(uris[std::size_t(i)], qualified, value);
        }
    }
    m.buildWork = work.stop();
    const VelDomElement root = doc.documentElement();
    const VelDomNamedNodeMap attributes = root.attributes();
    m.length = attributes.length();

    work.start();
    const VelString saved = doc.toString(-1);
    m.saveWork = work.stop();
    if (parsed(shape.form))
        m.savedEqual = saved == VelString::fromUtf8(savedText(shape.form, names, count));

    const VelString a("a");
    work.start();
    for (int i = 0; i < count; ++i) {
        VelDomNode found;
        const VelString &key = keys[std::size_t(i)];
        switch (shape.form) {
        case Form::Plain:
        case Form::PlainWithNamespaces:
        case Form::ApiNames:
            found = attributes.namedItem(key);
            break;
        case Form::OnePrefix:
            found = attributes.namedItemNS(VelString("urn:p"), key);
            break;
        case Form::OwnNamespaces:
        case Form::ApiNamespaces:
            found = attributes.namedItemNS(uris[std::size_t(i)], a);
            break;
        }
        const VelString expected = parsed(shape.form) ? VelString("v") + VelString::number(i) : value;
        if (found.nodeValue() == expected)
            ++m.found;
    }
    m.lookupWork = work.stop();
    return m;
}

void keepLeast(Measured &best, const Measured &again)
{
    best.buildWork = std::min(best.buildWork, again.buildWork);
    best.saveWork = std::min(best.saveWork, again.saveWork);
    best.lookupWork = std::min(best.lookupWork, again.lookupWork);
}

bool withinBound(const Measured &small, const Measured &large, bool boundSaving)
{
    const double bound = allowedGrowth();
    return double(large.buildWork) < bound * double(small.buildWork) &&
           (!boundSaving || double(large.saveWork) < bound * double(small.saveWork)) &&
           double(large.lookupWork) < bound * double(small.lookupWork);
}

// Compares the work for n and 4n attributes, 4n being at most largeCount.
void expectLinear(const NameFamily &family, const std::vector<Form> &forms, int n = smallCount, bool boundSaving = true)
{
    const std::vector<std::string> names = family.make();
    ASSERT_EQ(int(names.size()), largeCount) << family.name;
    ASSERT_LE(4 * n, largeCount);
    for (const Shape &shape : shapes) {
        if (std::find(forms.begin(), forms.end(), shape.form) == forms.end())
            continue;
        SCOPED_TRACE(std::string(family.name) + ", " + shape.name);
        (void)measure(shape, names, n / 10); // first use of the names and of the code
        Measured small = measure(shape, names, n);
        Measured large = measure(shape, names, 4 * n);
        // CPU time (where there are no instruction counts) only ever adds noise: the least of a
        // few runs is the better figure.
        for (int again = 0; again < 4 && !WorkMeter().countsInstructions() && !withinBound(small, large, boundSaving);
             ++again) {
            keepLeast(small, measure(shape, names, n));
            keepLeast(large, measure(shape, names, 4 * n));
        }
        for (const Measured *m : {&small, &large}) {
            const int count = m == &small ? n : 4 * n;
            EXPECT_TRUE(m->parseMessage.isEmpty()) << m->parseMessage;
            EXPECT_EQ(m->length, m->expectedLength);
            EXPECT_EQ(m->found, count);
            if (parsed(shape.form)) {
                EXPECT_TRUE(m->savedEqual);
            }
        }
        const struct {
            const char *step;
            std::uint64_t small, large;
        } steps[] = {
            {"building", small.buildWork, large.buildWork},
            {boundSaving ? "saving" : nullptr, small.saveWork, large.saveWork},
            {"looking up", small.lookupWork, large.lookupWork},
        };
        for (const auto &step : steps) {
            if (!step.step)
                continue;
            ASSERT_GT(step.small, 0u) << step.step;
            EXPECT_LT(double(step.large), allowedGrowth() * double(step.small))
                << step.step << ": " << step.small << " for " << n << ", " << step.large << " for " << 4 * n;
        }
    }
}

void warmUp()
{
    // Whatever is set up once (tables, caches) is set up before counting.
    VelDomDocument warm;
    ASSERT_TRUE(robust::parse(warm, "<w xmlns:p='urn:p' a='1' p:b='2'/>", ParseOption::ProcessNamespaces));
    (void)warm.toString(-1);
}

} // namespace

TEST(WideElements, HundredsOfThousandsOfAttributesStayLinear)
{
    warmUp();
    expectLinear(families[0], {Form::Plain, Form::PlainWithNamespaces, Form::OnePrefix, Form::OwnNamespaces,
                               Form::ApiNames, Form::ApiNamespaces});
}

// Names, prefixes and namespace URIs built to collide under simple hashes, 25,000 against
// 100,000 of them: enough for collisions to show as quadratic work, at half the cost.
const std::vector<Form> floodedForms = {Form::Plain, Form::OwnNamespaces, Form::ApiNamespaces};
constexpr int floodCount = smallCount / 2;
// The save sorts names instead of hashing them: its n log n comparisons of names scattered in
// memory grow in CPU time (the meter's fallback) with the cache misses, past the bound at times.
// Its growth is bounded with the numbered names; here it only has to write the same text.
constexpr bool boundFloodedSaving = false;

TEST(WideElements, NamesCollidingUnderAPolynomialHashStayLinear)
{
    warmUp();
    expectLinear(families[1], floodedForms, floodCount, boundFloodedSaving);
}

TEST(WideElements, PermutedNamesStayLinear)
{
    warmUp();
    expectLinear(families[2], floodedForms, floodCount, boundFloodedSaving);
}

TEST(WideElements, NamesWithALongCommonBeginningStayLinear)
{
    warmUp();
    expectLinear(families[3], floodedForms, floodCount, boundFloodedSaving);
}

// n * n steps of work; kept out of line, so that every size runs the same machine code.
[[gnu::noinline]] std::uint64_t quadraticWork(int n)
{
    WorkMeter work;
    std::vector<unsigned> cells(std::size_t(n), 1u);
    unsigned sum = 0;
    work.start();
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < n; ++k)
            sum = sum * 31u + cells[std::size_t(k)];
        cells[std::size_t(i)] = sum; // each pass depends on the one before
    }
    const std::uint64_t spent = work.stop();
    EXPECT_NE(sum, 0u);
    return spent;
}

// The meter that the bounds rest on does tell a quadratic loop from a linear one.
TEST(WideElements, WorkMeterTellsQuadraticFromLinear)
{
    // The least of three runs of each, as CPU time (the meter's fallback) varies with the load.
    volatile int size = 3000; // not known to the compiler
    std::uint64_t small = ~std::uint64_t(0), large = ~std::uint64_t(0);
    for (int round = 0; round < 3; ++round) {
        small = std::min(small, quadraticWork(size));
        large = std::min(large, quadraticWork(4 * size));
    }
    EXPECT_GT(double(large), allowedGrowth() * double(small));
}
