// Elements and the records that only write their children, walked without recursion.
#include "../collections/veldomnamednodemap_p.h"
#include "../kinds/veldomelement_p.h"
#include "veldomsave_p.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory_resource>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

constexpr std::u16string_view xmlnsName = u"xmlns";

// One entry of an element's attribute list, collected before sorting. The views point into
// the attribute records, which do not change while the tree is saved.
struct AttributeOutput {
    std::u16string_view prefix; // written before the name with a colon, unless empty
    std::u16string_view name;
    std::u16string_view value; // escaped as it is written
    bool added;                // a declaration the writer added for an attribute's prefix
};

bool attributeOutputLess(const AttributeOutput &a, const AttributeOutput &b) noexcept
{
    // Code unit by code unit, a string before any longer string that begins with it, null as
    // empty. Among equal names an attribute of the map comes before an added declaration.
    if (const int byPrefix = a.prefix.compare(b.prefix); byPrefix != 0)
        return byPrefix < 0;
    if (const int byName = a.name.compare(b.name); byName != 0)
        return byName < 0;
    return !a.added && b.added;
}

// Whether the entry is itself a namespace declaration ("xmlns", "xmlns:p", also as a name made
// through a namespace-unaware interface), and for which prefix (empty: the default namespace).
bool declaresPrefix(std::u16string_view prefix, std::u16string_view name, std::u16string_view *declared)
{
    if (prefix == xmlnsName) {
        *declared = name;
        return true;
    }
    if (!prefix.empty() || name.substr(0, 5) != xmlnsName)
        return false;
    if (name.size() == 5) {
        *declared = {};
        return true;
    }
    if (name[5] != u':')
        return false;
    *declared = name.substr(6);
    return true;
}

// Room for 8 attributes and a namespace declaration for each: elements of up to 8 attributes
// never touch the heap for their bookkeeping.
constexpr std::size_t LocalAttributeEntries = 16;

// Starts loading a string's header and first code units.
void prefetchString(const VelString &s)
{
    if (!s.isNull()) {
        const char *units = reinterpret_cast<const char *>(s.utf16());
        __builtin_prefetch(units - 16);
        __builtin_prefetch(units + 32);
    }
}

// What the writer reads of one attribute: the strings of its record, or those of a parsed
// attribute still waiting in its map, which saving does not turn into a record.
struct AttributeSource {
    const VelString *namespaceURI;
    const VelString *prefix;
    const VelString *name;
    const VelString *value;
    const VelDomNodePrivate *owner;
};

const VelString &nullString()
{
    static const VelString none;
    return none;
}

// Collects the map's attributes in iteration order and starts loading them and their strings,
// so that the cache misses of one element's attributes overlap instead of following one another.
std::size_t gatherAttributes(const VelDomNodePrivate *element, const VelDomNamedNodeMapPrivate *map,
                             AttributeSource *sources, std::size_t capacity)
{
    std::size_t n = 0;
    map->forEachAsStored(
        [&](const VelDomNodePrivate *attr) {
            if (n == capacity)
                return;
            sources[n++] = {&attr->namespaceURI.get(), &attr->prefix.get(), &attr->name.get(), &attr->value.get(),
                            attr->owner};
            __builtin_prefetch(attr);
            __builtin_prefetch(reinterpret_cast<const char *>(attr) + 64);
        },
        [&](const VelString *strings, std::size_t stride) {
            if (n == capacity)
                return;
            // Name and value; with namespaces, local name, value, prefix and namespace URI.
            if (stride == 2)
                sources[n++] = {&nullString(), &nullString(), &strings[0], &strings[1], element};
            else
                sources[n++] = {&strings[3], &strings[2], &strings[0], &strings[1], element};
        });
    for (std::size_t i = 0; i < n; ++i) {
        prefetchString(*sources[i].name);
        prefetchString(*sources[i].value);
    }
    return n;
}

const VelString &xmlnsAttributeName()
{
    static const VelString name(u"xmlns");
    return name;
}

const VelString &xmlnsNamespace()
{
    static const VelString uri(u"http://www.w3.org/2000/xmlns/");
    return uri;
}

