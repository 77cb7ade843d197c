// An allocation that fails part way through a parse ends it with the outcome "out of memory" and
// the tree parsed so far; no exception leaves the library. A program of its own, since it
// replaces operator new for the whole process to fail an allocation on demand.
#include "hostile/hostile_support.h"

#include <veldom/veldom.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

namespace {

// Counts down the allocations of operator new once armed; the one that reaches zero fails.
// Negative: off.
long failCountdown = -1;
bool failArmed = false;

} // namespace

void *operator new(std::size_t n)
{
    if (failArmed && failCountdown >= 0 && failCountdown-- == 0)
        throw std::bad_alloc();
    if (void *p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t n)
{
    return ::operator new(n);
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void *p) noexcept
{
    std::free(p);
} // pairs with the malloc above
#pragma GCC diagnostic pop
void operator delete[](void *p) noexcept
{
    ::operator delete(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    ::operator delete(p);
}
void operator delete[](void *p, std::size_t) noexcept
{
    ::operator delete[](p);
}

namespace {

using Outcome = VelDomDocument::ParseOutcome;
using Opt = VelDomDocument::ParseOption;
using namespace hostile;

TEST(OutOfMemory, AFailedAllocationEndsTheParseWithAnOutcome)
{
    const std::string xml = "<!DOCTYPE r [<!ENTITY e '<i>x</i>'><!ATTLIST a d CDATA 'dv'>]><r xmlns:p='urn:p'>" +
                            repeat("<a x='1' p:y='2'>text &e;<!--c--><?pi d?><![CDATA[cd]]></a>\n", 30) + "</r>";
    VelDomDocument reference;
    ASSERT_TRUE(reference.setContent(bytesOf(xml), Opt::ProcessNamespaces).message.isEmpty());
    const VelString full = reference.toString();

    // Fail each allocation of the parse in turn (from the first read on), with the tree built in
    // Expat's callbacks, and pulled from a tokenizer, whole and in short reads.
    for (const bool pulled : {false, true}) {
        for (const std::int64_t step : {std::int64_t(1) << 20, std::int64_t(7)}) {
            int failures = 0;
            for (long at = 0;; at += 3) {
                VelDomDocument doc;
                TrickleDevice device(xml, step, &failArmed);
                VelXmlStreamReader reader(&device);
                failCountdown = at;
                const Outcome o = pulled ? doc.setContent(&reader, Opt::ProcessNamespaces)
                                         : doc.setContent(&device, Opt::ProcessNamespaces);
                const bool reached = failCountdown < 0;
                failCountdown = -1;
                failArmed = false;
                if (!reached) {
                    // The countdown outlived the parse: it needed fewer allocations.
                    EXPECT_TRUE(o.message.isEmpty()) << o.message.toStdString();
                    EXPECT_EQ(doc.toString(), full);
                    break;
                }
                if (o.message.isEmpty()) {
                    // A failure some part of the parse could do without (a cache, say).
                    EXPECT_EQ(doc.toString(), full) << at;
                    continue;
                }
                ++failures;
                EXPECT_EQ(o.message.toStdString(), "out of memory") << at << " pulled " << pulled << " step " << step;
                // What was parsed is a tree that can be walked and saved.
                (void)countElements(doc);
                (void)doc.toString();
            }
            EXPECT_GT(failures, 10) << pulled << " " << step;
        }
    }
}

} // namespace
