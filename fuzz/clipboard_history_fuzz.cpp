// clipboard.json on arbitrary bytes, read as the clipboard history reads its
// file: a file that decodes gives its entries, saved and read again as the
// same entries (times to the microsecond); one that does not leaves an empty
// history and its bytes set aside beside it, never lost. Searching the
// entries keeps pinned ones first and never adds one.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "fuzz_qt_app.h"
#include "launcher/clipboard/clipboard_history.h"
#include "launcher/clipboard/fake_pasteboard.h"

using namespace tarnix::launcher;
using tarnix::fuzz::require;

namespace {

bool sameEntries(const std::vector<ClipboardEntry>& a, const std::vector<ClipboardEntry>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].id != b[i].id || a[i].text != b[i].text || a[i].pinned != b[i].pinned ||
            a[i].sourceApp != b[i].sourceApp)
            return false;
        const auto apart = a[i].copiedAt - b[i].copiedAt;
        if (apart > std::chrono::microseconds(1) || apart < -std::chrono::microseconds(1))
            return false;
    }
    return true;
}

// Whether anything but the file itself lies in the folder (a set-aside copy).
bool setAside(const std::string& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename() != "clipboard.json") return true;
    return false;
}

// The history's reads and writes, done at once.
struct InlineWorker final : ClipboardWorker {
    void run(std::function<void()> job) override { job(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<std::vector<ClipboardEntry>> decoded = ClipboardHistory::decode(text);

    const std::string folder = tarnix::fuzz::freshScratchFolder("clipboard");
    tarnix::fuzz::writeScratchFile("clipboard.json", std::span(data, size), folder);
    FakePasteboard pasteboard;
    InlineWorker worker;
    ClipboardHistory::Options options;
    options.folder = folder;
    options.pasteboard = &pasteboard;
    options.worker = &worker;
    {
        ClipboardHistory history(options);
        if (!decoded) {
            require(history.entries().empty() && setAside(folder));
            return 0;
        }
        require(sameEntries(history.entries(), *decoded));
        require(!setAside(folder));
        std::filesystem::remove(folder + "/clipboard.json");
        history.persist();
        require(std::filesystem::exists(folder + "/clipboard.json"));
    }
    ClipboardHistory reread(options);
    require(sameEntries(reread.entries(), *decoded));

    // A query from the first entry's text: what it keeps, pinned first.
    const std::string query =
        decoded->empty() ? std::string() : decoded->front().text.str().substr(0, 3);
    const std::vector<ClipboardEntry> found = reread.matching(query);
    require(found.size() <= decoded->size());
    for (std::size_t i = 1; i < found.size(); ++i) require(found[i - 1].pinned || !found[i].pinned);
    return 0;
}