// Whether the attribute may need more than the plain path gives it: a namespace attribute with a
// prefix that neither XML reserves nor the element's own declaration binds to the same URI, or
// with no prefix at all (unprefixed, it would be in no namespace when read back).
bool needsDeclaration(const AttributeSource &attr)
{
    if (attr.namespaceURI->isEmpty())
        return false;
    const std::u16string_view prefix = attr.prefix->view();
    if (prefix.empty())
        return *attr.namespaceURI != xmlnsNamespace(); // a default namespace declaration stays
    if (velDomIsReservedPrefix(prefix))
        return false;
    return attr.owner == nullptr || attr.owner->prefix.view() != prefix ||
           attr.owner->namespaceURI.view() != attr.namespaceURI->view();
}

// The entry of an attribute as it is stored.
void fillEntry(AttributeOutput &entry, const AttributeSource &attr)
{
    entry.prefix = attr.namespaceURI->isNull() ? std::u16string_view() : attr.prefix->view();
    entry.name = attr.name->view();
    entry.value = attr.value->view();
    entry.added = false;
}

// collectAttributes for an element some of whose attributes need a declaration. Every namespace
// attribute is written with a prefix bound to its own URI on this element: its own prefix where
// that is free or already bound to the URI, otherwise a prefix bound to the URI here, or else a
// generated one ("ns1", ...). A declaration follows each prefix the element does not bind yet.
// Generated prefixes live in `generated`, which the caller keeps until the tag is written.
[[gnu::noinline]] std::size_t collectWithDeclarations(const VelDomNodePrivate *element, const AttributeSource *sources,
                                                      std::size_t n, AttributeOutput *out,
                                                      std::vector<std::u16string> &generated)
{
    using View = std::u16string_view;
    // Views into the records, which outlive the walk, and into `generated`: no string is made.
    alignas(std::max_align_t) std::byte arenaBuffer[4096];
    std::pmr::monotonic_buffer_resource arena(arenaBuffer, sizeof arenaBuffer);
    std::pmr::unordered_map<View, View> bound(16, std::hash<View>(), std::equal_to<View>(), &arena); // prefix -> URI
    std::pmr::unordered_map<View, View> prefixFor(16, std::hash<View>(), std::equal_to<View>(),
                                                  &arena); // URI -> prefix
    std::pmr::unordered_set<View> unawareNames(16, std::hash<View>(), std::equal_to<View>(), &arena);
    const auto bind = [&](View prefix, View uri) {
        bound.emplace(prefix, uri);
        prefixFor.emplace(uri, prefix);
    };
    if (!element->namespaceURI.isNull() && !element->prefix.isEmpty())
        bind(element->prefix.view(), element->namespaceURI.view());
    // Declarations the map holds as attributes are written as such: they bind their prefixes.
    for (std::size_t j = 0; j < n; ++j) {
        const AttributeSource &other = sources[j];
        View declared;
        const View otherPrefix = other.namespaceURI->isNull() ? View() : other.prefix->view();
        if (declaresPrefix(otherPrefix, other.name->view(), &declared) && !declared.empty())
            bind(declared, other.value->view());
        if (other.namespaceURI->isNull() && other.name->view().find(u':') != View::npos)
            unawareNames.insert(other.name->view()); // written as it is: "p:x" takes that name
    }
    generated.clear();
    std::size_t nextGenerated = 1;
    std::u16string qualified;
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const AttributeSource &attr = sources[i];
        AttributeOutput &entry = out[count++];
        fillEntry(entry, attr);
        if (!needsDeclaration(attr))
            continue;
        const View uri = attr.namespaceURI->view();
        const View own = attr.prefix->view();
        bool usable = !own.empty();
        if (usable) {
            const auto found = bound.find(own);
            usable = found == bound.end() || found->second == uri;
        }
        if (usable && !unawareNames.empty()) {
            qualified.assign(own);
            qualified.push_back(u':');
            qualified.append(entry.name);
            usable = unawareNames.count(View(qualified)) == 0;
        }
        if (usable) {
            if (bound.count(own) == 0) {
                bind(own, uri);
                out[count++] = {xmlnsName, own, uri, true};
            }
            continue;
        }
        // The attribute's own prefix means something else here: another one for its URI.
        if (const auto found = prefixFor.find(uri); found != prefixFor.end() && !found->second.empty()) {
            entry.prefix = found->second;
            continue;
        }
        std::u16string name;
        do {
            name = u"ns";
            for (char c : std::to_string(nextGenerated++))
                name.push_back(char16_t(c));
        } while (bound.count(View(name)) != 0);
        if (generated.empty())
            generated.reserve(n); // views are taken into these strings: they must not move
        generated.push_back(std::move(name));
        const View prefix = generated.back();
        bind(prefix, uri);
        entry.prefix = prefix;
        out[count++] = {xmlnsName, prefix, uri, true};
    }
    return count;
}

