/*
 * Flattens list content into rows and translates between row positions and the content behind
 * them. A row stores only a position in the hits or the launcher list, so rows mean something only
 * together with the ListContent they were built from. Sorting therefore comes before buildRows:
 * reordering the hits afterwards would make existing rows point at other files. Across a rebuild,
 * keysOf turns old rows into path or id keys, and rowOfKey finds those keys in the new content and
 * then in the new rows. The functions keep no state between calls.
 */
#include "results/result_rows.h"

#include <algorithm>

#include <QCollator>
#include <QLocale>
#include <QString>

namespace tarnix::panel {

using engine_client::kHitDeleted;

std::vector<Row> buildRows(const ListContent& c) {
    std::vector<Row> rows;
    // Launcher mode is decided by the optional being present, not by its size: an empty vector
    // gives an empty list, and the notice, hits and caption are left out either way.
    if (c.launcherRows) {
        rows.reserve(c.launcherRows->size());
        for (std::size_t i = 0; i < c.launcherRows->size(); ++i)
            rows.push_back(Row::suggestion(static_cast<int>(i)));
        return rows;
    }
    // At most three rows come on top of hits and suggestions: the notice, the suggestions header,
    // and either the Files header (needs hits) or the caption (needs no hits).
    rows.reserve(c.hits.size() + c.suggestions.size() + 3);
    if (c.listNotice) rows.push_back(Row::notice());
    if (!c.suggestions.empty()) {
        rows.push_back(Row::header(c.suggestionsHeader));
        for (std::size_t i = 0; i < c.suggestions.size(); ++i)
            rows.push_back(Row::suggestion(static_cast<int>(i)));
        // The Files header only separates hits from suggestions above it, so hits without
        // suggestions get no header, even below a notice.
        if (!c.hits.empty()) rows.push_back(Row::header(kFilesHeader));
    }
    for (std::size_t i = 0; i < c.hits.size(); ++i) rows.push_back(Row::hit(static_cast<int>(i)));
    // The caption is a header row, which keeps it out of selection and walking.
    if (c.hits.empty() && c.emptyCaption && !c.emptyCaption->empty())
        rows.push_back(Row::header(*c.emptyCaption));
    return rows;
}

std::vector<Hit> sortHits(std::vector<Hit> hits, ResultSort sort) {
    const auto deleted = [](const Hit& h) { return (h.hitFlags & kHitDeleted) != 0; };
    // The stable partition moves deleted hits to the back in their given order. Each sort below
    // ends at firstDeleted, so a deleted hit with score 999 still follows a live one with 100.
    auto firstDeleted =
        std::stable_partition(hits.begin(), hits.end(), [&](const Hit& h) { return !deleted(h); });

    // Names in the file manager's order: case-insensitive, numbers by value
    // ("file9" before "file10").
    // The C locale (no LANG set) has no collation rules of its own, and
    // without them Qt compares code units and ignores the numeric mode.
    QLocale locale;
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Names that differ only in case compare equal here, and the stable sorts then leave them in
    // the given order.
    const auto byName = [&collator](const Hit& a, const Hit& b) {
        return collator.compare(QString::fromStdString(a.basename),
                                QString::fromStdString(b.basename)) < 0;
    };
    switch (sort) {
        case ResultSort::relevance:
            std::stable_sort(hits.begin(), firstDeleted, [&](const Hit& a, const Hit& b) {
                // Equal scores fall back to the name: file9 and file10, both at 500, come out in
                // that order.
                if (a.score != b.score) return a.score > b.score;
                return byName(a, b);
            });
            break;
        case ResultSort::name:
            std::stable_sort(hits.begin(), firstDeleted, byName);
            break;
        // Newest first. Equal times have no name tie-break and keep the given order, as do equal
        // sizes below.
        case ResultSort::modified:
            std::stable_sort(hits.begin(), firstDeleted,
                             [](const Hit& a, const Hit& b) { return a.mtimeNs > b.mtimeNs; });
            break;
        case ResultSort::size:
            std::stable_sort(hits.begin(), firstDeleted,
                             [](const Hit& a, const Hit& b) { return a.size > b.size; });
            break;
    }
    return hits;
}

// Keys come out in the order of rowIndexes. Both the row position and the index stored in the row
// are checked, since either may be out of range for the content passed in.
std::vector<SelectionKey> keysOf(std::span<const int> rowIndexes, std::span<const Row> rows,
                                 const ListContent& c) {
    std::vector<SelectionKey> keys;
    const auto& launchers = c.launcherList();
    for (const int r : rowIndexes) {
        if (r < 0 || static_cast<std::size_t>(r) >= rows.size()) continue;
        const Row& row = rows[static_cast<std::size_t>(r)];
        switch (row.kind) {
            case Row::Kind::hit:
                if (row.index >= 0 && static_cast<std::size_t>(row.index) < c.hits.size()) {
                    keys.push_back({SelectionKey::Kind::hit,
                                    c.hits[static_cast<std::size_t>(row.index)].path});
                }
                break;
            case Row::Kind::suggestion:
                if (row.index >= 0 && static_cast<std::size_t>(row.index) < launchers.size()) {
                    keys.push_back({SelectionKey::Kind::suggestion,
                                    launchers[static_cast<std::size_t>(row.index)].id});
                }
                break;
            case Row::Kind::notice:
                if (c.listNotice)
                    keys.push_back({SelectionKey::Kind::suggestion, c.listNotice->id});
                break;
            case Row::Kind::header:
                break;
        }
    }
    return keys;
}

namespace {

// The index is ignored for a notice, as a list has at most one.
std::optional<int> firstRowOf(std::span<const Row> rows, Row::Kind kind, int index) {
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (rows[r].kind == kind && (kind == Row::Kind::notice || rows[r].index == index))
            return static_cast<int>(r);
    }
    return std::nullopt;
}

}  // namespace

