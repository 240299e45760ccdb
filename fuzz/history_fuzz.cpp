// history.log comes from the disk. Whatever its bytes, loading stays within
// the buffer, keeps only well-formed records, leaves a file made of exactly
// the events it kept, and the lineage of every loaded path is valid JSON.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/log.h"
#include "usage/history.h"

namespace history = tarnix::history;
namespace tlog = tarnix::tlog;

namespace {

// A scratch folder for the whole run, removed at exit.
char g_dir[] = "/tmp/history_fuzz.XXXXXX";

const char* workDir() {
    static const bool made = [] {
        if (::mkdtemp(g_dir) == nullptr) std::abort();
        std::filesystem::create_directories(std::string(g_dir) + "/index");
        std::atexit([] { std::filesystem::remove_all(g_dir); });
        return true;
    }();
    (void)made;
    return g_dir;
}

struct Snapshot {
    std::vector<std::string> paths;
    std::uint64_t count = 0;
};

Snapshot load(const std::string& dir) {
    history::History h([] { return std::uint64_t{0}; });
    h.openLog(dir);
    if (!h.fileOpen()) std::abort();
    Snapshot s;
    {
        std::lock_guard lk(h.mutex());
        s.count = h.countLocked();
        for (std::uint64_t i = 0; i < s.count; ++i) {
            const history::Event& e = h.eventLocked(i);
            if (static_cast<std::uint8_t>(e.kind) > 2) std::abort();
            s.paths.emplace_back(e.from());
            s.paths.emplace_back(e.to());
            auto r = h.resolveLocked(e.from());
            if (!r.ok()) std::abort();
        }
    }
    for (const auto& p : s.paths) {
        auto json = h.lineageJson(p);
        if (!json.ok() || !nlohmann::json::accept(*json)) std::abort();
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string dir = workDir();
    const std::string file = dir + "/index/history.log";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    tlog::setCallback(nullptr, nullptr);
    const Snapshot loaded = load(dir);
    // The file as loading left it is the magic and exactly the events kept.
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> left{std::istreambuf_iterator<char>(in), {}};
    const std::string_view magic = history::logfile::kMagic;
    if (left.size() < magic.size() || !std::equal(magic.begin(), magic.end(), left.begin())) {
        std::abort();
    }
    std::vector<std::string> paths;
    const std::uint64_t end = history::scanRecords(left, [&](const history::LogRecord& r) {
        paths.emplace_back(r.from);
        paths.emplace_back(r.to);
    });
    if (end != left.size() || paths != loaded.paths) std::abort();
    return 0;
}