// Fills out (room for twice as many entries as attributes) with the attributes in map order and
// the declarations their prefixes need; returns the number of entries.
std::size_t collectAttributes(const VelDomNodePrivate *element, const AttributeSource *sources, std::size_t n,
                              AttributeOutput *out, std::vector<std::u16string> &generated)
{
    // Most elements need no declaration: their entries are the attributes, filled member by
    // member (a whole-struct store had the compiler build the views on the stack and read them
    // back wider than written, a stall on every attribute).
    for (std::size_t i = 0; i < n; ++i) {
        if (needsDeclaration(sources[i]))
            return collectWithDeclarations(element, sources, n, out, generated);
        fillEntry(out[i], sources[i]);
    }
    return n;
}

// Walks a subtree with an explicit stack of open elements and plain records, so that the depth
// of the tree never reaches the call stack.
class TreeWriter {
public:
    TreeWriter(VelDomWriter &writer, const VelDomSaveSettings &settings) noexcept
        : m_writer(writer), m_indent(settings.indent), m_maxIndentDepth(settings.maxIndentDepth),
          m_keepMixedContent(settings.keepMixedContent), m_omitRedundant(settings.omitRedundantNamespaces)
    {
        if (settings.characterReferences)
            writer.setCharacterReferences(true);
    }

    void run(const VelDomNodePrivate *root, int depth);

private:
    // A node's next sibling is read only when the walk gets to it: after a subtree, in a parsed
    // tree it lies past all of that subtree in memory, and asking for its type on the way down
    // waited for it from memory at every level. It is loaded ahead instead.
    struct Frame {
        const VelDomNodePrivate *node;
        const VelDomNodePrivate *next; // next child to write
        int depth;                     // the node's own depth
        bool element;
        bool previousTextLike; // the child written last is text-like
        bool defaultBound;     // the output binds the default namespace to a URI in this content
        std::uint8_t keep;     // why white space in this content is content (Keep)
        std::size_t bindings;  // the output's bindings in scope before the node's tag
    };

    // Writes the start tag (or the whole empty element); true when children follow.
    // *defaultBound: whether a default namespace is bound in scope, before and after the tag.
    // *keep: the outer content's Keep before, the element's own content's after.
    bool startElement(const VelDomNodePrivate *element, int depth, bool afterTextLike, bool *defaultBound,
                      std::uint8_t *keep);
    void endElement(const VelDomNodePrivate *element, int depth, bool lastTextLike, bool innerKept, bool outerKept);
    void putQualifiedName(const VelDomNodePrivate *element);
    void putAttributes(const VelDomNodePrivate *element, const VelDomNamedNodeMapPrivate *map);

    void push(const Frame &frame)
    {
        if (m_top == m_capacity)
            grow();
        m_frames[m_top++] = frame;
    }
    void grow();

    // A parsed tree lies in memory about in document order: records, attribute maps and strings
    // of the nodes that follow sit just after the node being written. Loading the next few
    // kilobytes ahead of each node overlaps the cache misses that the walk would otherwise take
    // one after another. A node away from the stream restarts it, loading at most one step's
    // worth, so a scattered tree pays little for it.
    void streamAhead(const VelDomNodePrivate *node)
    {
        constexpr std::uintptr_t Line = 64, Distance = 8192, Step = 4096;
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(node);
        std::uintptr_t from = m_ahead;
        if (from <= at || from > at + Distance)
            from = at + Distance - Step; // restart
        const std::uintptr_t to = std::min(at + Distance, from + Step);
        for (; from < to; from += Line)
            __builtin_prefetch(reinterpret_cast<const void *>(from));
        m_ahead = from;
    }

