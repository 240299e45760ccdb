// The use counts of suggestion rows, by row id, in the user defaults under
// "tarnix.suggestionUses": read while the candidates are ranked, recorded
// when the panel performs a row. At most 400 ids; one more cuts the store
// to the 300 most used.
#pragma once

#include <QSettings>
#include <string>

#include "launcher/launcher_actions.h"
#include "launcher/launcher_sources.h"

namespace tarnix::launcher {

class SuggestionUses final : public UseCounts, public RowUses {
  public:
    static constexpr const char* kKey = "tarnix.suggestionUses";
    static constexpr int kMaxIds = 400;
    static constexpr int kKeptIds = 300;

    explicit SuggestionUses(QSettings& defaults) : defaults_(defaults) {}

    // 0 for an id never recorded, and for every id while the stored value
    // is not a map of whole numbers.
    int uses(const std::string& rowId) const override;
    std::unordered_map<std::string, int> allUses() const override;
    void record(const std::string& rowId) override;

  private:
    QSettings& defaults_;
};

}  // namespace tarnix::launcher
