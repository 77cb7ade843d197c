// Sorting node-sets into document order within one evaluation.
#pragma once

#include "xpathtree.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace velxpath {

// Sorts the node-sets of one evaluation. A sort on its own walks the tree up to the last node
// wanted; an evaluation that sorts again and again (a union inside a predicate, run for every
// candidate) would walk it each time, so from the second sort on the tree is numbered once, in
// one walk, and every set is sorted by number: the whole evaluation costs one walk plus
// k log k a set. The tree must not change while the sorter lives.
class DocumentOrder {
public:
    // Document order, no duplicates, nodes of any trees (those of one tree in its order).
    void sort(std::vector<Node> &nodes);

private:
    void numberTree(Node root, bool withAttributes);
    // The number of n, or false when the numbering does not hold it.
    bool find(Node n, std::uint64_t &order) const;
    bool sortByNumber(std::vector<Node> &nodes);

    std::size_t m_sorts = 0;
    Node m_root = nullptr;
    bool m_withAttributes = false;
    bool m_numbered = false;
    std::vector<std::pair<Node, std::uint64_t>> m_slots; // open addressing by node address
    std::vector<std::pair<std::uint64_t, Node>> m_keyed;
    std::vector<Node> m_scratch;
};

} // namespace velxpath
