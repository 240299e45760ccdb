// photolib-bench: the library source over a generated Shotwell library.
//
//   photolib-bench [--photos N] [--rounds N]
//
// Pinned to the core it starts on. Writes a Shotwell library of N photos
// (default 50,000, one empty file each, dated over ten years, in events of
// 100 photos of which a few are named for beaches or Tuscany, and tags of
// 250 photos) to a temporary folder, then times the library source's
// items() with the search's limit of 600 for "photos last year", for the
// album term "tuscany" and for the subject "beach" (the whole library, its
// beach events giving their titles), each --rounds times (default 50), and
// prints p50, p99 and the maximum. The goal: each at most 40 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <sched.h>
#include <unistd.h>

#include "percentile.h"
#include "photos/library_photo_source.h"
#include "platform/photolib/shotwell_fixture.h"
#include "platform/photolib/shotwell_library.h"

using tarnix::bench::percentile;
namespace photos = tarnix::photos;
namespace lib = tarnix::platform::photolib;

namespace {

using Clock = std::chrono::steady_clock;

void report(const char* what, std::vector<double>& ms) {
    std::printf("%-34s p50 %7.2f ms  p99 %7.2f ms  max %7.2f ms  (goal <= 40 ms)\n", what,
                percentile(ms, 0.5), percentile(ms, 0.99), percentile(ms, 1.0));
}

}  // namespace

int main(int argc, char** argv) {
    int count = 50'000;
    int rounds = 50;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--photos") == 0) count = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);

    char tmpl[] = "/tmp/photolib-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const std::string root = tmpl;
    std::filesystem::create_directories(root + "/pics");
    const std::int64_t start = 1'577'836'800;  // 2020-01-01 UTC
    const std::int64_t span = 10LL * 365 * 86400;
    {
        lib::ShotwellFixture f(root + "/data/photo.db");
        f.begin();
        std::vector<std::int64_t> events;
        for (int e = 0; e < count / 100; ++e)
            events.push_back(f.addEvent(e % 97 == 0   ? "Beach " + std::to_string(e)
                                        : e % 89 == 0 ? "Tuscany " + std::to_string(e)
                                                      : "Event " + std::to_string(e)));
        std::vector<std::int64_t> tagged;
        for (int i = 0; i < count; ++i) {
            const std::string path = root + "/pics/p" + std::to_string(i) + ".jpg";
            std::ofstream(path).put('x');
            lib::ShotwellFixture::Photo p =
                lib::ShotwellFixture::photo(path, start + std::int64_t(i) * (span / count));
            p.fileTime = start;
            p.eventId = events[std::size_t(i / 100)];
            tagged.push_back(f.addPhoto(p));
            if (tagged.size() == 250) {
                f.addTag("tag " + std::to_string(i), tagged);
                tagged.clear();
            }
        }
        f.commit();
        if (!f.ok()) return 1;
    }

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
    auto library =
        std::make_shared<lib::ShotwellLibrary>(root + "/data/photo.db", root + "/thumbs");
    photos::LibraryPhotoSource source(library, *calendar, {});
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(start + span));
    const auto lastYear = photos::PhotoQuestion::parse("photos last year", now, *calendar);
    const auto tuscany = photos::PhotoQuestion::parse("photos tuscany", now, *calendar);
    const auto beach = photos::PhotoQuestion::parse("photos beach", now, *calendar);
    if (!lastYear || !tuscany || !beach) return 1;

    struct Case {
        const char* name;
        const photos::PhotoQuestion& question;
    };
    for (const Case c : {Case{"items: photos last year", *lastYear},
                         Case{"items: album term \"tuscany\"", *tuscany},
                         Case{"items: subject \"beach\", albums named", *beach}}) {
        std::vector<double> ms;
        std::size_t found = 0;
        for (int r = 0; r < rounds; ++r) {
            const auto t0 = Clock::now();
            found = source.items(c.question, 600).items.size();
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        report(c.name, ms);
        std::printf("  %zu photos\n", found);
    }
    std::filesystem::remove_all(root);
    return 0;
}
