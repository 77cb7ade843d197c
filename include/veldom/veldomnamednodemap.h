// VelDomNamedNodeMap: nodes looked up by name (attributes, entities, notations).
#pragma once

#include <veldom/veldomnode.h>

#include <cstddef>
#include <iterator>
#include <ranges>

class VEL_DOM_EXPORT VelDomNamedNodeMap {
public:
    VelDomNamedNodeMap() noexcept = default;
    explicit VelDomNamedNodeMap(VelDomNamedNodeMapPrivate *record) noexcept;   // adds a reference
    VelDomNamedNodeMap(const VelDomNamedNodeMap &other) noexcept;
    VelDomNamedNodeMap &operator=(const VelDomNamedNodeMap &other) noexcept;
    ~VelDomNamedNodeMap();

    bool operator==(const VelDomNamedNodeMap &other) const noexcept { return impl == other.impl; }
    bool operator!=(const VelDomNamedNodeMap &other) const noexcept { return impl != other.impl; }

    VelDomNode namedItem(const VelString &name) const;
    VelDomNode setNamedItem(const VelDomNode &node);
    VelDomNode removeNamedItem(const VelString &name);
    VelDomNode item(int index) const;
    VelDomNode namedItemNS(const VelString &nsURI, const VelString &localName) const;
    VelDomNode setNamedItemNS(const VelDomNode &node);
    VelDomNode removeNamedItemNS(const VelString &nsURI, const VelString &localName);

    int length() const;
    int count() const { return length(); }
    int size() const { return length(); }
    bool isEmpty() const { return length() == 0; }
    bool contains(const VelString &name) const;
    bool isNull() const noexcept { return impl == nullptr; }

    // Forward iteration for range-for: for (VelDomNode n : map). Empty for a null handle.
    class const_iterator;
    using iterator = const_iterator;
    const_iterator begin() const;
    const_iterator end() const;

private:
    VelDomNamedNodeMapPrivate *impl = nullptr;
};

// Steps by index: ++ asks the map for the item at the next index, so a change of the tree
// during the walk shows as it would in an index loop (removing the current item skips the one
// after it; an item added beyond the current index is visited). The iterator holds a counted
// handle of the map and of the current item, so it never dangles.
// *it is the iterator's own handle: copy it (VelDomNode n : ...) to change the node.
class VelDomNamedNodeMap::const_iterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using iterator_concept = std::forward_iterator_tag;
    using value_type = VelDomNode;
    using difference_type = std::ptrdiff_t;
    using pointer = const VelDomNode *;
    using reference = const VelDomNode &;

    // The end position.
    const_iterator() noexcept = default;
    // The item at index of map (the end when there is none).
    const_iterator(const VelDomNamedNodeMap &map, int index) : m_map(map), m_index(index), m_node(map.item(index)) {}

    reference operator*() const noexcept { return m_node; }
    pointer operator->() const noexcept { return &m_node; }
    const_iterator &operator++()
    {
        m_node = m_map.item(++m_index);
        return *this;
    }
    const_iterator operator++(int)
    {
        const_iterator before = *this;
        ++*this;
        return before;
    }
    // Equal when both name the same node (or both are at the end); a node is in a map once.
    bool operator==(const const_iterator &other) const noexcept { return m_node == other.m_node; }

private:
    VelDomNamedNodeMap m_map;
    int m_index = 0;
    VelDomNode m_node;
};

inline VelDomNamedNodeMap::const_iterator VelDomNamedNodeMap::begin() const
{
    return const_iterator(*this, 0);
}
inline VelDomNamedNodeMap::const_iterator VelDomNamedNodeMap::end() const
{
    return const_iterator();
}

// The iterators hold their own handles, so they outlive the range they came from.
template <> inline constexpr bool std::ranges::enable_borrowed_range<VelDomNamedNodeMap> = true;
