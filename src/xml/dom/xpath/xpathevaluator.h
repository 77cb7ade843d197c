// Runs a Program over a tree with explicit stacks of frames and values: no recursion on the
// depth of the expression or of the tree.
#pragma once

#include "xpathast.h"
#include "xpathvalue.h"

#include <unordered_map>

namespace velxpath {

struct Bindings {
    std::unordered_map<std::u16string, VelString> namespaces;
    std::unordered_map<std::u16string, Value> variables;
};

// On an evaluation error answers false with error set.
bool evaluate(const Program &program, const Bindings &bindings, Node context, Value &out, VelString &error);

} // namespace velxpath
