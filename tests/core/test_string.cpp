/*
 * Checks the UTF-16 string class, its views and the byte array against tables of inputs and
 * results. Three rules run through the tests: null and empty compare equal yet stay
 * distinguishable, copies share storage until one of them changes, and positions or counts out of
 * range are clamped instead of failing. Conversions to and from UTF-8 replace malformed input with
 * U+FFFD. Number formatting runs the same table under several locales, and those tests put the
 * earlier locale back at their end.
 */
#include <velcore/velbytearray.h>
#include <velcore/velstring.h>

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstdint>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::u16string u16(const VelString &s)
{
    return s.toStdU16String();
}

TEST(VelStringNull, NullAndEmptyStayDistinct)
{
    VelString null;
    VelString empty("");
    EXPECT_TRUE(null.isNull());
    EXPECT_TRUE(null.isEmpty());
    EXPECT_FALSE(empty.isNull());
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(VelString::empty().isNull());
    EXPECT_TRUE(VelString(static_cast<const char *>(nullptr)).isNull());
    EXPECT_TRUE(VelString(static_cast<const char16_t *>(nullptr)).isNull());
    EXPECT_FALSE(VelString(u"").isNull());
    // Nullness plays no part in comparison: the two are equal, and neither sorts before the other.
    EXPECT_EQ(null, empty);
    EXPECT_TRUE(null == "");
    EXPECT_FALSE(null < empty);
    EXPECT_FALSE(empty < null);

    // Through copies, moves and assignment.
    VelString c1 = null, c2 = empty;
    EXPECT_TRUE(c1.isNull());
    EXPECT_FALSE(c2.isNull());
    // The sources c1 and c2 aren't used after this; what matters is that a move carries nullness
    // along just as a copy does.
    VelString m1 = std::move(c1), m2 = std::move(c2);
    EXPECT_TRUE(m1.isNull());
    EXPECT_FALSE(m2.isNull());
    m1 = m2;
    EXPECT_FALSE(m1.isNull());
    m1 = VelString();
    EXPECT_TRUE(m1.isNull());
}

