// A clipboard in memory for tests: other applications copy with `copy`, the
// program's own writes carry the internal marker like the real ones. Reads
// keep to what was asked as the real one does.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "launcher/clipboard/pasteboard.h"

namespace tarnix::launcher {

class FakePasteboard final : public Pasteboard {
  public:
    std::uint64_t changeCount() const override { return count; }
    ClipboardContent read(const ClipboardWant& want) const override {
        std::lock_guard lock(mutex_);
        ++reads;
        ClipboardContent c;
        c.answered = true;
        c.types = typeList;
        if (content && want.textBytes > 0) {
            c.textCut = content->size() > want.textBytes;
            if (!c.textCut)
                c.text = content;
            else if (want.textPrefix)
                c.text = content->substr(0, want.textBytes);
        }
        for (const std::string& type : want.hintTypes)
            if (const auto it = extra.find(type); it != extra.end())
                c.hints[type] = it->second.substr(0, platform::selection::kHintBytes);
        for (const std::string& type : want.dataTypes) {
            const auto it = extra.find(type);
            if (it == extra.end()) continue;
            c.dataType = type;
            c.dataTooLarge = it->second.size() > want.dataBytes;
            if (!c.dataTooLarge) c.data = it->second;
            break;
        }
        return c;
    }
    void writeOwnText(const std::string& t) override {
        ++ownWrites;
        copy(t, {"text/plain", kInternalWriteType});
    }

    // Another application copies.
    void copy(std::optional<std::string> t, std::vector<std::string> types = {"text/plain"},
              std::map<std::string, std::string> data = {}) {
        std::lock_guard lock(mutex_);
        ++count;
        content = std::move(t);
        typeList = std::move(types);
        extra = std::move(data);
    }

    std::uint64_t count = 7;
    int ownWrites = 0;      // the texts the program pasted or inserted
    mutable int reads = 0;  // the reads of the content
    std::optional<std::string> content;
    std::vector<std::string> typeList;
    std::map<std::string, std::string> extra;

  private:
    mutable std::mutex mutex_;
};

}  // namespace tarnix::launcher
