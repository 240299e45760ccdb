/*
 * Turns typed text into one launcher row when it parses as a photo question. Each call takes a new
 * calendar and the current time, parses the text, and then checks for the library to word the
 * subtitle.
 */
#include "photos/photo_suggestion.h"

#include <string>

#include "photos/photo_outcome.h"

namespace tarnix::photos {

// An empty function selects the default, so now_ and calendar_ can be called without a check;
// library_ may stay null.
PhotoSuggestion::PhotoSuggestion(Clock now, CalendarSource calendar,
                                 std::shared_ptr<const platform::photolib::PhotoLibrary> library)
    : now_(now ? std::move(now) : Clock([] { return std::chrono::system_clock::now(); })),
      calendar_(calendar ? std::move(calendar) : CalendarSource(currentCalendar)),
      library_(std::move(library)) {}

std::optional<launcher::LauncherRow> PhotoSuggestion::questionRow(
    std::string_view trimmedQuery) const {
    const std::unique_ptr<icu::Calendar> calendar = calendar_();
    if (!calendar) return std::nullopt;
    const std::optional<PhotoQuestion> question =
        PhotoQuestion::parse(trimmedQuery, now_(), *calendar);
    if (!question) return std::nullopt;
    // Asked on every call, so a library that disappears is gone from the next row.
    return row(*question, library_ && library_->exists());
}

launcher::LauncherRow PhotoSuggestion::row(const PhotoQuestion& question, bool withLibrary) {
    const std::string subtitle =
        withLibrary ? std::string(PhotoSourceKinds::rawValue(PhotoSourceKind::library)) +
                          " and your folders, searched on this computer"
                    : std::string("Your folders, searched on this computer");
    return launcher::textRow(
        "photos.question", question.headline(), subtitle, "photo.on.rectangle.angled",
        launcher::LauncherAction::SetQuery{question.modeQuery()}, "Photos", "↩ searches");
}

}  // namespace tarnix::photos
