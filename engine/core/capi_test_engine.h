// Tests only: a writer engine opened through the C interface, as the main
// program opens it beside a helper (persistent, bodies indexed, the helper
// present), with a blocking status and a search that returns hit paths.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tarnix.h"

namespace tarnix::enginetest {

class CapiMainEngine {
  public:
    CapiMainEngine(const std::string& app, const std::string& root) : app_(app), root_(root) {
        roots_[0] = root_.c_str();
        tarnix_config c{};
        c.app_support = app_.c_str();
        c.roots = roots_;
        c.roots_count = 1;
        c.persistent = 1;
        c.index_content = 1;
        c.helper_present = 1;
        tarnix_err err = -1;
        h_ = tarnix_engine_new(&c, nullptr, nullptr, &err);
        EXPECT_NE(h_, nullptr) << err;
    }
    ~CapiMainEngine() {
        if (h_ != nullptr) tarnix_engine_free(h_);
    }
    CapiMainEngine(const CapiMainEngine&) = delete;
    CapiMainEngine& operator=(const CapiMainEngine&) = delete;

    tarnix_status status() {
        tarnix_status s{};
        if (h_ != nullptr) tarnix_engine_status(h_, &s);
        return s;
    }
    // The paths of the hits, sorted; "<error>" when the search failed.
    std::vector<std::string> search(const std::string& query) {
        std::vector<std::string> paths;
        if (h_ == nullptr) return paths;
        const auto cb = [](void* ctx, tarnix_err err, const tarnix_hits* hits) {
            auto* out = static_cast<std::vector<std::string>*>(ctx);
            if (err != TARNIX_OK) return out->push_back("<error>");
            for (std::size_t i = 0; i < hits->count; ++i)
                out->emplace_back(hits->strings + hits->hits[i].path_offset,
                                  hits->hits[i].path_len);
        };
        EXPECT_EQ(tarnix_engine_search(h_, ++id_, query.data(), query.size(), cb, &paths),
                  TARNIX_OK);
        std::sort(paths.begin(), paths.end());
        return paths;
    }

  private:
    std::string app_, root_;
    const char* roots_[1] = {};
    tarnix_engine* h_ = nullptr;
    std::uint64_t id_ = 0;
};

}  // namespace tarnix::enginetest