// Looks the key up in two steps, first its position in the content, then the row that carries this
// position. A path or id that is gone gives nullopt, and among duplicates the first match counts.
std::optional<int> rowOfKey(const SelectionKey& key, std::span<const Row> rows,
                            const ListContent& c) {
    if (key.kind == SelectionKey::Kind::hit) {
        for (std::size_t i = 0; i < c.hits.size(); ++i) {
            if (c.hits[i].path == key.value)
                return firstRowOf(rows, Row::Kind::hit, static_cast<int>(i));
        }
        return std::nullopt;
    }
    // Checked before the launcher list, so the notice wins if a launcher row has the same id.
    if (c.listNotice && c.listNotice->id == key.value)
        return firstRowOf(rows, Row::Kind::notice, 0);
    const auto& launchers = c.launcherList();
    for (std::size_t i = 0; i < launchers.size(); ++i) {
        if (launchers[i].id == key.value)
            return firstRowOf(rows, Row::Kind::suggestion, static_cast<int>(i));
    }
    return std::nullopt;
}

std::optional<int> firstSelectable(std::span<const Row> rows) {
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (rows[r].selectable()) return static_cast<int>(r);
    }
    return std::nullopt;
}

std::optional<int> preferredRow(std::span<const Row> rows) {
    const std::optional<int> first = firstSelectable(rows);
    // The notice is built as the first row, so only then can it hide a launcher row that should be
    // preferred.
    if (!first || rows[static_cast<std::size_t>(*first)].kind != Row::Kind::notice) return first;
    // Suggestion 0 is the topmost launcher row. With notice, header, s0 the result is 2; with
    // notice and hits alone the notice keeps the selection.
    if (const auto launcher = firstRowOf(rows, Row::Kind::suggestion, 0)) return launcher;
    return first;
}

// The sign of `by` gives the direction and its size the number of selectable rows to pass. Zero
// returns start unchanged.
int walkSelectable(std::span<const Row> rows, int start, int by) {
    const int n = static_cast<int>(rows.size());
    const int step = by > 0 ? 1 : -1;
    int at = start;
    for (int moved = 0; moved != by; moved += step) {
        int next = at + step;
        while (next >= 0 && next < n && !rows[static_cast<std::size_t>(next)].selectable())
            next += step;
        // Only headers or nothing lie ahead, so `at` stays on the last selectable row reached
        // instead of moving onto a header.
        if (next < 0 || next >= n) break;
        at = next;
    }
    return at;
}

bool showsLineage(const Hit& hit) {
    return (hit.hitFlags & kHitDeleted) != 0 || (hit.lineageLine && !hit.lineageLine->empty());
}

// An out-of-range row, or a hit row whose index no longer fits the hits, gets the plain row
// height.
int rowHeight(std::span<const Row> rows, int row, const ListContent& c) {
    if (row < 0 || static_cast<std::size_t>(row) >= rows.size()) return kRowHeight;
    const Row& r = rows[static_cast<std::size_t>(row)];
    if (r.kind == Row::Kind::header) return kHeaderHeight;
    if (r.kind == Row::Kind::hit && r.index >= 0 &&
        static_cast<std::size_t>(r.index) < c.hits.size() &&
        showsLineage(c.hits[static_cast<std::size_t>(r.index)])) {
        return kLineageRowHeight;
    }
    return kRowHeight;
}

}  // namespace tarnix::panel
