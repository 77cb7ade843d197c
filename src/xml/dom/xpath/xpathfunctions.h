// The core function library of XPath 1.0.
#pragma once

#include "xpathast.h"
#include "xpathvalue.h"

namespace velxpath {

struct CallContext {
    Node node;
    std::int64_t position;
    std::int64_t size;
};

// Computes f over the evaluated arguments (which it may consume). On a wrong argument type
// answers false with error set.
bool callFunction(Function f, const VelString &name, const CallContext &context, Value *args, int count, Value &out,
                  VelString &error);

// Document order and no duplicates for nodes of any trees (nodes of one tree in its order).
void sortDocumentOrder(std::vector<Node> &nodes);

} // namespace velxpath