    // Names are shared between the records that carry them, and nothing changes while the tree
    // is saved: a name met before at the same place was checked already.
    bool writableName(std::u16string_view name)
    {
        if (name.empty())
            return false;
        const std::size_t slot = (reinterpret_cast<std::uintptr_t>(name.data()) >> 4) % CheckedNames;
        if (m_checkedNames[slot].data() == name.data() && m_checkedNames[slot].size() == name.size())
            return true;
        if (!velDomIsWritableName(name))
            return false;
        m_checkedNames[slot] = name;
        return true;
    }
    static constexpr std::size_t CheckedNames = 16;
    std::u16string_view m_checkedNames[CheckedNames];

    VelDomWriter &m_writer;
    std::uintptr_t m_ahead = 0; // end of the range loaded ahead
    const int m_indent;
    const int m_maxIndentDepth;    // -1: none
    const bool m_keepMixedContent; // no white space added where it would be content
    const bool m_omitRedundant;    // no declaration the output's scope already makes

    // The prefixes the output binds in scope, innermost last, each naming the binding it hides;
    // m_boundAt finds a prefix's innermost one. Views into the tree, or into m_ownedPrefixes
    // for prefixes made up while writing.
    struct Binding {
        std::u16string_view prefix;
        std::u16string_view uri;
        std::size_t hidden; // index of the binding of the same prefix it hides, or NoBinding
    };
    static constexpr std::size_t NoBinding = std::size_t(-1);
    std::vector<Binding> m_bindings;
    std::unordered_map<std::u16string_view, std::size_t> m_boundAt;
    std::deque<std::u16string> m_ownedPrefixes;
    std::vector<std::size_t> m_ownedAt; // binding index of each owned prefix
    bool inScope(std::u16string_view prefix, std::u16string_view uri) const
    {
        const auto found = m_boundAt.find(prefix);
        return found != m_boundAt.end() && m_bindings[found->second].uri == uri;
    }
    void bindPrefix(std::u16string_view prefix, std::u16string_view uri)
    {
        const auto [at, fresh] = m_boundAt.try_emplace(prefix, m_bindings.size());
        m_bindings.push_back({prefix, uri, fresh ? NoBinding : at->second});
        if (!fresh)
            at->second = m_bindings.size() - 1;
    }
    void unbindTo(std::size_t mark)
    {
        while (m_bindings.size() > mark) {
            const Binding &b = m_bindings.back();
            if (b.hidden == NoBinding)
                m_boundAt.erase(b.prefix);
            else
                m_boundAt[b.prefix] = b.hidden;
            m_bindings.pop_back();
            if (!m_ownedAt.empty() && m_ownedAt.back() == m_bindings.size()) {
                m_ownedAt.pop_back();
                m_ownedPrefixes.pop_back();
            }
        }
    }

    // Why white space in an element's content is content: it is mixed (inherited by every
    // descendant), or under xml:space="preserve" (until a descendant says "default").
    enum Keep : std::uint8_t { KeepNothing = 0, KeepMixed = 1, KeepPreserved = 2 };
    std::uint8_t contentKeep(const VelDomNodePrivate *element, std::uint8_t outer) const;
    int indentDepth(int depth) const
    {
        return m_maxIndentDepth >= 0 && depth > m_maxIndentDepth ? m_maxIndentDepth : depth;
    }

    static constexpr std::size_t LocalFrames = 48;
    Frame m_localFrames[LocalFrames];
    std::vector<Frame> m_heapFrames;
    Frame *m_frames = m_localFrames;
    std::size_t m_top = 0;
    std::size_t m_capacity = LocalFrames;

