// Cost of the rule-file matcher: a realistic .gitignore (a project's mix of
// Node, Python, C and C++, editor and system rules) asked about a project's
// paths, and the many-star rules that make trial-and-error matching explode.
// Counters: paths asked per second, and the transition-table bytes one rule
// keeps (the byte-class map and the state masks).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ignore/ignorefile.h"

namespace ignorefile = tarnix::ignorefile;

namespace {

constexpr const char* kGitignore = R"(# dependencies
node_modules/
/.pnp
.pnp.js
bower_components/
jspm_packages/

# builds
/build
/dist/
out/
*.o
*.obj
*.so
*.so.*
*.a
*.dylib
*.exe
*.dll
*.lib
*.pdb
*.class
*.jar
CMakeFiles/
CMakeCache.txt
cmake_install.cmake
compile_commands.json
/target/
**/bin/Debug/
**/obj/

# python
__pycache__/
*.py[cod]
*$py.class
.Python
*.egg-info/
.eggs/
.pytest_cache/
.mypy_cache/
.tox/
.coverage
.coverage.*
htmlcov/
.venv
venv/
ENV/
*.ipynb_checkpoints

# logs and temporary files
logs
*.log
npm-debug.log*
yarn-debug.log*
yarn-error.log*
*.tmp
*.swp
*.swo
*~
.#*
\#*#
*.bak
*.orig

# editors and systems
.idea/
.vscode/*
!.vscode/settings.json
!.vscode/extensions.json
*.code-workspace
.DS_Store
Thumbs.db
ehthumbs.db
Desktop.ini
$RECYCLE.BIN/
.Trash-*
.directory

# environments and secrets
.env
.env.local
.env.*.local
!.env.example
*.pem
*.key
secrets/**
!secrets/README.md

# generated
coverage/
.next/
.nuxt/
.cache/
*.min.js
*.min.css
*.map
docs/_build/
site/
**/generated/**/*.ts
src/**/*.gen.[ch]
[Tt]emp/
[Dd]ebug/
[Rr]elease/
x64/
x86/
)";

// A project's relative paths: folders of a typical tree, each with the names
// found in it, most of them not ignored.
std::vector<std::string> projectPaths() {
    const char* dirs[] = {"",
                          "src",
                          "src/core",
                          "src/ui/widgets",
                          "src/net/http/client",
                          "include/project",
                          "tests/unit",
                          "docs/guide",
                          "scripts",
                          "web/app/components/forms",
                          "node_modules/lodash",
                          "build/CMakeFiles",
                          "tools/gen/generated/api"};
    const char* names[] = {"main.cpp",       "util.h",      "README.md",     "index.ts",
                           "package.json",   "server.py",   "server.pyc",    "notes.txt",
                           "build.log",      "Makefile",    "style.min.css", "app.js",
                           ".DS_Store",      "report.tmp",  "parser.gen.c",  "image.png",
                           "CMakeLists.txt", "config.yaml", "Temp",          "data.json"};
    std::vector<std::string> out;
    for (const char* d : dirs) {
        for (const char* n : names) out.push_back(*d ? std::string(d) + "/" + n : std::string(n));
    }
    return out;
}

void countTable(benchmark::State& state, const ignorefile::RuleSet& rules) {
    std::size_t bytes = 0;
    for (const ignorefile::Rule& r : rules.rules()) bytes += r.glob.tableBytes();
    state.counters["table_bytes_per_rule"] =
        static_cast<double>(bytes) / static_cast<double>(rules.size());
}

void BM_IgnoreRealisticSet(benchmark::State& state) {
    ignorefile::RuleSet rules;
    (void)rules.parse(kGitignore);
    const std::vector<std::string> paths = projectPaths();
    for (auto _ : state) {
        std::size_t ignored = 0;
        for (std::size_t i = 0; i < paths.size(); ++i)
            ignored += rules.isIgnored(paths[i], i % 5 == 0);
        benchmark::DoNotOptimize(ignored);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * paths.size()));
    state.counters["rules"] = static_cast<double>(rules.size());
    countTable(state, rules);
}
BENCHMARK(BM_IgnoreRealisticSet);

// Parsing (and compiling) the set, as a walk does for each .gitignore it reads.
void BM_IgnoreParseRealisticSet(benchmark::State& state) {
    for (auto _ : state) {
        ignorefile::RuleSet rules;
        (void)rules.parse(kGitignore);
        benchmark::DoNotOptimize(rules.size());
    }
}
BENCHMARK(BM_IgnoreParseRealisticSet);

// Ten rules of many stars before the one that decides, on a name none of them
// matches.
void BM_IgnoreManyStarRules(benchmark::State& state) {
    std::string text;
    for (int i = 0; i < 10; ++i) text += "*a*a*a*a*a*a*a*a*b\n";
    text += "a*\n";
    ignorefile::RuleSet rules;
    (void)rules.parse(text);
    const std::string name(34, 'a');
    for (auto _ : state) benchmark::DoNotOptimize(rules.isIgnored(name, false));
    countTable(state, rules);
}
BENCHMARK(BM_IgnoreManyStarRules);

}  // namespace
