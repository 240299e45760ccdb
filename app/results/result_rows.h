// The rules of the result list that need no screen: what rows a refresh
// shows, the order of the file hits, the identity a selection keeps across
// refreshes, how the selection walks, and how high each row is.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine_client/records.h"
#include "launcher/launcher_row.h"
#include "results/result_sort.h"

namespace tarnix::panel {

using engine_client::Hit;
using launcher::LauncherRow;

// One entry of the flat row list. Every kind but `header` is selectable.
struct Row {
    enum class Kind { header, suggestion, hit, notice };
    Kind kind = Kind::notice;
    int index = 0;     // into the launcher list (suggestion) or the hits (hit)
    std::string text;  // header text

    static Row header(std::string text) { return {Kind::header, 0, std::move(text)}; }
    static Row suggestion(int i) { return {Kind::suggestion, i, {}}; }
    static Row hit(int i) { return {Kind::hit, i, {}}; }
    static Row notice() { return {Kind::notice, 0, {}}; }
    bool selectable() const { return kind != Kind::header; }
    bool operator==(const Row&) const = default;
};

// The identity of a selected row that survives a rebuild: a hit's path, or a
// launcher row's id (a selected notice yields the notice's id).
struct SelectionKey {
    enum class Kind { hit, suggestion };
    Kind kind = Kind::hit;
    std::string value;
    bool operator==(const SelectionKey&) const = default;
};

// Everything the rows are built from.
struct ListContent {
    std::vector<Hit> hits;                                 // sorted
    std::optional<std::vector<LauncherRow>> launcherRows;  // present: launcher mode
    std::vector<LauncherRow> suggestions;
    std::string suggestionsHeader = "Results";
    std::optional<LauncherRow> listNotice;
    std::optional<std::string> emptyCaption;

    // The rows `suggestion` rows point into: the launcher rows in launcher
    // mode, else the suggestions.
    const std::vector<LauncherRow>& launcherList() const {
        return launcherRows ? *launcherRows : suggestions;
    }
};

inline constexpr const char* kFilesHeader = "Files";
inline constexpr int kHeaderHeight = 26;
inline constexpr int kRowHeight = 44;
inline constexpr int kLineageRowHeight = 58;

std::vector<Row> buildRows(const ListContent& content);

// Stable sort by `sort`; deleted hits (hit flag 0x10) follow all others in
// the order given.
std::vector<Hit> sortHits(std::vector<Hit> hits, ResultSort sort);

// Keys of the given rows, ascending; headers and stale indexes give none.
std::vector<SelectionKey> keysOf(std::span<const int> rowIndexes, std::span<const Row> rows,
                                 const ListContent& content);
std::optional<int> rowOfKey(const SelectionKey& key, std::span<const Row> rows,
                            const ListContent& content);

// The first selectable row, or nothing when every row is a header.
std::optional<int> firstSelectable(std::span<const Row> rows);
// The row a fresh list selects: the first selectable one, except that a
// notice the user did not ask for never takes the selection from a launcher
// or suggestion row below it.
std::optional<int> preferredRow(std::span<const Row> rows);
// Where a walk of `by` selectable rows from `start` ends; stops at the ends.
int walkSelectable(std::span<const Row> rows, int start, int by);

// A hit shows its lineage line when it is deleted or has a non-empty one.
bool showsLineage(const Hit& hit);
int rowHeight(std::span<const Row> rows, int row, const ListContent& content);

}  // namespace tarnix::panel