TEST(VelStringNull, OperationsKeepNullness)
{
    const VelString null, empty = VelString::empty();
    struct Case {
        const char *what;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        VelString (*op)(const VelString &);
    };
    // Operations that change their string work on a copy, as the same two constants serve the
    // whole table. The rule tested is that null gives null and empty gives empty, whatever the
    // arguments.
    const Case cases[] = {
        {"mid", [](const VelString &s) { return s.mid(0); }},
        {"mid past end", [](const VelString &s) { return s.mid(5, 2); }},
        {"left", [](const VelString &s) { return s.left(3); }},
        {"right", [](const VelString &s) { return s.right(3); }},
        {"trimmed", [](const VelString &s) { return s.trimmed(); }},
        {"simplified", [](const VelString &s) { return s.simplified(); }},
        {"remove", [](const VelString &s) { return VelString(s).remove(0, 4); }},
        {"remove char", [](const VelString &s) { return VelString(s).remove(u'a'); }},
        {"replace text", [](const VelString &s) { return VelString(s).replace(VelString("a"), VelString("b")); }},
        {"truncate",
         [](const VelString &s) {
             VelString t = s;
             t.truncate(0);
             return t;
         }},
        {"append null", [](const VelString &s) { return VelString(s).append(VelString()); }},
        {"insert null", [](const VelString &s) { return VelString(s).insert(0, VelString()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.op(null).isNull());
        VelString r = c.op(empty);
        EXPECT_FALSE(r.isNull());
        EXPECT_TRUE(r.isEmpty());
    }
    // Appending something non-null makes a null string non-null.
    VelString a;
    // The appended string has no characters, but it isn't null, and that alone makes the result
    // non-null.
    a.append(VelString::empty());
    EXPECT_FALSE(a.isNull());
    VelString b;
    b.append(u'x');
    EXPECT_EQ(b, "x");
}

TEST(VelStringShare, CopyOnWrite)
{
    VelString a("hello");
    VelString b = a;
    EXPECT_TRUE(a.isSharedWith(b));
    b.append(u'!');
    EXPECT_FALSE(a.isSharedWith(b));
    EXPECT_EQ(a, "hello");
    EXPECT_EQ(b, "hello!");
    VelString c = a;
    // Asking for writable data has to give c its own block first, or the change would show in a as
    // well.
    c.data()[0] = u'j';
    EXPECT_EQ(a, "hello");
    EXPECT_EQ(c, "jello");
    // Appending a string to itself.
    VelString d("ab");
    // The source lies in the block that is being grown, so it must stay readable until its
    // characters are copied.
    d.append(d);
    EXPECT_EQ(d, "abab");
    // The pointer reaches into d itself: two units from position 1 of abab are ba, giving ababba.
    d.append(d.utf16() + 1, 2);
    EXPECT_EQ(d, "ababba");
    // The first unit, a, is replaced by the whole old string: ababba followed by the remaining
    // babba.
    d.replace(0, 1, d);
    EXPECT_EQ(d, "ababbababba");
}

TEST(VelStringShare, AppendGrowsGeometrically)
{
    VelString s = VelString::empty();
    // Counts changes of capacity. Growth by a factor needs few of them: at 1.5 times a step, about
    // 29 steps lead from 1 to 100000. Growth by a fixed amount would soon pass the limit of 40.
    int reallocations = 0;
    std::int64_t cap = s.capacity();
    for (int i = 0; i < 100000; ++i) {
        s.append(u'x');
        if (s.capacity() != cap) {
            ++reallocations;
            cap = s.capacity();
        }
    }
    EXPECT_EQ(s.size(), 100000);
    EXPECT_LT(reallocations, 40);

    // The same for every other form of append.
    struct Form {
        const char *what;
        void (*append)(VelString &);
    };
    const Form forms[] = {
        {"utf8", [](VelString &t) { t.append("ab\xC3\xA9"); }},
        {"latin1", [](VelString &t) { t.append(VelLatin1StringView("ab")); }},
        {"string", [](VelString &t) { t.append(VelString("ab")); }},
        {"units", [](VelString &t) { t.append(u"ab", 2); }},
        {"operator+=", [](VelString &t) { t += "ab"; }},
    };
    for (const Form &f : forms) {
        SCOPED_TRACE(f.what);
        VelString t = VelString::empty();
        int changes = 0;
        // A moved block is taken as the sign of a reallocation here, so each form of append is
        // checked by address and not by its reported capacity.
        const char16_t *block = t.utf16();
        for (int i = 0; i < 50000; ++i) {
            f.append(t);
            if (t.utf16() != block) {
                ++changes;
                block = t.utf16();
            }
        }
        // The forms add two units a time, 100000 in all, except the UTF-8 one, which adds three
        // and reaches 150000.
        EXPECT_GE(t.size(), 100000);
        EXPECT_LT(changes, 60);
    }
}

TEST(VelStringClamp, ExtremePositionsAndCounts)
{
    const VelString s("abcdef");
    const std::int64_t MIN = INT64_MIN, MAX = INT64_MAX;
    struct MidCase {
        std::int64_t pos, n;
        const char *expect;
    };
    // A negative count means up to the end. Otherwise a negative position uses up part of the
    // count: mid(-2, 4) covers -2 up to 2 and yields ab, and mid(-10, 3) ends before the string
    // starts. The rows with MIN and MAX would overflow if position and count were simply added or
    // negated.
    const MidCase mids[] = {
        {0, -1, "abcdef"}, {2, -1, "cdef"},      {2, 2, "cd"},        {-2, 4, "ab"},  {-10, 3, ""},
        {6, 1, ""},        {7, 3, ""},           {MAX, MAX, ""},      {MIN, MAX, ""}, {MIN, -1, "abcdef"},
        {3, MAX, "def"},   {MIN, MIN, "abcdef"}, {-1, MAX, "abcdef"}, {MAX, -1, ""},  {1, MIN, "bcdef"},
    };
    for (const MidCase &c : mids) {
        SCOPED_TRACE(testing::Message() << "mid(" << c.pos << ", " << c.n << ")");
        EXPECT_EQ(s.mid(c.pos, c.n), c.expect);
    }

    struct EditCase {
        std::int64_t pos, n;
        const char *removed, *replaced;
    };
    // Unlike mid, a negative count removes nothing here, so edit(2, -1) only inserts XY at 2. With
    // -2 and 3 the range ends at 1, so just the a goes. A position past the end is moved to the
    // end, which makes replace append.
    const EditCase edits[] = {
        {0, 2, "cdef", "XYcdef"},         {4, MAX, "abcd", "abcdXY"},       {MAX, MAX, "abcdef", "abcdefXY"},
        {MIN, MAX, "abcdef", "XYabcdef"}, {MIN, MIN, "abcdef", "XYabcdef"}, {-2, 3, "bcdef", "XYbcdef"},
        {2, -1, "abcdef", "abXYcdef"},    {6, 0, "abcdef", "abcdefXY"},     {-1, MAX, "", "XY"},
    };
    for (const EditCase &c : edits) {
        SCOPED_TRACE(testing::Message() << "edit(" << c.pos << ", " << c.n << ")");
        EXPECT_EQ(VelString(s).remove(c.pos, c.n), c.removed);
        EXPECT_EQ(VelString(s).replace(c.pos, c.n, VelString("XY")), c.replaced);
    }

    struct PosCase {
        std::int64_t pos;
        const char *inserted, *truncated, *left;
    };
    // A negative argument means different things: truncate treats it as 0 and empties the string,
    // while left returns the whole string.
    const PosCase positions[] = {
        {0, "-abcdef", "", ""},
        {3, "abc-def", "abc", "abc"},
        {6, "abcdef-", "abcdef", "abcdef"},
        {MAX, "abcdef-", "abcdef", "abcdef"},
        {MIN, "-abcdef", "", "abcdef"},
        {-1, "-abcdef", "", "abcdef"},
    };
    for (const PosCase &c : positions) {
        SCOPED_TRACE(testing::Message() << "pos " << c.pos);
        EXPECT_EQ(VelString(s).insert(c.pos, u'-'), c.inserted);
        VelString t = s;
        t.truncate(c.pos);
        EXPECT_EQ(t, c.truncated);
        // Truncating to nothing leaves an empty string, not a null one.
        EXPECT_FALSE(t.isNull());
        EXPECT_EQ(s.left(c.pos), c.left);
    }
    EXPECT_EQ(s.right(MAX), "abcdef");
    EXPECT_EQ(s.right(2), "ef");
    // Reading outside the string gives a zero unit, also at the position just after the last
    // character.
    EXPECT_EQ(s.at(MIN), 0);
    EXPECT_EQ(s.at(MAX), 0);
    EXPECT_EQ(s.at(6), 0);
    VelString c = s;
    // Chopping more than there is empties the copy; the shared original has to keep its text.
    c.chop(MAX);
    EXPECT_EQ(c, "");
    EXPECT_EQ(s, "abcdef");
}

TEST(VelStringEdit, RemoveReplaceOccurrences)
{
    struct Case {
        const char *in, *before, *after, *expect;
    };
    // The search goes on behind the inserted text, so xabcx becomes xabcabcx and doesn't grow
    // without end. Matches don't overlap, which turns aaaa into bb. An empty search text changes
    // nothing.
    const Case cases[] = {
        {"a.b.c", ".", "::", "a::b::c"}, {"aaaa", "aa", "b", "bb"}, {"abc", "x", "y", "abc"},
        {"abc", "", "y", "abc"},         {"abcabc", "abc", "", ""}, {"xabcx", "abc", "abcabc", "xabcabcx"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(VelString(c.in).replace(VelString(c.before), VelString(c.after)), c.expect);
    }
    EXPECT_EQ(VelString("a-b-c-").remove(u'-'), "abc");
    EXPECT_EQ(VelString("a--b--c").remove(VelString("--")), "abc");
    EXPECT_EQ(VelString("a-b").replace(u'-', u'+'), "a+b");
    VelString self("abab");
    // The replacement is the string being edited. Its old value has to be used for both matches:
    // a, abab, a, abab.
    self.replace(VelString("b"), self);
    EXPECT_EQ(self, "aababaabab");
}

TEST(VelStringSearch, IndexOfStartsEnds)
{
    // The positions below follow from this text of 18 units: hello starts at 0 and 13, and the
    // letter o stands at 4, 7 and 17.
    const VelString s("hello world, hello");
    EXPECT_EQ(s.indexOf(VelString("hello")), 0);
    EXPECT_EQ(s.indexOf(VelString("hello"), 1), 13);
    EXPECT_EQ(s.indexOf(VelString("Hello")), -1);
    EXPECT_EQ(s.indexOf(u'w'), 6);
    EXPECT_EQ(s.indexOf(u'z'), -1);
    // A start past the end finds nothing, while a negative one far out of range is treated as the
    // beginning.
    EXPECT_EQ(s.indexOf(VelString("o"), INT64_MAX), -1);
    EXPECT_EQ(s.indexOf(VelString("h"), INT64_MIN), 0);
    EXPECT_EQ(s.lastIndexOf(VelString("hello")), 13);
    EXPECT_EQ(s.lastIndexOf(u'o'), 17);
    // The start is the last position a match may have, so the o at 17 is passed over and the one
    // at 7 is found.
    EXPECT_EQ(s.lastIndexOf(u'o', 10), 7);
    EXPECT_TRUE(s.startsWith(VelString("hello")));
    EXPECT_FALSE(s.startsWith(VelString("world")));
    EXPECT_TRUE(s.endsWith(VelString(", hello")));
    EXPECT_TRUE(s.startsWith(u'h'));
    EXPECT_FALSE(VelString().startsWith(u'h'));
    // An empty text, null or not, is a prefix of any string; a single character is never a prefix
    // of a null one.
    EXPECT_TRUE(s.startsWith(VelString()));

    // Long needles take the linear-time path.
    VelString hay(5000, u'a');
    // A run of a's with a b at the end matches almost fully at each place in the hay, the worst
    // case for a plain search, which would compare about 300 units per position.
    VelString needle(300, u'a');
    needle.append(u'b');
    EXPECT_EQ(hay.indexOf(needle), -1);
    EXPECT_EQ(hay.lastIndexOf(needle), -1);
    // The hay is now 5300 a's, a b and 400 more a's. The only b is at 5300, so the one match
    // starts at 5000, and a search from 5001 has to fail.
    hay.append(needle);
    hay.append(VelString(400, u'a'));
    EXPECT_EQ(hay.indexOf(needle), 5000);
    EXPECT_EQ(hay.lastIndexOf(needle), 5000);
    EXPECT_EQ(hay.indexOf(needle, 5001), -1);
}

TEST(VelStringCompare, OrderByCodeUnits)
{
    EXPECT_LT(VelString("a"), VelString("b"));
    EXPECT_LT(VelString("a"), VelString("ab"));
    EXPECT_LT(VelString(), VelString("a"));
    // Plain code unit order, not dictionary order: Z is 0x5A and a is 0x61.
    EXPECT_LT(VelString("Z"), VelString("a"));
    EXPECT_EQ(VelString("abc").compare(VelString("abc")), 0);
    EXPECT_NE(VelString("abc"), VelString("abd"));
    EXPECT_TRUE(VelString("gr\xC3\xBC\xC3\x9F") == "gr\xC3\xBC\xC3\x9F");
    // Comparing with a C string decodes it as UTF-8, and a text that is only a prefix of it must
    // not count as equal.
    EXPECT_FALSE(VelString("gr\xC3\xBC") == "gr\xC3\xBC\xC3\x9F");
    EXPECT_FALSE(VelString("gru") == "gr\xC3\xBC");
}

TEST(VelStringUnicode, Utf8Decoding)
{
    struct Case {
        const char *what;
        std::string in;
        std::u16string expect;
    };
    // The beginning of a sequence that is well formed as far as it goes gives one U+FFFD, such as
    // E2 82 before z. A byte that can't start or continue a sequence gives one of its own, so the
    // overlong E0 80 AF gives three: 80 may not follow E0. What comes after the bad bytes is
    // decoded as usual.
    const Case cases[] = {
        {"ascii", "plain text", u"plain text"},
        {"two byte", "\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
        {"three byte", "\xE2\x82\xAC", u"\u20AC"},
        {"four byte", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"max", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"overlong three", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"above max", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"F5 lead", "a\xF5z", u"a\uFFFDz"},
        {"FF", "\xFF", u"\uFFFD"},
        {"stray continuation", "a\x80z", u"a\uFFFDz"},
        {"truncated at end", "ab\xE2\x82", u"ab\uFFFD"},
        {"truncated in middle", "\xE2\x82z", u"\uFFFDz"},
        {"truncated four", "\xF0\x9F\x98z", u"\uFFFDz"},
        {"embedded zero", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"long ascii then multi", "0123456789abcdef\xC3\xA9", u"0123456789abcdef\u00E9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(u16(VelString::fromUtf8(c.in)), c.expect);
    }
    // A view without data gives a null string, a view of zero bytes at a real address an empty
    // one.
    EXPECT_TRUE(VelString::fromUtf8(std::string_view()).isNull());
    EXPECT_FALSE(VelString::fromUtf8(std::string_view("", 0)).isNull());
}

// ASCII runs are copied in blocks: a sequence anywhere around a block's edge, in runs before
// and after it, decodes as it does alone.
TEST(VelStringUnicode, Utf8DecodingAroundBlockEdges)
{
    struct Sequence {
        const char *utf8;
        std::u16string units;
    };
    const Sequence sequences[] = {
        {"\xC3\xA9", u"\u00E9"}, {"\xE6\x97\xA5", u"\u65E5"}, {"\xF0\x9D\x84\x9E", u"\U0001D11E"},
        {"\xFF", u"\uFFFD"},     {"\xE2\x82", u"\uFFFD"},
    };
    for (const Sequence &seq : sequences) {
        // The run in front grows a byte at a time, so the sequence starts at each offset from 0 to
        // 39 and also straddles the places where one block ends and the next begins.
        for (std::size_t before = 0; before < 40; ++before) {
            for (const std::size_t after : {std::size_t(0), std::size_t(1), std::size_t(15), std::size_t(33)}) {
                SCOPED_TRACE(testing::Message() << seq.utf8 << " after " << before << " before " << after);
                // The broken sequences are followed by nothing or by z, neither of which can
                // continue them, so one replacement is expected in either case.
                std::string in(before, 'a');
                in += seq.utf8;
                in.append(after, 'z');
                std::u16string expect(before, u'a');
                expect += seq.units;
                expect.append(after, u'z');
                EXPECT_EQ(u16(VelString::fromUtf8(in)), expect);
                // Appending decodes behind a character that is already there, so the units are
                // written one place further on than in the string made above.
                VelString appended("x");
                appended.append(in.c_str());
                EXPECT_EQ(u16(appended), u"x" + expect);
            }
        }
    }
}

TEST(VelStringUnicode, Utf8Encoding)
{
    struct Case {
        const char *what;
        std::u16string in;
        std::string expect;
    };
    // A surrogate without its partner is written as U+FFFD, and a reversed pair counts as two such
    // units. The literals with a b after an escape are split because b is a hex digit and would be
    // read as part of it.
    const Case cases[] = {
        {"ascii", u"abc", "abc"},
        {"bmp", u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
        {"pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
        {"lone high",
         u"a\xD83D"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"lone low", u"\xDE00", "\xEF\xBF\xBD"},
        {"high at end", u"x\xD83D", "x\xEF\xBF\xBD"},
        {"reversed pair", u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VelString s = VelString::fromUtf16(c.in);
        EXPECT_EQ(s.toUtf8().toStdString(), c.expect);
        // The byte array, the std::string and the output stream have to give the same bytes.
        EXPECT_EQ(s.toStdString(), c.expect);
        std::ostringstream os;
        os << s;
        EXPECT_EQ(os.str(), c.expect);
    }
    EXPECT_TRUE(VelString().toUtf8().isNull());
    EXPECT_FALSE(VelString::empty().toUtf8().isNull());
    EXPECT_EQ(VelString::fromLatin1("\xE9t\xE9").toStdU16String(), u"\u00E9t\u00E9");
    // The euro sign has no place in Latin-1 and becomes a question mark.
    EXPECT_EQ(VelString::fromUtf16(u"\u00E9\u20AC").toLatin1(), "\xE9?");
}

TEST(VelStringFormat, Arg)
{
    struct Case {
        const char *pattern, *arg, *expect;
    };
    // The marker with the lowest number is replaced wherever it occurs, and the others wait for a
    // later call. Two digits are read together: in "%10 %9" the 9 is lower, so %10 stays. The
    // inserted text isn't searched again, which is why "%1%2" with the argument "%2" gives "%2%2".
    const Case cases[] = {
        {"%1", "x", "x"},       {"a %1 b %1", "x", "a x b x"}, {"%2 then %1", "x", "%2 then x"},
        {"%3 %2", "x", "%3 x"}, {"%10 %9", "x", "%10 x"},      {"no marker", "x", "no marker"},
        {"100%", "x", "100%"},  {"%1%2", "%2", "%2%2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(VelString(c.pattern).arg(VelString(c.arg)), c.expect);
    }
    // The first call uses up %1, so %2 is then the lowest marker left for the second.
    EXPECT_EQ(VelString("%1 of %2").arg(3LL).arg(VelString("four")), "3 of four");
    EXPECT_EQ(VelString("[%1]").arg(255LL, 16), "[ff]");
    EXPECT_EQ(VelString("%1").arg(0.5), "0.5");
}

TEST(VelStringFormat, Integers)
{
    struct Case {
        long long n;
        int base;
        const char *expect;
    };
    // LLONG_MIN is there because its negation doesn't fit in a long long. The last two rows use
    // bases outside 2 to 36, which fall back to 10.
    const Case cases[] = {
        {0, 10, "0"},
        {-1, 10, "-1"},
        {255, 16, "ff"},
        {-255, 16, "-ff"},
        {5, 2, "101"},
        {35, 36, "z"},
        {LLONG_MIN, 10, "-9223372036854775808"},
        {LLONG_MAX, 16, "7fffffffffffffff"},
        {12, 1, "12"},
        {12, 37, "12"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expect);
        EXPECT_EQ(VelString::number(c.n, c.base), c.expect);
        VelString s;
        EXPECT_EQ(s.setNum(c.n, c.base), c.expect);
    }
    EXPECT_EQ(VelString::number(-42), "-42");
    EXPECT_EQ(VelString::number(4294967295U), "4294967295");
    // The largest unsigned value has to stay positive; read as signed it would come out as -1.
    EXPECT_EQ(VelString::number(18446744073709551615ULL, 16), "ffffffffffffffff");
}

// Kept apart from its test so that the locale tests can run the same table; the results must not
// change with the locale.
void checkDoubles()
{
    struct Case {
        double v;
        char fmt;
        int prec;
        const char *expect;
    };
    // With 17 digits 0.1 shows the rounding of its binary value, which 8 digits hide. The g form
    // drops trailing zeros and changes to an exponent of at least two digits for very large or
    // small values. 1234.5 is stored exactly, so three decimals in e form are a tie between 1.234
    // and 1.235, which goes to the even digit.
    const Case cases[] = {
        {0.5, 'g', 17, "0.5"},
        {0.1, 'g', 17, "0.10000000000000001"},
        {0.1, 'g', 8, "0.1"},
        {1.0 / 3.0, 'g', 8, "0.33333333"},
        {123456789.0, 'g', 8, "1.2345679e+08"},
        {1e20, 'g', 6, "1e+20"},
        {1e-5, 'g', 6, "1e-05"},
        {100.0, 'g', 6, "100"},
        {-2.5, 'g', 6, "-2.5"},
        {3.14159, 'f', 2, "3.14"},
        {2.0, 'f', 0, "2"},
        {1234.5, 'e', 3, "1.234e+03"},
        {1234.5, 'E', 2, "1.23E+03"},
        {1e20, 'G', 6, "1E+20"},
        {0.0, 'g', 6, "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expect);
        EXPECT_EQ(VelString::number(c.v, c.fmt, c.prec), c.expect);
        VelString s;
        EXPECT_EQ(s.setNum(c.v, c.fmt, c.prec), c.expect);
    }
}

TEST(VelStringFormat, Doubles)
{
    checkDoubles();
}

// A number format with a decimal comma and dots between groups of three digits, so that any use of
// the global locale shows in the result.
struct CommaPoint : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

TEST(VelStringFormat, DoublesIgnoreGlobalCppLocale)
{
    // The locale takes ownership of the facet and deletes it with its last copy, so there is no
    // delete here.
    std::locale old = std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
    checkDoubles();
    // Formatted through the global locale this would read 1.234.567.
    EXPECT_EQ(VelString::number(1234567), "1234567");
    EXPECT_DOUBLE_EQ(VelString("2.5").toDouble(), 2.5);
    std::locale::global(old);
}

TEST(VelStringFormat, DoublesIgnoreProcessLocale)
{
    const char *candidates[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"};
    // Copied into a string because later setlocale calls may overwrite the text behind the
    // returned pointer.
    std::string old = std::setlocale(LC_ALL, nullptr);
    const char *got = nullptr;
    for (const char *name : candidates) {
        // A locale that isn't installed gives null and leaves the current one in place, so the
        // next name can be tried and a skip has nothing to undo.
        if ((got = std::setlocale(LC_ALL, name)))
            break;
    }
    if (!got)
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    checkDoubles();
    EXPECT_DOUBLE_EQ(VelString("2.5").toDouble(), 2.5);
    std::setlocale(LC_ALL, old.c_str());
}

TEST(VelStringFormat, Parsing)
{
    struct Case {
        const char *in;
        int base;
        bool ok;
        long long value;
    };
    // Base 0 takes the base from the prefix, and base 16 accepts the prefix too. Spaces around the
    // number are ignored, but a letter behind it makes the whole text invalid. One more than
    // LLONG_MAX fails with 0 and isn't clamped, while LLONG_MIN itself still fits.
    const Case cases[] = {
        {"42", 10, true, 42},
        {" -7 ", 10, true, -7},
        {"ff", 16, true, 255},
        {"0x1F", 16, true, 31},
        {"0x10", 0, true, 16},
        {"12a", 10, false, 0},
        {"", 10, false, 0},
        {"9223372036854775808", 10, false, 0},
        {"-9223372036854775808", 10, true, LLONG_MIN},
        {"+5", 10, true, 5},
        {"--5", 10, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        // Starts as the wrong answer, so a call that never sets the flag is noticed.
        bool ok = !c.ok;
        EXPECT_EQ(VelString(c.in).toLongLong(&ok, c.base), c.value);
        EXPECT_EQ(ok, c.ok);
    }
    bool ok = false;
    // The value fits a long long but not an int: the result is 0 with a false flag, not a cut-off
    // number.
    EXPECT_EQ(VelString("3000000000").toInt(&ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_DOUBLE_EQ(VelString("1e3").toDouble(&ok), 1000.0);
    EXPECT_TRUE(ok);
    VelString("1,5").toDouble(&ok);
    EXPECT_FALSE(ok);
}

TEST(VelStringWhitespace, TrimmedAndSimplified)
{
    struct Case {
        std::u16string in, trimmed, simplified;
    };
    // The no-break, ideographic and em spaces count as white space too. Trimming touches only the
    // ends; simplifying also turns each inner run into one space.
    const Case cases[] = {
        {u"  a b  ", u"a b", u"a b"},
        {u"\t\n\r a \r\n", u"a", u"a"},
        {u"\u00A0\u3000x\u2003", u"x", u"x"},
        {u"a \t\n b", u"a \t\n b", u"a b"},
        {u"   ", u"", u""},
        {u"x", u"x", u"x"},
    };
    for (const Case &c : cases) {
        VelString s = VelString::fromUtf16(c.in);
        EXPECT_EQ(u16(s.trimmed()), c.trimmed);
        EXPECT_EQ(u16(s.simplified()), c.simplified);
        EXPECT_FALSE(s.trimmed().isNull());
    }
    VelString same("abc");
    // With nothing to trim the result shares the original's storage instead of copying it.
    EXPECT_TRUE(same.trimmed().isSharedWith(same));
}

TEST(VelStringConstruct, FromPiecesAndRepeat)
{
    EXPECT_EQ(VelString(3, u'z'), "zzz");
    EXPECT_EQ(VelString(-3, u'z'), "");
    EXPECT_FALSE(VelString(0, u'z').isNull());
    EXPECT_EQ(VelString(u'q'), "q");
    EXPECT_EQ(VelString("ab").repeated(3), "ababab");
    EXPECT_EQ(VelString("ab").repeated(-1), "");
    EXPECT_TRUE(VelString().repeated(3).isNull());
    EXPECT_EQ(VelString("a") + VelString("b") + "c" + u'd', "abcd");
    EXPECT_EQ("x" + VelString("y"), "xy");
    // One non-null side is enough to make the sum non-null; it takes two null sides to give null.
    EXPECT_FALSE((VelString() + VelString::empty()).isNull());
    EXPECT_TRUE((VelString() + VelString()).isNull());
    VelString r("abc");
    r.resize(5);
    EXPECT_EQ(r.size(), 5);
    // Growing fills the new places with zero units.
    EXPECT_EQ(r.at(4), 0);
    r.resize(1);
    EXPECT_EQ(r, "a");
}

TEST(VelStringViews, AnyStringViewAndLatin1)
{
    // Plain char text is read as UTF-8, so C3 A9 is one letter; the Latin-1 view below takes each
    // byte as a character.
    EXPECT_EQ(VelAnyStringView("h\xC3\xA9").toString().toStdU16String(), u"h\u00E9");
    EXPECT_EQ(VelAnyStringView(VelLatin1StringView("h\xE9")).toString().toStdU16String(), u"h\u00E9");
    EXPECT_EQ(VelAnyStringView(std::u16string_view(u"abc")).toString(), "abc");
    VelString s("text");
    VelAnyStringView v(s);
    EXPECT_TRUE(v.isUtf16());
    EXPECT_EQ(v.size(), 4);
    // The temporary string lives until the end of the statement, so the view may still look at it
    // here.
    EXPECT_TRUE(VelAnyStringView(VelString()).isNull());
    EXPECT_TRUE(VelAnyStringView(VelString()).toString().isNull());
    EXPECT_FALSE(VelAnyStringView("").toString().isNull());
    EXPECT_EQ(VelLatin1StringView("abc").size(), 3);
    EXPECT_EQ(VelString("a").append(VelLatin1StringView("\xFF")).toStdU16String(), u"a\u00FF");
}

TEST(VelByteArrayTest, NullEmptyAndEditing)
{
    EXPECT_TRUE(VelByteArray().isNull());
    EXPECT_TRUE(VelByteArray(static_cast<const char *>(nullptr)).isNull());
    EXPECT_FALSE(VelByteArray("").isNull());
    EXPECT_EQ(VelByteArray(), VelByteArray(""));
    EXPECT_EQ(VelByteArray("abc", 2), "ab");
    // A negative length means up to the terminator; an explicit one, as in the next check, also
    // keeps zero bytes inside.
    EXPECT_EQ(VelByteArray("abc", -1), "abc");
    EXPECT_EQ(VelByteArray(std::string("a\0b", 3).c_str(), 3).size(), 3);

    VelByteArray a("hello");
    VelByteArray b = a;
    b.append('!');
    EXPECT_EQ(a, "hello");
    EXPECT_EQ(b, "hello!");
    EXPECT_EQ(a + VelByteArray(" you"), "hello you");

    struct Case {
        std::int64_t pos, n;
        const char *expect;
    };
    // The clamping matches the string class: -2 with 3 ends at 1 and replaces only the h, a
    // negative count just inserts, and a position past the end appends. In the last row position
    // plus count would overflow if it were added unchecked.
    const Case cases[] = {
        {0, 1, "Xello"},
        {4, 10, "hellX"},
        {5, 0, "helloX"},
        {INT64_MAX, 3, "helloX"},
        {INT64_MIN, INT64_MAX, "Xhello"},
        {-2, 3, "Xello"},
        {1, -5, "hXello"},
        {2, INT64_MAX, "heX"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.pos << ", " << c.n);
        EXPECT_EQ(VelByteArray(a).replace(c.pos, c.n, VelByteArray("X")), c.expect);
    }
    // The replacement contains the text searched for, so searching it again would never come to an
    // end.
    EXPECT_EQ(VelByteArray("a&b&c").replace(VelByteArray("&"), VelByteArray("&amp;")), "a&amp;b&amp;c");
    EXPECT_EQ(VelByteArray("abcdef").mid(2, 2), "cd");
    // The range ends at INT64_MIN + INT64_MAX = -1, before the first byte, so nothing is left.
    EXPECT_EQ(VelByteArray("abcdef").mid(INT64_MIN, INT64_MAX), "");
    EXPECT_EQ(VelByteArray("abcdef").left(3), "abc");
    EXPECT_EQ(VelByteArray("abcdef").remove(1, INT64_MAX), "a");
    EXPECT_EQ(VelByteArray("abcdef").indexOf('d'), 3);
    EXPECT_EQ(VelByteArray("abcdef").indexOf(VelByteArray("ef")), 4);
    EXPECT_TRUE(VelByteArray("abcdef").startsWith(VelByteArray("ab")));
    EXPECT_TRUE(VelByteArray("abcdef").endsWith(VelByteArray("ef")));
    VelByteArray self("ab");
    // Source and target are the same array, so its bytes must still be readable while it grows.
    self.append(self);
    EXPECT_EQ(self, "abab");
    std::ostringstream os;
    os << VelByteArray("bytes");
    EXPECT_EQ(os.str(), "bytes");
}

} // namespace
