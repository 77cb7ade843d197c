// The W3C XML conformance suite against the tokenizer: every XML 1.0 and Namespaces 1.0 test
// that needs no external entity. valid and invalid documents must be accepted (the tokenizer
// does not validate), not-wf documents rejected. The catalogue is read with Expat directly so
// that a fault of the tokenizer cannot change which tests run.
#include <velcore/velxmlstreamreader.h>

#include "parse/drivers_support.h"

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

struct Case {
    std::string id, type, path, recommendation, version, edition;
    bool namespaces = false;
};

std::string readFile(const std::string &path, bool *ok = nullptr)
{
    std::ifstream f(path, std::ios::binary);
    if (ok)
        *ok = bool(f);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The unpacked package folder, fetched once during set-up (scripts/deps.sh) into a cache; the
// test only looks for it, so that it needs no network.
std::string locateSuite(std::string &why)
{
    if (const char *env = std::getenv("VELDOM_CONFORMANCE_SUITE"))
        return env;
    const std::string script = std::string(VELDOM_SOURCE_DIR) + "/scripts/fetch-conformance-suite.sh";
    FILE *pipe = popen(("bash '" + script + "' --offline").c_str(), "r");
    if (!pipe) {
        why = "cannot run " + script;
        return {};
    }
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe))
        out += buf;
    const int status = pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    if (status != 0 || out.empty()) {
        why = "the XML conformance suite is not in its cache: run scripts/fetch-conformance-suite.sh "
              "(scripts/deps.sh does) once, or set VELDOM_CONFORMANCE_SUITE to an unpacked copy";
        return {};
    }
    const auto nl = out.rfind('\n');
    return (nl == std::string::npos ? out : out.substr(nl + 1)) + "/package";
}

struct CatalogueReader {
    std::vector<std::string> bases{""};
    std::vector<Case> cases;
    std::string root;

    static const char *attr(const char **atts, const char *name)
    {
        for (int i = 0; atts[i]; i += 2)
            if (std::string(atts[i]) == name)
                return atts[i + 1];
        return nullptr;
    }
    static void onStart(void *ud, const char *name, const char **atts)
    {
        auto *self = static_cast<CatalogueReader *>(ud);
        const std::string n = name;
        if (n == "TESTCASES") {
            const char *b = attr(atts, "xml:base");
            self->bases.push_back(b ? self->bases.back() + b : self->bases.back());
        } else if (n == "TEST") {
            Case c;
            auto get = [&](const char *k, const char *dflt) {
                const char *v = attr(atts, k);
                return std::string(v ? v : dflt);
            };
            c.id = get("ID", "");
            c.type = get("TYPE", "");
            c.path = self->root + "/xmlconf/" + self->bases.back() + get("URI", "");
            c.recommendation = get("RECOMMENDATION", "XML1.0");
            c.version = get("VERSION", "");
            c.edition = get("EDITION", "");
            const std::string entities = get("ENTITIES", "none");
            const bool xml11 = c.recommendation == "XML1.1" || c.recommendation == "NS1.1" ||
                               c.version.find("1.1") != std::string::npos ||
                               self->bases.back().find("1.1") != std::string::npos;
            // Our character classes are those of the fourth edition.
            const bool edition = c.edition.empty() || c.edition.find('4') != std::string::npos;
            const bool kind = c.type == "valid" || c.type == "invalid" || c.type == "not-wf";
            if (entities == "none" && !xml11 && edition && kind) {
                c.namespaces = c.recommendation.rfind("NS1.0", 0) == 0;
                self->cases.push_back(c);
            }
        }
    }
    static void onEnd(void *ud, const char *name)
    {
        auto *self = static_cast<CatalogueReader *>(ud);
        if (std::string(name) == "TESTCASES")
            self->bases.pop_back();
    }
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

// The selected cases of the suite; skips the test (fails it in CI) when the suite is missing.
#define LOAD_SUITE(cat)                                                                                                \
    CatalogueReader cat;                                                                                               \
    do {                                                                                                               \
        std::string why;                                                                                               \
        const std::string root = locateSuite(why);                                                                     \
        if (root.empty())                                                                                              \
            FAIL() << why;                                                                                             \
        bool ok = false;                                                                                               \
        const std::string catalogue = readFile(root + "/cleaned/xmlconf-flattened.xml", &ok);                          \
        ASSERT_TRUE(ok) << "no catalogue under " << root;                                                              \
        cat.root = root;                                                                                               \
        XML_Parser p = XML_ParserCreate(nullptr);                                                                      \
        XML_SetUserData(p, &cat);                                                                                      \
        XML_SetElementHandler(p, CatalogueReader::onStart, CatalogueReader::onEnd);                                    \
        const bool parsed = XML_Parse(p, catalogue.data(), int(catalogue.size()), XML_TRUE) == XML_STATUS_OK;          \
        XML_ParserFree(p);                                                                                             \
        ASSERT_TRUE(parsed) << "the catalogue did not parse";                                                          \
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
