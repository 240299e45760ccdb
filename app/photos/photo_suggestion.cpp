#include "photos/photo_suggestion.h"

#include <string>

#include "photos/photo_outcome.h"

namespace tarnix::photos {

PhotoSuggestion::PhotoSuggestion(Clock now, CalendarSource calendar)
    : now_(now ? std::move(now) : Clock([] { return std::chrono::system_clock::now(); })),
      calendar_(calendar ? std::move(calendar) : CalendarSource(currentCalendar)) {}

std::optional<launcher::LauncherRow> PhotoSuggestion::questionRow(
    std::string_view trimmedQuery) const {
    const std::unique_ptr<icu::Calendar> calendar = calendar_();
    if (!calendar) return std::nullopt;
    const std::optional<PhotoQuestion> question =
        PhotoQuestion::parse(trimmedQuery, now_(), *calendar);
    if (!question) return std::nullopt;
    return row(*question);
}

launcher::LauncherRow PhotoSuggestion::row(const PhotoQuestion& question) {
    const std::string subtitle = std::string(PhotoSourceKinds::rawValue(PhotoSourceKind::library)) +
                                 " and your folders, searched on this computer";
    return launcher::textRow(
        "photos.question", question.headline(), subtitle, "photo.on.rectangle.angled",
        launcher::LauncherAction::SetQuery{question.modeQuery()}, "Photos", "↩ searches");
}

}  // namespace tarnix::photos
