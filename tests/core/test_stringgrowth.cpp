// Growth of string blocks that nobody shares.
#include <velcore/velbytearray.h>
#include <velcore/velstring.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Growing in place must keep the text, and must never reach a block that another copy holds.
TEST(VelStringGrowth, GrowingAndSqueezingKeepTheText)
{
    VelString s("start");
    const VelString before = s;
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
