// The W3C XML conformance suite for the tests that run through it: where its cached copy is (it is
// fetched once during set-up, scripts/deps.sh; the tests never fetch) and the cases of its
// catalogue, read with Expat directly so that a fault of the code under test cannot change which
// cases run.
#pragma once

#include <expat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace conformance {

struct SuiteCase {
    std::string id, type, path, recommendation, version, edition, entities;
    bool namespaces = false; // a Namespaces 1.0 case
    bool xml11 = false;      // a case of XML 1.1 or Namespaces 1.1
};

inline std::string readFile(const std::string &path, bool *ok = nullptr)
{
    std::ifstream f(path, std::ios::binary);
    if (ok)
        *ok = bool(f);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The unpacked package folder, or empty with `why` saying how to get it.
inline std::string locateSuite(std::string &why)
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

namespace detail {

struct CatalogueReader {
    std::vector<std::string> bases{""};
    std::vector<SuiteCase> *cases = nullptr;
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
            SuiteCase c;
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
            c.entities = get("ENTITIES", "none");
            c.xml11 = c.recommendation == "XML1.1" || c.recommendation == "NS1.1" ||
                      c.version.find("1.1") != std::string::npos || self->bases.back().find("1.1") != std::string::npos;
            c.namespaces = c.recommendation.rfind("NS1.0", 0) == 0;
            self->cases->push_back(c);
        }
    }
    static void onEnd(void *ud, const char *name)
    {
        if (std::string(name) == "TESTCASES")
            static_cast<CatalogueReader *>(ud)->bases.pop_back();
    }
};

} // namespace detail

// Every case of the catalogue under `root`; false, with `why`, when it cannot be read.
inline bool loadCatalogue(const std::string &root, std::vector<SuiteCase> &cases, std::string &why)
{
    bool ok = false;
    const std::string catalogue = readFile(root + "/cleaned/xmlconf-flattened.xml", &ok);
    if (!ok) {
        why = "no catalogue under " + root;
        return false;
    }
    detail::CatalogueReader reader;
    reader.cases = &cases;
    reader.root = root;
    XML_Parser p = XML_ParserCreate(nullptr);
    XML_SetUserData(p, &reader);
    XML_SetElementHandler(p, detail::CatalogueReader::onStart, detail::CatalogueReader::onEnd);
    const bool parsed = XML_Parse(p, catalogue.data(), int(catalogue.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(p);
    if (!parsed)
        why = "the catalogue did not parse";
    return parsed;
}

} // namespace conformance
