// For tests and fuzz targets: whether a parsed Query is consistent with the
// text it came from. Counts keep their caps, the filter error lies inside the
// read text, and every slice points into the record's buffer or, for in:, on:
// and repo:, into the text.
#pragma once

#include <algorithm>
#include <string_view>

#include "search/query.h"

namespace tarnix::query {

inline bool wellFormed(const Query& q, std::string_view text) {
    const std::size_t read = std::min(text.size(), kMaxQueryText);
    if (q.word_count > kMaxWords || q.neg_word_count > kMaxWords) return false;
    if (q.filter_count > kMaxFilters || q.buf_len > kBufSize) return false;
    if (q.filter_error > read + 1 || q.joined.size() > kJoinedSize) return false;
    const char* bufEnd = q.buf.data() + q.buf_len;
    auto inBuf = [&](std::string_view s) {
        return !s.empty() && s.data() >= q.buf.data() && s.data() + s.size() <= bufEnd;
    };
    auto inText = [&](std::string_view s) {
        return !s.empty() && s.data() >= text.data() && s.data() + s.size() <= text.data() + read;
    };
    for (const Atom& a : q.nameWords()) {
        if (!inBuf(a.text) || a.pos >= read) return false;
    }
    for (const Atom& a : q.negWords()) {
        if (!inBuf(a.text) || a.pos >= read) return false;
    }
    for (const Filter& f : q.filterList()) {
        if (f.pos >= read) return false;
        switch (f.kind) {
            case FilterKind::ext:
            case FilterKind::tag:
                if (f.value_count < 1 || f.value_count > kMaxValues) return false;
                for (std::string_view v : f.valueList()) {
                    if (!inBuf(v)) return false;
                }
                break;
            case FilterKind::in:
            case FilterKind::on:
            case FilterKind::repo:
                if (!inText(f.text)) return false;
                break;
            case FilterKind::path:
            case FilterKind::sem:
            case FilterKind::name:
            case FilterKind::sort:
            case FilterKind::content:
            case FilterKind::glob:
            case FilterKind::re:
                if (!inBuf(f.text)) return false;
                break;
            case FilterKind::size:
            case FilterKind::dm:
                if (!f.min && !f.max) return false;
                break;
            default:
                break;
        }
    }
    return true;
}

}  // namespace tarnix::query