    // Where an entry's prefix and name are stored, which decides its place in the order.
    struct OrderKey {
        const char16_t *prefix;
        const char16_t *name;
        std::size_t prefixSize;
        std::size_t nameSize;
        bool added;
        static OrderKey of(const AttributeOutput &e)
        {
            return {e.prefix.data(), e.name.data(), e.prefix.size(), e.name.size(), e.added};
        }
        bool operator==(const OrderKey &) const = default;
    };
    // The entries' order (indices), or null when they were sorted in place (many entries).
    const std::uint8_t *sortedOrder(AttributeOutput *entries, std::size_t count);
    OrderKey m_orderKeys[LocalAttributeEntries];
    std::uint8_t m_order[LocalAttributeEntries];
    std::size_t m_orderCount = std::size_t(-1); // entries m_order was made for

    AttributeOutput m_localAttributes[LocalAttributeEntries];
    std::vector<AttributeOutput> m_heapAttributes;
    AttributeSource m_localSources[LocalAttributeEntries / 2];
    std::vector<AttributeSource> m_heapSources;
    std::vector<std::u16string> m_generatedPrefixes; // prefixes made up for the current tag
};

void TreeWriter::grow()
{
    if (m_frames == m_localFrames)
        m_heapFrames.assign(m_localFrames, m_localFrames + m_top);
    m_heapFrames.resize(m_capacity * 2);
    m_frames = m_heapFrames.data();
    m_capacity = m_heapFrames.size();
}

void TreeWriter::putQualifiedName(const VelDomNodePrivate *element)
{
    if (!element->namespaceURI.isNull() && !element->prefix.view().empty()) {
        m_writer.put(element->prefix);
        m_writer.put(u':');
    }
    m_writer.put(element->name);
}

const std::uint8_t *TreeWriter::sortedOrder(AttributeOutput *entries, std::size_t count)
{
    if (count > LocalAttributeEntries) {
        std::sort(entries, entries + count, attributeOutputLess);
        return nullptr;
    }
    // Names are shared between the records that carry them: the same strings in the same
    // places sort the same way, so the order found for the previous element usually fits.
    bool same = count == m_orderCount;
    for (std::size_t i = 0; same && i < count; ++i)
        same = m_orderKeys[i] == OrderKey::of(entries[i]);
    if (same)
        return m_order;
    // Insertion sort: stable, like the library's sort on so few entries.
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t j = i;
        for (; j > 0 && attributeOutputLess(entries[i], entries[m_order[j - 1]]); --j)
            m_order[j] = m_order[j - 1];
        m_order[j] = std::uint8_t(i);
        m_orderKeys[i] = OrderKey::of(entries[i]);
    }
    m_orderCount = count;
    return m_order;
}

void TreeWriter::putAttributes(const VelDomNodePrivate *element, const VelDomNamedNodeMapPrivate *map)
{
    const std::size_t length = std::size_t(map->length());
    AttributeOutput *entries = m_localAttributes;
    AttributeSource *sources = m_localSources;
    if (2 * length > LocalAttributeEntries) {
        if (m_heapAttributes.size() < 2 * length) {
            m_heapAttributes.resize(2 * length);
            m_heapSources.resize(length);
        }
        entries = m_heapAttributes.data();
        sources = m_heapSources.data();
    }
    const std::size_t n = gatherAttributes(element, map, sources, length);
    m_generatedPrefixes.clear();
    const std::size_t count = collectAttributes(element, sources, n, entries, m_generatedPrefixes);
    if (!m_generatedPrefixes.empty())
        m_orderCount = std::size_t(-1); // made-up prefixes reuse storage: no order carries over
    const std::uint8_t *order = sortedOrder(entries, count);

    // The element's own declaration stands after its name; a declaration attribute for the same
    // prefix would repeat it, and so would a second declaration of one prefix.
    const bool ownDeclaration = !element->namespaceURI.isNull();
    const std::u16string_view ownPrefix = element->prefix.view();
    const AttributeOutput *previous = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        const AttributeOutput &entry = entries[order != nullptr ? order[i] : i];
        std::u16string_view declared;
        if (declaresPrefix(entry.prefix, entry.name, &declared)) {
            if (ownDeclaration && declared == ownPrefix)
                continue;
            if (previous != nullptr && previous->prefix == entry.prefix && previous->name == entry.name)
                continue;
            if (m_omitRedundant) {
                if (inScope(declared, entry.value))
                    continue;
                if (entry.added) {
                    // Made-up prefixes live only as long as the tag: the scope keeps a copy.
                    m_ownedPrefixes.emplace_back(declared);
                    m_ownedAt.push_back(m_bindings.size());
                    declared = m_ownedPrefixes.back();
                }
                bindPrefix(declared, entry.value);
            }
        }
        previous = &entry;
        if (!writableName(entry.name) || (!entry.prefix.empty() && !writableName(entry.prefix)))
            m_writer.fail(VelString(u"VelDomNode::save(): an attribute name is not an XML name; the save stops"));
        if (m_writer.checkEncodable(entry.prefix, u"an attribute name"))
            m_writer.checkEncodable(entry.name, u"an attribute name");
        if (entry.prefix.empty() && m_writer.tryPutPlainAttribute(entry.name, entry.value))
            continue;
        m_writer.put(u' ');
        if (!entry.prefix.empty()) {
            m_writer.put(entry.prefix);
            m_writer.put(u':');
        }
        m_writer.put(entry.name);
        m_writer.put(u"=\"");
        m_writer.putEscaped(entry.value, true, true, false);
        m_writer.put(u'"');
    }
}

