// The W3C XML conformance suite against the tokenizer: every XML 1.0 and Namespaces 1.0 test
// that needs no external entity. valid and invalid documents must be accepted (the tokenizer
// does not validate), not-wf documents rejected. The catalogue is read with Expat directly so
// that a fault of the tokenizer cannot change which tests run.
#include <velcore/velxmlstreamreader.h>

#include "parse/drivers_support.h"
#include "support/conformance_suite.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using conformance::readFile;
using Case = conformance::SuiteCase;

// The cases run here: XML 1.0 and Namespaces 1.0, no external entity, fourth-edition character
// classes (ours), and a verdict to check.
bool selected(const Case &c)
{
    const bool edition = c.edition.empty() || c.edition.find('4') != std::string::npos;
    const bool kind = c.type == "valid" || c.type == "invalid" || c.type == "not-wf";
    return c.entities == "none" && !c.xml11 && edition && kind;
}

struct Selection {
    std::vector<Case> cases;
};

bool tokenizerAccepts(const std::string &bytes, bool namespaces, std::string &error)
{
    VelXmlStreamReader reader(VelByteArray(bytes.data(), std::int64_t(bytes.size())));
    reader.setNamespaceProcessing(namespaces);
    while (!reader.atEnd())
        reader.readNext();
    if (reader.hasError()) {
        error = reader.errorString().toStdString() + " at " + std::to_string(reader.lineNumber()) + ":" +
                std::to_string(reader.columnNumber());
        return false;
    }
    return true;
}

// The selected cases of the suite; fails the test, saying how to fetch it, when it is missing.
#define LOAD_SUITE(cat)                                                                                                \
    Selection cat;                                                                                                     \
    do {                                                                                                               \
        std::string why;                                                                                               \
        const std::string root = conformance::locateSuite(why);                                                        \
        if (root.empty())                                                                                              \
            FAIL() << why;                                                                                             \
        std::vector<Case> all;                                                                                         \
        ASSERT_TRUE(conformance::loadCatalogue(root, all, why)) << why;                                                \
        for (const Case &c : all)                                                                                      \
            if (selected(c))                                                                                           \
                cat.cases.push_back(c);                                                                                \
        ASSERT_FALSE(cat.cases.empty());                                                                               \
    } while (false)

TEST(Conformance, Xml10AndNamespaces10WithoutExternalEntities)
{
    LOAD_SUITE(cat);

    std::map<std::string, int> selected, passed;
    std::vector<std::string> failures;
    for (const Case &c : cat.cases) {
        const std::string group = (c.namespaces ? "ns1.0 " : "xml1.0 ") + c.type;
        ++selected[group];
        bool found = false;
        const std::string bytes = readFile(c.path, &found);
        if (!found) {
            failures.push_back(c.id + ": missing file " + c.path);
            continue;
        }
        std::string error;
        const bool accepted = tokenizerAccepts(bytes, c.namespaces, error);
        const bool expectAccept = c.type != "not-wf";
        if (accepted == expectAccept) {
            ++passed[group];
        } else {
            failures.push_back(c.id + " (" + c.type + (c.namespaces ? ", namespaces" : "") + ", " + c.path +
                               "): " + (accepted ? "accepted" : "rejected: " + error));
        }
    }
    int total = 0, totalPassed = 0;
    std::cout << "conformance: group                 selected  passed\n";
    for (const auto &[group, n] : selected) {
        std::printf("conformance: %-20s %9d %7d\n", group.c_str(), n, passed[group]);
        total += n;
        totalPassed += passed[group];
    }
    std::printf("conformance: %-20s %9d %7d\n", "total", total, totalPassed);
    for (const std::string &f : failures)
        ADD_FAILURE() << f;
    EXPECT_EQ(totalPassed, total);
}

// The tree built in Expat's callbacks (setContent from bytes or a device) and the one the native
// scanner builds against the tree pulled from a tokenizer over the same input: the same nodes,
// positions and messages for every case.
TEST(Conformance, BothDriversOfTheTreeBuilderAgree)
{
    LOAD_SUITE(cat);
    int compared = 0, accepted = 0, expectedAccepted = 0, scanned = 0;
    for (const Case &c : cat.cases) {
        bool found = false;
        const std::string bytes = readFile(c.path, &found);
        if (!found)
            continue;
        const parsetest::DriverResults r = parsetest::parseWithBothDrivers(bytes, c.namespaces);
        EXPECT_EQ(r.callbacks, r.pulled) << c.id << " " << c.path;
        for (const std::string *fromDevice :
             {&r.callbacksFromDevice, &r.callbacksFromUnsizedDevice, &r.callbacksFromMisreportedDevice})
            EXPECT_EQ(*fromDevice, r.pulledFromDevice) << c.id << " " << c.path;
        EXPECT_EQ(r.scanned, r.pulled) << c.id << " " << c.path;
        ++compared;
        scanned += r.scannerTook;
        accepted += r.callbacks.rfind("message=<null> ", 0) == 0 || r.callbacks.rfind("message='' ", 0) == 0;
        expectedAccepted += c.type != "not-wf";
    }
    std::printf("conformance: setContent accepted %d of %d cases (%d expected to be well-formed); the native "
                "scanner answered for %d\n",
                accepted, compared, expectedAccepted, scanned);
    EXPECT_EQ(compared, int(cat.cases.size()));
}

} // namespace
