// VelDomNamedNodeMap: nodes looked up by name (attributes, entities, notations).
#pragma once

#include <veldom/veldomnode.h>

#include <cstddef>
#include <iterator>
#include <ranges>

// Nodes looked up by name: the attributes of an element, the entities or notations of a document
// type. Live; a null map is empty and refuses changes (null handles).
class VEL_DOM_EXPORT VelDomNamedNodeMap {
public:
    // A null map.
    VelDomNamedNodeMap() noexcept = default;
    explicit VelDomNamedNodeMap(VelDomNamedNodeMapPrivate *record) noexcept; // adds a reference
    // Another handle on the same map.
    VelDomNamedNodeMap(const VelDomNamedNodeMap &other) noexcept;
    // Names the other's map from now on.
    VelDomNamedNodeMap &operator=(const VelDomNamedNodeMap &other) noexcept;
    // Drops this handle's reference.
    ~VelDomNamedNodeMap();

    // True when both name the same map (or both are null).
    bool operator==(const VelDomNamedNodeMap &other) const noexcept { return impl == other.impl; }
    // Not operator==.
    bool operator!=(const VelDomNamedNodeMap &other) const noexcept { return impl != other.impl; }

    // The node stored under name, or a null handle.
    VelDomNode namedItem(const VelString &name) const;
    // Stores node under its name; answers the node it replaced, or a null handle (also when refused).
    VelDomNode setNamedItem(const VelDomNode &node);
    // Removes the node stored under name; answers it, or a null handle.
    VelDomNode removeNamedItem(const VelString &name);
    // The node at index (an order of the map's own), or a null handle outside 0..length()-1.
    VelDomNode item(int index) const;
    // The node with that namespace and local name, or a null handle.
    VelDomNode namedItemNS(const VelString &nsURI, const VelString &localName) const;
    // As setNamedItem, by namespace and local name.
    VelDomNode setNamedItemNS(const VelDomNode &node);
    // As removeNamedItem, by namespace and local name.
    VelDomNode removeNamedItemNS(const VelString &nsURI, const VelString &localName);

    // The number of nodes; 0 for a null map.
    int length() const;
    // As length.
    int count() const { return length(); }
    // As length.
    int size() const { return length(); }
    // True when the map holds no node.
    bool isEmpty() const { return length() == 0; }
    // True when a node is stored under name.
    bool contains(const VelString &name) const;
    // True when the handle names no map.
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
    // The standard iterator types: a forward iterator over handles.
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

    // The current node: the iterator's own handle, valid until the iterator moves.
    reference operator*() const noexcept { return m_node; }
    // Member access on the current node.
    pointer operator->() const noexcept { return &m_node; }
    // Moves to the next position, read from the tree as it is now.
    const_iterator &operator++()
    {
        m_node = m_map.item(++m_index);
        return *this;
    }
    // Moves on; answers the position before.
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
