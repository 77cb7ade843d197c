/*
 * Checks the warning log, the translation hook and string hashing. The log tests install a handler
 * that appends what it receives to one global vector; the fixture empties that vector before a
 * test and puts the earlier handler back after it. The translator is a process-wide hook too, so
 * its test takes its own one out again before it ends. The hash tests compare strings under one
 * seed, or one string under two seeds.
 */
#include <velcore/velhash.h>
#include <velcore/vellogging.h>
#include <velcore/veltranslate.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

struct Captured {
    VelMsgType type;
    std::string category;
    VelString message;
};
std::vector<Captured> captured;

void capture(VelMsgType type, const char *category, const VelString &message)
{
    // A std::string can't be built from a null pointer, so a null category is stored as an empty
    // one.
    captured.push_back({type, category ? category : "", message});
}

class WarningLog : public testing::Test {
protected:
    void SetUp() override
    {
        captured.clear();
        // The handler that was active is kept, since TearDown has to put it back for tests outside
        // this fixture.
        previous = velInstallMessageHandler(capture);
    }
    void TearDown() override { velInstallMessageHandler(previous); }
    VelMessageHandler previous = nullptr;
};

TEST_F(WarningLog, PrintfStyleWarning)
{
    velWarning("Calling %s() on a null node does nothing.", "appendChild");
    velWarning("%d items, %s", 3, "gr\xC3\xBC\xC3\x9F");
    ASSERT_EQ(captured.size(), 2u);
    EXPECT_EQ(captured[0].type, VelWarningMsg);
    EXPECT_EQ(captured[0].category, "default");
    EXPECT_EQ(captured[0].message, "Calling appendChild() on a null node does nothing.");
    EXPECT_EQ(captured[1].message.toStdU16String(), u"3 items, gr\u00FC\u00DF");
}

TEST_F(WarningLog, LongMessageIsNotCut)
{
    std::string big(3000, 'x');
    velWarning("<%s>", big.c_str());
    ASSERT_EQ(captured.size(), 1u);
    // 3000 x's and two angle brackets make 3002 units, so a fixed formatting buffer would show
    // here.
    EXPECT_EQ(captured[0].message.size(), 3002);
    EXPECT_TRUE(captured[0].message.endsWith(VelString("x>")));
}

TEST_F(WarningLog, StreamJoinsItemsWithSpaces)
{
    {
        VelWarningStream w;
        w << "VelDomText::splitText"
          << "The node has no parent." << VelString("a b") << 42LL;
        // The stream holds its text until it is destroyed at the end of this block.
        EXPECT_TRUE(captured.empty());
    }
    // The temporary dies at the end of this statement, which sends its message.
    velWarningStream() << "one";
    ASSERT_EQ(captured.size(), 2u);
    // Single spaces join the items; the VelString is put in quotes, the literals and the number
    // are not.
    EXPECT_EQ(captured[0].message, "VelDomText::splitText The node has no parent. \"a b\" 42");
    EXPECT_EQ(captured[0].category, "default");
    EXPECT_EQ(captured[1].message, "one");
}

TEST_F(WarningLog, InstallReturnsPreviousAndRestores)
{
    // Installing null brings back the default sink and returns the fixture's handler.
    VelMessageHandler mine = velInstallMessageHandler(nullptr);
    EXPECT_EQ(mine, capture);
    // Back on the default sink: nothing is captured.
    testing::internal::CaptureStderr();
    velWarning("to stderr");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "to stderr\n");
    EXPECT_TRUE(captured.empty());
    velInstallMessageHandler(capture);
    velWarningMessage(VelString("direct"));
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(captured[0].message, "direct");
}

VelString shout(const char *context, const char *source, const char *, int)
{
    return VelString(context) + ": " + VelString(source);
}

TEST(Translate, SourceTextUnlessTranslatorInstalled)
{
    EXPECT_EQ(velTranslate("VelDomParser", "error occurred").toStdString(), "error occurred");
    EXPECT_EQ(velTranslate("ctx", "gr\xC3\xBC\xC3\x9F").toStdU16String(), u"gr\u00FC\u00DF");
    EXPECT_TRUE(velTranslate("ctx", nullptr).isNull());
    EXPECT_EQ(velInstallTranslator(shout), nullptr);
    EXPECT_EQ(velTranslate("VelDomParser", "x"), "VelDomParser: x");
    EXPECT_EQ(velInstallTranslator(nullptr), shout);
    EXPECT_EQ(velTranslate("VelDomParser", "x"), "x");
}

TEST(Hash, SeededAndStable)
{
    const std::size_t seed = VelHashSeed::globalSeed();
    EXPECT_EQ(seed, VelHashSeed::globalSeed());
    const VelString a("attribute"), b = VelString::fromUtf16(u"attribute");
    EXPECT_EQ(velHash(a, seed), velHash(b, seed));
    EXPECT_EQ(velHash(a, 1), velHash(a.view(), 1));
    EXPECT_EQ(velHash(a, 12345), velHash(a, 12345));
    EXPECT_NE(velHash(a, 1), velHash(a, 2));
    EXPECT_EQ(velHash(VelString(), 7), velHash(VelString::empty(), 7));
    EXPECT_EQ(VelStringHasher()(a), velHash(a, seed));
}

TEST(Hash, DistinguishesCloseStrings)
{
    // Every length 0..9 and every last-unit change must give distinct values.
    std::set<std::size_t> seen;
    int count = 0;
    for (int len = 0; len < 10; ++len) {
        for (char16_t last = u'a'; last <= u'z'; ++last) {
            // The string is len x's and one letter: 10 lengths times 26 letters give 260 strings
            // of 1 to 10 units.
            VelString s(len, u'x');
            s.append(last);
            seen.insert(velHash(s, 99));
            ++count;
        }
    }
    EXPECT_EQ(int(seen.size()), count);
    // Strings that differ only past the first word, and by unit order.
    EXPECT_NE(velHash(VelString("abcdefgh1"), 5), velHash(VelString("abcdefgh2"), 5));
    EXPECT_NE(velHash(VelString("ab"), 5), velHash(VelString("ba"), 5));
    // The explicit length of 2 keeps the trailing zero unit, which has to count in the hash.
    EXPECT_NE(velHash(VelString::fromUtf16(std::u16string(u"a\0", 2)), 5), velHash(VelString("a"), 5));
}

} // namespace