bool isTextLike(VelDomNode::NodeType type)
{
    return type == VelDomNode::TEXT_NODE || type == VelDomNode::CDATA_SECTION_NODE;
}

bool followedByTextLike(const VelDomNodePrivate *node)
{
    return node->nextSibling != nullptr && node->nextSibling->isTextLike();
}

// Text other than white space, CDATA or an entity reference among the children.
bool hasMixedContent(const VelDomNodePrivate *element)
{
    for (const VelDomNodePrivate *c = element->firstChild; c != nullptr; c = c->nextSibling) {
        const VelDomNode::NodeType type = c->nodeType();
        if (type == VelDomNode::CDATA_SECTION_NODE || type == VelDomNode::ENTITY_REFERENCE_NODE)
            return true;
        if (type == VelDomNode::TEXT_NODE) {
            for (const char16_t u : c->value.view()) {
                if (u != u' ' && u != u'\t' && u != u'\n' && u != u'\r')
                    return true;
            }
        }
    }
    return false;
}

const VelString &xmlSpaceName()
{
    static const VelString name(u"xml:space");
    return name;
}

std::uint8_t TreeWriter::contentKeep(const VelDomNodePrivate *element, std::uint8_t outer) const
{
    if (!m_keepMixedContent)
        return KeepNothing;
    std::uint8_t keep = outer;
    const VelDomNamedNodeMapPrivate *attributes = static_cast<const VelDomElementPrivate *>(element)->attributes;
    if (attributes != nullptr && attributes->length() > 0) {
        if (const VelDomNodePrivate *space = attributes->namedItem(xmlSpaceName())) {
            if (space->value == "preserve")
                keep |= KeepPreserved;
            else if (space->value == "default")
                keep &= std::uint8_t(~KeepPreserved);
        }
    }
    if ((keep & KeepMixed) == 0 && hasMixedContent(element))
        keep |= KeepMixed;
    return keep;
}

