// The photo question row of the files-mode suggestions: a typed text that is
// a photo question is offered with its headline, and Return puts its
// canonical text into the field, which switches the panel to photos mode.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include <unicode/calendar.h>

#include "launcher/launcher_sources.h"
#include "photos/photo_calendar.h"
#include "photos/photo_question.h"

namespace tarnix::photos {

class PhotoSuggestion final : public launcher::PhotoQuestionSource {
  public:
    using Clock = std::function<Instant()>;
    using CalendarSource = std::function<std::unique_ptr<icu::Calendar>()>;

    // By default: the current time and the user's calendar as it is at each
    // keystroke (a changed time zone is followed).
    explicit PhotoSuggestion(Clock now = {}, CalendarSource calendar = {});

    std::optional<launcher::LauncherRow> questionRow(std::string_view trimmedQuery) const override;
    // The row of a parsed question.
    static launcher::LauncherRow row(const PhotoQuestion& question);

  private:
    Clock now_;
    CalendarSource calendar_;
};

}  // namespace tarnix::photos
