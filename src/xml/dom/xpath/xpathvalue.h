// Values of XPath expressions and the Recommendation's conversions between them.
#pragma once

#include "xpathtree.h"

#include <velcore/velstring.h>

#include <vector>

namespace velxpath {

struct Value {
    enum Type : std::uint8_t { NodeSet, Boolean, Number, String };
    Type type = Boolean;
    bool boolean = false;
    double number = 0;
    VelString string;
    std::vector<Node> nodes; // NodeSet: document order, no duplicates

    static Value ofBool(bool b)
    {
        Value v;
        v.type = Boolean;
        v.boolean = b;
        return v;
    }
    static Value ofNumber(double d)
    {
        Value v;
        v.type = Number;
        v.number = d;
        return v;
    }
    static Value ofString(VelString s)
    {
        Value v;
        v.type = String;
        v.string = std::move(s);
        return v;
    }
};

bool toBoolean(const Value &v);
double toNumber(const Value &v);
VelString toString(const Value &v);

// number(): optional white space, an optional '-', digits with an optional '.', white space;
// anything else is NaN.
double stringToNumber(const VelString &s);
// string() of a number: NaN, Infinity, -Infinity, integers without a point, others in plain
// decimal with as few digits as tell the number apart from every other double.
VelString numberToString(double d);

// XPath's round(): the nearest integer, halves toward positive infinity, -0 kept.
double roundHalfUp(double d);

} // namespace velxpath