bool TreeWriter::startElement(const VelDomNodePrivate *element, int depth, bool afterTextLike, bool *defaultBound,
                              std::uint8_t *keep)
{
    const bool outerKept = *keep != KeepNothing;
    if (!afterTextLike && !outerKept)
        m_writer.putIndent(indentDepth(depth), m_indent);
    // A name accepted unchecked could be markup of its own.
    if (!writableName(element->name.view()) ||
        (!element->namespaceURI.isNull() && !element->prefix.isEmpty() && !writableName(element->prefix.view())))
        m_writer.fail(VelString(u"VelDomNode::save(): the element name '%1' is not an XML name; the save stops")
                          .arg(element->name));
    if (m_writer.checkEncodable(element->prefix.view(), u"an element name"))
        m_writer.checkEncodable(element->name.view(), u"an element name");
    m_writer.put(u'<');
    putQualifiedName(element);
    if (!element->namespaceURI.isNull()) {
        // Every element in a namespace declares it, whatever its ancestors declared, unless
        // asked to leave out what the output already says.
        if (!m_omitRedundant || !inScope(element->prefix.view(), element->namespaceURI.view())) {
            if (element->prefix.view().empty()) {
                m_writer.put(u" xmlns=\"");
            } else {
                m_writer.put(u" xmlns:");
                m_writer.put(element->prefix);
                m_writer.put(u"=\"");
            }
            m_writer.putEscaped(element->namespaceURI.view(), true, false, false);
            m_writer.put(u'"');
            if (m_omitRedundant)
                bindPrefix(element->prefix.view(), element->namespaceURI.view());
        }
        if (element->prefix.view().empty())
            *defaultBound = !element->namespaceURI.isEmpty();
    }
    const VelDomNamedNodeMapPrivate *attributes = static_cast<const VelDomElementPrivate *>(element)->attributes;
    if (*defaultBound && element->namespaceURI.isNull()) {
        // An element in no namespace under a default namespace would read back in it: undeclare
        // the default, unless a declaration among the attributes says what it is here.
        const VelDomNodePrivate *declaration =
            attributes != nullptr ? attributes->namedItem(xmlnsAttributeName()) : nullptr;
        if (declaration == nullptr) {
            m_writer.put(u" xmlns=\"\"");
            if (m_omitRedundant)
                bindPrefix(std::u16string_view(), std::u16string_view());
        }
        *defaultBound = declaration != nullptr && !declaration->value.isEmpty();
    }
    if (attributes != nullptr && attributes->length() > 0)
        putAttributes(element, attributes);

    if (element->lastChild == nullptr || element->firstChild == nullptr) {
        m_writer.put(u"/>");
        if (m_indent != -1 && !outerKept && !followedByTextLike(element))
            m_writer.lineEnd();
        return false;
    }
    m_writer.put(u'>');
    *keep = contentKeep(element, *keep);
    if (m_indent != -1 && *keep == KeepNothing && !element->firstChild->isTextLike())
        m_writer.lineEnd();
    return true;
}

void TreeWriter::endElement(const VelDomNodePrivate *element, int depth, bool lastTextLike, bool innerKept,
                            bool outerKept)
{
    if (!lastTextLike && !innerKept)
        m_writer.putIndent(indentDepth(depth), m_indent);
    m_writer.put(u"</");
    putQualifiedName(element);
    m_writer.put(u'>');
    if (m_indent != -1 && !outerKept && !followedByTextLike(element))
        m_writer.lineEnd();
}

bool writesOnlyChildren(VelDomNode::NodeType type)
{
    return type == VelDomNode::BASE_NODE || type == VelDomNode::DOCUMENT_NODE ||
           type == VelDomNode::DOCUMENT_FRAGMENT_NODE || type == VelDomNode::CHARACTER_DATA_NODE;
}

// The kinds that write no subtree.
void writeLeaf(VelDomWriter &writer, const VelDomNodePrivate *node, VelDomNode::NodeType type, int depth, int indent)
{
    switch (type) {
    case VelDomNode::TEXT_NODE:
        velDomWriteText(writer, node);
        return;
    case VelDomNode::CDATA_SECTION_NODE:
        velDomWriteCDATASection(writer, node);
        return;
    case VelDomNode::COMMENT_NODE:
        velDomWriteComment(writer, node, depth, indent);
        return;
    case VelDomNode::PROCESSING_INSTRUCTION_NODE:
        velDomWriteProcessingInstruction(writer, node, indent);
        return;
    case VelDomNode::ENTITY_REFERENCE_NODE:
        velDomWriteEntityReference(writer, node);
        return;
    case VelDomNode::ATTRIBUTE_NODE:
        velDomWriteAttribute(writer, node);
        return;
    case VelDomNode::DOCUMENT_TYPE_NODE:
        velDomWriteDocumentType(writer, node, indent);
        return;
    case VelDomNode::NOTATION_NODE:
        velDomWriteNotation(writer, node);
        return;
    case VelDomNode::ENTITY_NODE:
        velDomWriteEntity(writer, node);
        return;
    default:
        // Not a kind of this library; only a stream can take its own save.
        if (VelTextStream *stream = writer.stream()) {
            writer.drain();
            node->save(*stream, depth, indent);
        }
        return;
    }
}

