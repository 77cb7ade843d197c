// One element with up to 200,000 attributes, and attribute names chosen to collide under simple
// string hashes (a polynomial hash, a sum or exclusive or of the characters, a hash of the first
// characters only). Every attribute is parsed or set, saved in order and found again by name.
// How the work grows with the count is measured by bench/'s scaling report, not here.
#include "support/wide_elements.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace wide;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Under the sanitizers, which make every access cost many times more, a quarter of the counts.
constexpr int sanitizerScale = 4;
#else
constexpr int sanitizerScale = 1;
#endif
constexpr int wideCount = 200000 / sanitizerScale;
// Names built to collide: enough for a hash that lets them collide to take minutes.
constexpr int floodCount = 100000 / sanitizerScale;

void expectComplete(const NameFamily &family, const std::vector<Form> &forms, int count)
{
    const std::vector<std::string> names = family.make(count);
    ASSERT_EQ(int(names.size()), count) << family.name;
    for (const Shape &shape : shapes) {
        if (std::find(forms.begin(), forms.end(), shape.form) == forms.end())
            continue;
        SCOPED_TRACE(std::string(family.name) + ", " + shape.name);
        NoMeter meter;
        const Measured m = measure(shape, names, count, meter);
        EXPECT_TRUE(m.parseMessage.isEmpty()) << m.parseMessage;
        EXPECT_EQ(m.length, m.expectedLength);
        EXPECT_EQ(m.found, count);
        if (parsed(shape.form)) {
            EXPECT_TRUE(m.savedEqual);
        }
    }
}

const std::vector<Form> floodedForms = {Form::Plain, Form::OwnNamespaces, Form::ApiNamespaces};

} // namespace

TEST(WideElements, HundredsOfThousandsOfAttributes)
{
    expectComplete(families[0],
                   {Form::Plain, Form::PlainWithNamespaces, Form::OnePrefix, Form::OwnNamespaces, Form::ApiNames,
                    Form::ApiNamespaces},
                   wideCount);
}

TEST(WideElements, NamesBuiltToCollide)
{
    for (const NameFamily &family : {families[1], families[2], families[3]})
        expectComplete(family, floodedForms, floodCount);
}
