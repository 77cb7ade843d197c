// Strings decoded into lent blocks, as a parse makes them from its checked UTF-8.
#include "core/vellentstring_p.h"

#include <velcore/velstring.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A lent block takes short ASCII strings (up to 32 bytes) without the decoder: every length
// around the word sizes it reads and past the longest it takes, all ASCII (the edges of the range
// among them) or with a character from 0x80 at each place, gives fromUtf8's string and writes
// nothing past its block.
TEST(WellFormedUtf8, LentBlocksOfEveryShortLengthMatchTheHeapString)
{
    constexpr std::size_t kTail = 16;
    for (std::size_t n = 0; n <= 40; ++n) {
        for (std::size_t at = 0; at <= n; ++at) {
            std::string utf8;
            for (std::size_t i = 0; i < n; ++i)
                utf8 += char(i == 0 ? 0x7F : i == 1 ? 0x00 : 'a' + int(i % 26));
            if (at + 2 <= n)
                utf8.replace(at, 2, "\xC3\xA9"); // at == n, or n - 1: all ASCII
            SCOPED_TRACE(testing::Message() << n << " bytes, character at " << at);
            const std::size_t bytes = VelLentString::blockBytes(utf8.size());
            auto *block = static_cast<unsigned char *>(std::malloc(bytes + kTail));
            ASSERT_NE(block, nullptr);
            std::memset(block, 0xAB, bytes + kTail);
            VelString got = VelLentString::fromWellFormedUtf8(utf8, block, 7);
            const VelString want = VelString::fromUtf8(utf8);
            EXPECT_EQ(got.size(), want.size());
            EXPECT_EQ(std::u16string(got.utf16(), std::size_t(got.size())),
                      std::u16string(want.utf16(), std::size_t(want.size())));
            EXPECT_EQ(got.utf16()[got.size()], u'\0');
            for (std::size_t i = bytes; i < bytes + kTail; ++i)
                ASSERT_EQ(block[i], 0xAB) << "wrote past its block at byte " << i;
            // Taken back as its lender would, without a release function.
            EXPECT_EQ(static_cast<void *>(VelLentString::takeSole(got)), static_cast<void *>(block));
            EXPECT_TRUE(got.isNull());
            std::free(block);
        }
    }
}

} // namespace