void TreeWriter::run(const VelDomNodePrivate *root, int depth)
{
    if (root->nodeType() == VelDomNode::ELEMENT_NODE) {
        const bool afterTextLike = root->previousSibling != nullptr && root->previousSibling->isTextLike();
        bool bound = false;
        std::uint8_t keep = KeepNothing;
        if (!startElement(root, depth, afterTextLike, &bound, &keep))
            return;
        push({root, root->firstChild, depth, true, false, bound, keep, 0});
    } else if (root->firstChild != nullptr) {
        push({root, root->firstChild, depth, false, false, false, KeepNothing, 0});
    }

    while (m_top != 0) {
        Frame &frame = m_frames[m_top - 1];
        const VelDomNodePrivate *child = frame.next;
        if (child == nullptr) {
            const Frame done = frame;
            --m_top;
            if (done.element) {
                const bool outerKept = m_top != 0 && m_frames[m_top - 1].keep != KeepNothing;
                endElement(done.node, done.depth, done.previousTextLike, done.keep != KeepNothing, outerKept);
                if (m_omitRedundant)
                    unbindTo(done.bindings);
            }
            continue;
        }
        streamAhead(child);
        const VelDomNode::NodeType type = child->nodeType();
        const bool afterTextLike = frame.previousTextLike;
        const VelDomNodePrivate *next = child->nextSibling;
        if (next != nullptr)
            __builtin_prefetch(next);
        frame.next = next;
        frame.previousTextLike = isTextLike(type);
        const bool inElement = frame.element;
        const int childDepth = inElement ? frame.depth + 1 : frame.depth;

        if (type == VelDomNode::ELEMENT_NODE) {
            bool bound = frame.defaultBound;
            std::uint8_t keep = frame.keep;
            const std::size_t mark = m_bindings.size();
            if (startElement(child, childDepth, afterTextLike, &bound, &keep))
                push({child, child->firstChild, childDepth, true, false, bound, keep, mark});
            else if (m_omitRedundant)
                unbindTo(mark);
        } else if (type == VelDomNode::TEXT_NODE) {
            // Quotation marks are plain character data inside an element only.
            m_writer.putEscaped(child->value.view(), !inElement, false, true);
        } else if (writesOnlyChildren(type)) {
            // Records that only write their children, at their own depth.
            if (child->firstChild != nullptr)
                push({child, child->firstChild, childDepth, false, false, frame.defaultBound, frame.keep,
                      m_bindings.size()});
        } else {
            // In kept content comments and instructions get no white space around them either.
            writeLeaf(m_writer, child, type, indentDepth(childDepth),
                      frame.keep != KeepNothing ? VelDomKeptContentIndent : m_indent);
        }
    }
}

} // namespace

void velDomWriteNode(VelDomWriter &writer, const VelDomNodePrivate *node, int depth, const VelDomSaveSettings &settings)
{
    const VelDomNode::NodeType type = node->nodeType();
    if (type == VelDomNode::ELEMENT_NODE || writesOnlyChildren(type))
        TreeWriter(writer, settings).run(node, depth);
    else
        writeLeaf(writer, node, type, depth, settings.indent);
}

void velDomWriteNode(VelDomWriter &writer, const VelDomNodePrivate *node, int depth, int indent)
{
    velDomWriteNode(writer, node, depth, VelDomSaveSettings{indent});
}

void VelDomElementPrivate::save(VelTextStream &stream, int depth, int indent) const
{
    VelDomWriter writer(stream);
    TreeWriter(writer, VelDomSaveSettings{indent}).run(this, depth);
}

void VelDomNodePrivate::save(VelTextStream &stream, int depth, int indent) const
{
    VelDomWriter writer(stream);
    TreeWriter(writer, VelDomSaveSettings{indent}).run(this, depth);
}
