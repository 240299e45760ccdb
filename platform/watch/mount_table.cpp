#include "platform/watch/mount_table.h"

#include <algorithm>
#include <charconv>

namespace tarnix::platform::watch {
namespace {

// mountinfo writes space, tab, newline and backslash as "\ooo".
std::string unescape(std::string_view s) {
    auto oct = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && oct(s[i + 1]) && oct(s[i + 2]) && oct(s[i + 3])) {
            out.push_back(static_cast<char>(((s[i + 1] - '0') << 6) | ((s[i + 2] - '0') << 3) |
                                            (s[i + 3] - '0')));
            i += 3;
            continue;
        }
        out.push_back(s[i]);
    }
    return out;
}

// The `n`-th space-separated field of `line` (0-based), or empty.
std::string_view field(std::string_view line, int n) {
    std::size_t pos = 0;
    for (int i = 0; i < n; ++i) {
        pos = line.find(' ', pos);
        if (pos == std::string_view::npos) return {};
        ++pos;
    }
    std::size_t end = line.find(' ', pos);
    return line.substr(pos, end == std::string_view::npos ? line.size() - pos : end - pos);
}

}  // namespace

std::vector<Mount> parseMountInfo(std::string_view text) {
    std::vector<Mount> out;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        std::string_view idText = field(line, 0);
        std::string_view point = field(line, 4);
        Mount m;
        auto [end, ec] = std::from_chars(idText.data(), idText.data() + idText.size(), m.id);
        if (idText.empty() || ec != std::errc{} || end != idText.data() + idText.size() ||
            point.empty())
            continue;
        m.point = unescape(point);
        out.push_back(std::move(m));
    }
    std::sort(out.begin(), out.end(), [](const Mount& a, const Mount& b) { return a.id < b.id; });
    return out;
}

MountChanges diffMounts(const std::vector<Mount>& before, const std::vector<Mount>& now) {
    MountChanges c;
    std::size_t i = 0, j = 0;
    while (i < before.size() || j < now.size()) {
        if (j == now.size() || (i < before.size() && before[i].id < now[j].id)) {
            c.unmounted.push_back(before[i++].point);
        } else if (i == before.size() || now[j].id < before[i].id) {
            c.mounted.push_back(now[j++].point);
        } else {
            ++i;
            ++j;
        }
    }
    return c;
}

}  // namespace tarnix::platform::watch
