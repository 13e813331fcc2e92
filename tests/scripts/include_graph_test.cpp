// The include check (scripts/include-graph) on a small tree of its own: which spellings of a
// project include it lets through, and which it refuses with the file and line.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct CheckRun {
    int status = -1;  // the script's exit code
    std::string output;
};

// A copy of the script beside a tree "engine" of two layers, top over base, in which
// engine/top/a.cpp includes `top` and engine/base/b.cpp includes `base`.
class IncludeGraphTree {
public:
    IncludeGraphTree() {
        const char* tmp = std::getenv("TEST_TMPDIR");
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        root_ = fs::path(tmp != nullptr ? tmp : "/tmp") /
                (std::string("include_graph_") + test->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "scripts");
        fs::create_directories(root_ / "engine/top");
        fs::create_directories(root_ / "engine/base");
        fs::copy_file(INCLUDE_GRAPH_SCRIPT, root_ / "scripts/include-graph");
        Write("engine/LAYERS", "top\nbase\n");
        Write("engine/top/a.h", "// A.\n#pragma once\n");
        Write("engine/base/b.h", "// B.\n#pragma once\n");
    }
    ~IncludeGraphTree() { fs::remove_all(root_); }

    CheckRun Check(const std::string& top, const std::string& base = "engine/base/b.h") {
        Write("engine/top/a.cpp", "// A.\n#include \"" + top + "\"\n");
        Write("engine/base/b.cpp", "// B.\n#include \"" + base + "\"\n");
        const std::string command =
            "'" + (root_ / "scripts/include-graph").string() + "' --check engine 2>&1";
        CheckRun run;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) return run;
        std::array<char, 256> buffer;
        while (fgets(buffer.data(), buffer.size(), pipe) != nullptr) run.output += buffer.data();
        const int status = pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

private:
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(root_ / name) << text;
    }

    fs::path root_;
};

TEST(IncludeGraph, PlainRootPathsPass) {
    IncludeGraphTree tree;
    const CheckRun run = tree.Check("engine/base/b.h");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "");
}

TEST(IncludeGraph, AnyOtherSpellingIsRefusedWithItsLine) {
    const char* const spellings[] = {
        // doubled slashes
        "engine//base/b.h",
        "engine/base//b.h",
        // "." and ".." steps
        "engine/./base/b.h",
        "engine/base/./b.h",
        "./engine/base/b.h",
        "engine/top/../base/b.h",
        "engine/base/../base/b.h",
        "../base/b.h",
        // relative to the including file
        "b.h",
        "base/b.h",
        // oddities before or after the path, other separators
        "/engine/base/b.h",
        " engine/base/b.h",
        "engine/base/b.h ",
        "engine/base/b.h/",
        "engine/base/",
        "engine\\base\\b.h",
        "engine/base\\b.h",
    };
    IncludeGraphTree tree;
    for (const char* spelling : spellings) {
        const CheckRun run = tree.Check(spelling);
        EXPECT_EQ(run.status, 1) << spelling << "\n" << run.output;
        EXPECT_NE(run.output.find("engine/top/a.cpp:2: includes \"" + std::string(spelling) + "\""),
                  std::string::npos)
            << spelling << "\n"
            << run.output;
    }
}

// The same tree is held to its layers: the fixture above stands for a real one.
TEST(IncludeGraph, AnIncludeUpTheLayersIsRefused) {
    IncludeGraphTree tree;
    const CheckRun run = tree.Check("engine/base/b.h", "engine/top/a.h");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("engine/base/b.cpp:2: includes engine/top/a.h (base stands below "
                              "top)"),
              std::string::npos)
        << run.output;
}

}  // namespace
