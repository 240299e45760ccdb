// make-tree: writes the deterministic benchmark tree of treegen::generate to a folder.
//   make-tree --entries N [--seed S] [--standard-folders] [--list] DIR
// Files are sparse (their size is set, no blocks written); --list prints the
// relative paths instead of creating anything. --standard-folders makes the
// top level the standard folders (Documents, Downloads, Pictures, ...), the
// roots a home's index usually has.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tree_model.h"

namespace {
[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: make-tree --entries N [--seed S] [--standard-folders] [--list] DIR\n");
    std::exit(2);
}
}  // namespace

int main(int argc, char** argv) {
    std::uint64_t entries = 0, seed = 1;
    bool list = false;
    treegen::Layout layout = treegen::Layout::home;
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--entries" && i + 1 < argc) {
            entries = std::strtoull(argv[++i], nullptr, 10);
        } else if (a == "--seed" && i + 1 < argc) {
            seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (a == "--standard-folders") {
            layout = treegen::Layout::standard;
        } else if (a == "--list") {
            list = true;
        } else if (!a.empty() && a[0] != '-' && dir.empty()) {
            dir = a;
        } else {
            usage();
        }
    }
    if (entries == 0 || (dir.empty() && !list)) usage();
    if (!list && mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "make-tree: %s: %s\n", dir.c_str(), std::strerror(errno));
        return 1;
    }
    int failures = 0;
    treegen::generate(
        entries, seed,
        [&](const treegen::Entry& e) {
            if (list) {
                std::printf("%s%s\n", e.path.c_str(), e.isDir ? "/" : "");
                return;
            }
            std::string full = dir + "/" + e.path;
            if (e.isDir) {
                if (mkdir(full.c_str(), 0755) != 0 && errno != EEXIST) ++failures;
                return;
            }
            int fd = open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0) {
                ++failures;
                return;
            }
            if (!e.content.empty()) {
                if (write(fd, e.content.data(), e.content.size()) < 0) ++failures;
            } else if (ftruncate(fd, static_cast<off_t>(e.size)) != 0) {
                ++failures;
            }
            close(fd);
        },
        layout);
    if (failures) {
        std::fprintf(stderr, "make-tree: %d entries could not be created\n", failures);
        return 1;
    }
    return 0;
}
