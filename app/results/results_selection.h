// What the result list has selected: the selected file hits in list order and
// their file URLs. Launcher, suggestion and notice rows contribute nothing.
#pragma once

#include <vector>

#include <QUrl>

#include "engine_client/records.h"

namespace tarnix::panel {

struct ResultsSelection {
    std::vector<engine_client::Hit> all;
    std::vector<QUrl> urls;

    static ResultsSelection of(std::vector<engine_client::Hit> hits) {
        ResultsSelection s;
        s.urls.reserve(hits.size());
        for (const auto& h : hits)
            s.urls.push_back(QUrl::fromLocalFile(QString::fromStdString(h.path)));
        s.all = std::move(hits);
        return s;
    }
    bool operator==(const ResultsSelection&) const = default;
};

}  // namespace tarnix::panel
