// One element with up to hundreds of thousands of attributes, in several shapes (parsed with and
// without namespaces, set through the API), with names from families built to collide under
// simple string hashes. Shared by the robustness tests, which check the results, and the scaling
// report in bench/, which measures how the work grows.
#pragma once

#include <veldom/veldom.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace wide {

using ParseOption = VelDomDocument::ParseOption;
using ParseOptions = VelDomDocument::ParseOptions;

// Families of distinct names: make(count) gives count of them (at most 2^18).
struct NameFamily {
    const char *name;
    std::vector<std::string> (*make)(int count);
};

inline std::vector<std::string> numbered(int count)
{
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.push_back(std::string(1, 'a').append(std::to_string(i)));
    return names;
}

// "Aa" and "BB" have the same value under h = 31 * h + c (whatever the modulus), so every string
// of 18 such blocks shares one value: 2^18 colliding names.
inline std::vector<std::string> polynomialCollisions(int count)
{
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        std::string s;
        for (int bit = 17; bit >= 0; --bit)
            s += (i >> bit) & 1 ? "BB" : "Aa";
        names.push_back(s);
    }
    return names;
}

// Every name holds the same characters in another order: equal under any hash that adds or
// exclusive-ors the characters, or counts them.
inline std::vector<std::string> permutations(int count)
{
    std::vector<std::string> names;
    std::string s = std::string(11, 'a') + std::string(11, 'b');
    do
        names.push_back(s);
    while (int(names.size()) < count && std::next_permutation(s.begin(), s.end()));
    return names;
}

// A long common beginning: equal under a hash of the first few dozen characters.
inline std::vector<std::string> longCommonPrefix(int count)
{
    std::vector<std::string> names;
    const std::string prefix(48, 'p');
    for (int i = 0; i < count; ++i)
        names.push_back(prefix + std::to_string(i));
    return names;
}

inline const NameFamily families[] = {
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

inline const Shape shapes[] = {
    {"parsed, no namespace processing", Form::Plain, ParseOptions(ParseOption::NoParseOptions)},
    {"parsed with namespace processing", Form::PlainWithNamespaces, ParseOptions(ParseOption::ProcessNamespaces)},
    {"parsed, every attribute under one prefix", Form::OnePrefix, ParseOptions(ParseOption::ProcessNamespaces)},
    {"parsed, every attribute in a namespace of its own", Form::OwnNamespaces,
     ParseOptions(ParseOption::ProcessNamespaces)},
    {"set through the API by name", Form::ApiNames, ParseOptions()},
    {"set through the API in namespaces", Form::ApiNamespaces, ParseOptions()},
};

inline bool parsed(Form form)
{
    return form != Form::ApiNames && form != Form::ApiNamespaces;
}

struct Written {
    std::string prefix, name, text;
    bool operator<(const Written &o) const { return prefix != o.prefix ? prefix < o.prefix : name < o.name; }
};

// The attributes of the start tag in document order, each as it is written.
inline std::vector<Written> attributeList(Form form, const std::vector<std::string> &names, int count)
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

inline std::string element(const std::vector<Written> &list)
{
    std::string text = "<r";
    for (const Written &w : list)
        text += w.text;
    return text + "/>";
}

// The document as read, and as the save writes it without indentation: attributes sorted by
// prefix, then by name.
inline std::string documentText(Form form, const std::vector<std::string> &names, int count)
{
    return element(attributeList(form, names, count));
}

inline std::string savedText(Form form, const std::vector<std::string> &names, int count)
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

// Builds one element of count attributes in the given shape, saves it and looks every attribute
// up again. The meter (start(), stop() giving the work since start) measures each step alone.
template <typename Meter>
Measured measure(const Shape &shape, const std::vector<std::string> &names, int count, Meter &work)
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

    VelDomDocument doc;
    work.start();
    if (parsed(shape.form)) {
        m.parseMessage = doc.setContent(VelByteArray(text.data(), std::int64_t(text.size())), shape.options).message;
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

// A meter that measures nothing, for runs that only check the results.
struct NoMeter {
    void start() {}
    std::uint64_t stop() { return 0; }
};

} // namespace wide
