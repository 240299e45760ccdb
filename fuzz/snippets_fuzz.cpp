// The snippets on arbitrary keywords, titles, expansions, queries and
// clipboard texts (the placeholders' values come from other programs): a
// search lists only stored snippets, each once; an expansion never crashes
// and never passes its cap, and without braces in the history entry (which
// may bring in placeholders of its own) it grows only by the values of the
// placeholders it was written with.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_qt_app.h"
#include "launcher/clipboard/snippet_store.h"
#include "settings/settings_store.h"

using namespace tarnix::launcher;
using tarnix::fuzz::require;
using tarnix::settings::Snippet;

namespace {

std::size_t occurrences(const std::string& text, std::string_view piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos;
         at = text.find(piece, at + piece.size()))
        ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    tarnix::settings::Settings settings;
    const int count = input.ConsumeIntegralInRange(0, 8);
    for (int i = 0; i < count; ++i) {
        Snippet s;
        s.id = tarnix::settings::Uuid::random();
        s.keyword = input.ConsumeRandomLengthString(32);
        s.expansion = input.ConsumeRandomLengthString(512);
        if (input.ConsumeBool()) s.title = input.ConsumeRandomLengthString(32);
        settings.snippets.push_back(std::move(s));
    }
    const std::string query = input.ConsumeRandomLengthString(32);
    SnippetStore::Context context;
    context.now = std::chrono::system_clock::time_point(
        std::chrono::seconds(input.ConsumeIntegralInRange<std::int64_t>(-(1LL << 32), 1LL << 32)));
    context.timeZone = input.ConsumeRandomLengthString(24);
    context.clipboard = input.ConsumeRandomLengthString(256);
    context.clipboardHistory = input.ConsumeRemainingBytesAsString();

    static const std::string folder = tarnix::fuzz::freshScratchFolder("snippets");
    tarnix::settings::UserPaths paths;
    paths.home = paths.configHome = paths.dataHome = paths.cacheHome = paths.appSupportDir = folder;
    tarnix::settings::SettingsStore store(folder + "/settings.json", paths,
                                          [](std::string_view) {});
    store.setSettings(settings);
    SnippetStore snippets(store);

    const std::vector<Snippet> found = snippets.search(query);
    require(found.size() <= settings.snippets.size());
    for (const Snippet& s : found)
        require(std::count(found.begin(), found.end(), s) == 1 &&
                std::find(settings.snippets.begin(), settings.snippets.end(), s) !=
                    settings.snippets.end());

    // Dates and times are short; the clipboard's texts are what may be long.
    const std::size_t value =
        std::max({std::size_t(64), context.clipboard.size(), context.clipboardHistory.size()});
    for (const Snippet& s : settings.snippets) {
        const std::string out = SnippetStore::expand(s, context);
        std::size_t placeholders = 0;
        for (std::string_view p :
             {"{date}", "{time}", "{isodate}", "{uuid}", "{clipboard:1}", "{clipboard}"})
            placeholders += occurrences(s.expansion, p);
        require(out.size() <= std::max(SnippetStore::kMaxExpansionBytes, s.expansion.size()));
        if (context.clipboardHistory.find_first_of("{}") == std::string::npos)
            require(out.size() <= s.expansion.size() + placeholders * value);
    }
    return 0;
}
