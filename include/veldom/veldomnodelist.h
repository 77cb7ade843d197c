// VelDomNodeList: a live, read-only list of nodes.
#pragma once

#include <veldom/veldomnode.h>

#include <cstddef>
#include <iterator>
#include <ranges>

// A live, read-only list of nodes (children, or elements by name): it always shows the tree as
// it is now. A null list is empty.
class VEL_DOM_EXPORT VelDomNodeList {
public:
    // A null list.
    VelDomNodeList() noexcept = default;
    explicit VelDomNodeList(VelDomNodeListPrivate *record) noexcept; // adopts the record's reference
    // Another handle on the same list.
    VelDomNodeList(const VelDomNodeList &other) noexcept;
    // Names the other's list from now on.
    VelDomNodeList &operator=(const VelDomNodeList &other) noexcept;
    // Drops this handle's reference.
    ~VelDomNodeList();

    // True for the same list, two null lists, or two lists with the same root and tag name (the
    // namespace of a namespace list is not compared, so lists of two namespaces may be equal).
    bool operator==(const VelDomNodeList &other) const;
    // Not operator==.
    bool operator!=(const VelDomNodeList &other) const { return !(*this == other); }

    // The node at index, or a null handle outside 0..length()-1.
    VelDomNode item(int index) const;
    // As item.
    VelDomNode at(int index) const { return item(index); }
    // The number of nodes now; 0 for a null list.
    int length() const;
    // As length.
    int count() const { return length(); }
    // As length.
    int size() const { return length(); }
    // True when the list has no nodes now.
    bool isEmpty() const { return length() == 0; }
    // True when the handle names no list.
    bool isNull() const noexcept { return impl == nullptr; }

    // Forward iteration for range-for: for (VelDomNode n : list). Empty for a null handle.
    class const_iterator;
    using iterator = const_iterator;
    const_iterator begin() const;
    const_iterator end() const;

private:
    VelDomNodeListPrivate *impl = nullptr;
};

// Steps by index: ++ asks the list for the item at the next index, so a change of the tree
// during the walk shows as it would in an index loop (removing the current item skips the one
// after it; an item added beyond the current index is visited). The iterator holds a counted
// handle of the list and of the current item, so it never dangles.
// *it is the iterator's own handle: copy it (VelDomNode n : ...) to change the node.
class VelDomNodeList::const_iterator {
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
    // The item at index of list (the end when there is none).
    const_iterator(const VelDomNodeList &list, int index) : m_list(list), m_index(index), m_node(list.item(index)) {}

    // The current node: the iterator's own handle, valid until the iterator moves.
    reference operator*() const noexcept { return m_node; }
    // Member access on the current node.
    pointer operator->() const noexcept { return &m_node; }
    // Moves to the next position, read from the tree as it is now.
    const_iterator &operator++()
    {
        m_node = m_list.item(++m_index);
        return *this;
    }
    // Moves on; answers the position before.
    const_iterator operator++(int)
    {
        const_iterator before = *this;
        ++*this;
        return before;
    }
    // Equal when both name the same node (or both are at the end); a node is in a list once.
    bool operator==(const const_iterator &other) const noexcept { return m_node == other.m_node; }

private:
    VelDomNodeList m_list;
    int m_index = 0;
    VelDomNode m_node;
};

inline VelDomNodeList::const_iterator VelDomNodeList::begin() const
{
    return const_iterator(*this, 0);
}
inline VelDomNodeList::const_iterator VelDomNodeList::end() const
{
    return const_iterator();
}

// The iterators hold their own handles, so they outlive the range they came from.
template <> inline constexpr bool std::ranges::enable_borrowed_range<VelDomNodeList> = true;
