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

// Decoding makes room for one unit a byte; text kept by a tree must not keep the room that
// multi-byte sequences left unused.
TEST(VelStringGrowth, DecodedTextKeepsLittleUnusedRoom)
{
    std::string utf8;
    for (int i = 0; i < 200; ++i)
        utf8 += "caf\xC3\xA9 \xE6\x97\xA5\xF0\x9D\x84\x9E "; // 9 units in 14 bytes
    const VelString s = VelString::fromUtf8(utf8);
    EXPECT_EQ(s.size(), 200 * 9);
    EXPECT_LT(s.capacity(), s.size() + 8);
    EXPECT_EQ(s.toUtf8().toStdString(), utf8);
}

// A writer fills the spare room through data() and then sets the size: the units written stay,
// also when the block has to grow.
TEST(VelStringGrowth, ResizeForOverwriteKeepsWrittenUnits)
{
    VelString s("ab");
    s.reserve(64);
    char16_t *room = s.data() + s.size();
    for (int i = 0; i < 10; ++i)
        room[i] = char16_t(u'0' + i);
    s.resizeForOverwrite(12);
    EXPECT_EQ(s.toStdString(), "ab0123456789");
    EXPECT_EQ(s.utf16()[12], u'\0');
    s.resizeForOverwrite(1 << 20); // beyond the room: the block grows and keeps what it held
    EXPECT_EQ(s.size(), 1 << 20);
    EXPECT_EQ(s.left(12).toStdString(), "ab0123456789");
    s.resizeForOverwrite(3);
    EXPECT_EQ(s.toStdString(), "ab0");
}

} // namespace
