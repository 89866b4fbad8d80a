// The check both RZ shared libraries pass on their dynamic symbol table:
// every export carries a version; the plain helper names (those that share
// a glibc name) sit only under the library's non-default plain node, so a
// program linked with the library still binds glibc's; every other export
// sits under the library's default node. Used from the shared-library
// tests of tests/rzutils and tests/rzembedded.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <set>
#include <sstream>
#include <string>

namespace rztest {

// The standard output of a shell command; empty when it cannot start.
inline std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) {
        out.append(buf, n);
    }
    pclose(pipe);
    return out;
}

// What a library's version script is expected to produce.
struct ExportRules {
    std::string node;       // default version node ("RZUTILS_1")
    std::string plainNode;  // node of the plain helpers ("RZUTILS_PLAIN_1")
    std::set<std::string> plainNames;
    // True for a name the library may export under its default node.
    std::function<bool(const std::string&)> interfaceName;
};

// Reads `nm -D --defined-only` of the library, checks every export against
// the rules (failures are reported as test failures) and fills *exported
// with the names under the default node. Call under
// ASSERT_NO_FATAL_FAILURE.
inline void CheckDynamicSymbols(const std::string& library, const ExportRules& rules,
                                std::set<std::string>* exported) {
    std::string table = RunCommand("nm -D --defined-only " + library);
    ASSERT_FALSE(table.empty());
    std::set<std::string> versioned;
    std::istringstream lines(table);
    std::string address, kind, symbol;
    while (lines >> address >> kind >> symbol) {
        if (kind == "A") {  // the version nodes themselves
            EXPECT_TRUE(symbol == rules.node || symbol == rules.plainNode) << symbol;
            continue;
        }
        size_t at = symbol.find('@');
        ASSERT_NE(at, std::string::npos) << "unversioned export " << symbol;
        std::string name = symbol.substr(0, at);
        std::string version = symbol.substr(at);
        if (rules.plainNames.count(name) != 0) {
            EXPECT_EQ(version, "@" + rules.plainNode) << symbol;
            versioned.insert(name);
        } else {
            EXPECT_EQ(version, "@@" + rules.node) << symbol;
            EXPECT_TRUE(rules.interfaceName(name)) << symbol;
            exported->insert(name);
        }
    }
    EXPECT_EQ(versioned, rules.plainNames);
}

}  // namespace rztest
