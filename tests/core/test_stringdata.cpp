// Inline reads of a string's block and growth of blocks that nobody shares.
#include "core/velstringdata_p.h"

#include <velcore/velbytearray.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks stringView() against the string's own view(), so size and units must agree however the
// string came about: null, empty, literal, multi-byte, long, truncated or cut out of another.
TEST(VelStringData, InlineViewMatchesTheString)
{
    VelString grown("x");
    for (int i = 0; i < 1000; ++i)
        grown.append(u'0' + char16_t(i % 10));
    VelString truncated = grown;
    truncated.truncate(7);
    VelString shared = grown;
    // Since grown starts with x0123456789, truncated reads x012345 and shared.mid(3, 5) reads
    // 23456.
    const VelString cases[] = {VelString(), VelString::empty(), VelString("a"), VelString("caf\xc3\xa9 \xf0\x9f\x98\x80"),
                               grown, truncated, shared.mid(3, 5)};
    for (const VelString &s : cases) {
        const std::u16string_view view = VelPrivate::stringView(s);
        EXPECT_EQ(std::int64_t(view.size()), s.size());
        EXPECT_TRUE(view == s.view()) << s.toStdString();
    }
    // The loop cannot tell a null view from an empty one, so the null pointer is checked apart.
    EXPECT_EQ(VelPrivate::stringView(VelString()).data(), nullptr);
}

// Growing in place must keep the text, and must never reach a block that another copy holds.
TEST(VelStringData, GrowingAndSqueezingKeepTheText)
{
    VelString s("start");
    const VelString before = s;
    // Capacities go from 16 through 4096 to 4194304 units, and each round appends one plus sign,
    // hence start+++ afterwards.
    for (const std::int64_t capacity : {std::int64_t(16), std::int64_t(1) << 12, std::int64_t(1) << 22}) {
        s.reserve(capacity);
        EXPECT_GE(s.capacity(), capacity);
        s.append(u'+');
        EXPECT_EQ(before.toStdString(), "start");
    }
    EXPECT_EQ(s.toStdString(), "start+++");
    const VelString copy = s;
    s.squeeze();
    EXPECT_EQ(s.toStdString(), "start+++");
    // The append gives alone a text that copy does not have, so the exact fit is asked of an
    // unshared string.
    VelString alone = copy;
    alone.append(u'!');
    alone.squeeze();
    EXPECT_EQ(alone.capacity(), alone.size());
    EXPECT_EQ(alone.toStdString(), "start+++!");
    EXPECT_EQ(copy.toStdString(), "start+++");

    VelByteArray bytes("ab");
    const VelByteArray bytesBefore = bytes;
    bytes.reserve(std::int64_t(1) << 22);
    bytes.append("cd", 2);
    bytes.reserve(std::int64_t(1) << 23);
    EXPECT_EQ(bytes.toStdString(), "abcd");
    EXPECT_EQ(bytesBefore.toStdString(), "ab");
}

} // namespace
