// Values of XPath expressions and the conversions between them.
#include "xpathvalue.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace velxpath {

// A node-set is true as soon as it holds a node, even one without text, and a string is true by
// its length alone, so the string "false" is true. Zero of either sign and NaN are false.
bool toBoolean(const Value &v)
{
    switch (v.type) {
    case Value::NodeSet:
        return !v.nodes.empty();
    case Value::Boolean:
        return v.boolean;
    case Value::Number:
        return v.number != 0 && !std::isnan(v.number);
    case Value::String:
        return !v.string.isEmpty();
    }
    return false;
}

double toNumber(const Value &v)
{
    switch (v.type) {
    case Value::NodeSet:
        // The front node is the first in document order, which holds only while Value::nodes stays
        // sorted. An empty set gives NaN here but an empty string in toString.
        return v.nodes.empty() ? std::numeric_limits<double>::quiet_NaN()
                               : stringToNumber(stringValue(v.nodes.front()));
    case Value::Boolean:
        return v.boolean ? 1 : 0;
    case Value::Number:
        return v.number;
    case Value::String:
        return stringToNumber(v.string);
    }
    return 0;
}

VelString toString(const Value &v)
{
    switch (v.type) {
    case Value::NodeSet:
        return v.nodes.empty() ? VelString::empty() : stringValue(v.nodes.front());
    case Value::Boolean:
        return VelString(v.boolean ? "true" : "false");
    case Value::Number:
        return numberToString(v.number);
    case Value::String:
        return v.string.isNull() ? VelString::empty() : v.string;
    }
    return VelString::empty();
}

double stringToNumber(const VelString &s)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const char16_t *p = s.utf16();
    std::int64_t n = s.size();
    std::int64_t i = 0;
    auto space = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; };
    while (i < n && space(p[i]))
        ++i;
    while (n > i && space(p[n - 1]))
        --n;
    std::string ascii;
    ascii.reserve(std::size_t(n - i));
    if (i < n && p[i] == u'-') {
        ascii.push_back('-');
        ++i;
    }
    bool digits = false;
    bool point = false;
    for (; i < n; ++i) {
        char16_t c = p[i];
        if (c >= u'0' && c <= u'9') {
            digits = true;
        } else if (c == u'.' && !point) {
            point = true;
        } else {
            // An inner space, a plus sign, an exponent or a second point ends up here, so 1e3 is
            // NaN although from_chars would read it.
            return nan;
        }
        ascii.push_back(char(c));
    }
    // An empty string, a lone minus and a lone point get this far without a digit.
    if (!digits)
        return nan;
    // from_chars does not take "5." or ".5" forms of its own accord in every library: pad them.
    std::string text;
    text.reserve(ascii.size() + 2);
    for (std::size_t k = 0; k < ascii.size(); ++k) {
        // A point at the start or right after the minus gets a zero before it: -.5 becomes -0.5,
        // and below, 5. becomes 5.0.
        if (ascii[k] == '.' && (k == 0 || ascii[k - 1] == '-'))
            text.push_back('0');
        text.push_back(ascii[k]);
    }
    if (!text.empty() && text.back() == '.')
        text.push_back('0');
    double value = nan;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars leaves value untouched when out of range, so the result is chosen from the text.
    // A 1 followed by 400 zeros gives Infinity; 0. followed by 400 zeros and a 1 has only 0 in its
    // integer part and gives 0.
    if (result.ec == std::errc::result_out_of_range) {
        // Too large when the integer part has a digit other than 0; else too small.
        const bool negative = text[0] == '-';
        const std::string whole = text.substr(negative ? 1 : 0, text.find('.') - (negative ? 1 : 0));
        if (whole.find_first_not_of('0') == std::string::npos)
            return negative ? -0.0 : 0.0;
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (result.ec != std::errc())
        return nan;
    return value;
}

VelString numberToString(double d)
{
    if (std::isnan(d))
        return VelString("NaN");
    if (std::isinf(d))
        return VelString(d > 0 ? "Infinity" : "-Infinity");
    // Negative zero compares equal to 0 as well, so its sign is not printed.
    if (d == 0)
        return VelString("0");
    // The shortest digits that read back as d, then written out without an exponent.
    char buffer[64];
    // The shortest scientific form of a double takes at most 24 characters, so the buffer suffices
    // and result.ec needs no test.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific);
    std::string sci(buffer, result.ptr);
    bool negative = sci[0] == '-';
    if (negative)
        sci.erase(0, 1);
    std::size_t e = sci.find('e');
    int exponent = std::stoi(sci.substr(e + 1));
    std::string digits;
    for (std::size_t k = 0; k < e; ++k)
        if (sci[k] != '.')
            digits.push_back(sci[k]);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    std::string out;
    if (negative)
        out.push_back('-');
    // The exponent places the point among the digits. 1500 arrives as 1.5e+03: digits 15, four
    // integer places, two zeros added. 12.5 has digits 125 and two integer places, so the point
    // goes after 12. 0.05 has exponent -2, so one zero stands between the point and the 5.
    if (exponent >= 0) {
        std::size_t intDigits = std::size_t(exponent) + 1;
        if (digits.size() <= intDigits) {
            out += digits;
            out.append(intDigits - digits.size(), '0');
        } else {
            out += digits.substr(0, intDigits);
            out.push_back('.');
            out += digits.substr(intDigits);
        }
    } else {
        out += "0.";
        out.append(std::size_t(-exponent - 1), '0');
        out += digits;
    }
    return VelString::fromLatin1(out);
}

double roundHalfUp(double d)
{
    if (std::isnan(d) || std::isinf(d))
        return d;
    // Without this case -0.3 would go through floor to -1 and then up to positive 0, losing its
    // sign.
    if (d < 0 && d >= -0.5)
        return -0.0;
    double r = std::floor(d);
    // Comparing the distance from the floor avoids adding 0.5 to d, a sum that can itself round up
    // for values just below a half. For -2.5 the floor is -3 and the distance 0.5, giving -2.
    if (d - r >= 0.5)
        r += 1;
    return r;
}

} // namespace velxpath
