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
#include "platform/photolib/photo_library.h"

namespace tarnix::photos {

class PhotoSuggestion final : public launcher::PhotoQuestionSource {
  public:
    using Clock = std::function<Instant()>;
    using CalendarSource = std::function<std::unique_ptr<icu::Calendar>()>;

    // By default: the current time and the user's calendar as it is at each
    // keystroke (a changed time zone is followed). The desktop's photo
    // library, when given, is named in the row while it is there.
    explicit PhotoSuggestion(
        Clock now = {}, CalendarSource calendar = {},
        std::shared_ptr<const platform::photolib::PhotoLibrary> library = nullptr);

    std::optional<launcher::LauncherRow> questionRow(std::string_view trimmedQuery) const override;
    // The row of a parsed question, searching a library or the folders alone.
    static launcher::LauncherRow row(const PhotoQuestion& question, bool withLibrary);

  private:
    Clock now_;
    CalendarSource calendar_;
    std::shared_ptr<const platform::photolib::PhotoLibrary> library_;
};

}  // namespace tarnix::photos
