// Parses tokens into a Program without recursion: every parenthesis, predicate and argument
// list opens a frame on an explicit stack, limited to a fixed nesting depth.
#pragma once

#include "xpathast.h"
#include "xpathlexer.h"

namespace velxpath {

// On an error answers false with message and position (character, from 1) set.
bool parse(const VelString &expression, int maxNesting, Program &program, VelString &message, int &position);

// The core library function of that name, Function::Unknown for any other.
Function functionNamed(const VelString &name);

} // namespace velxpath
