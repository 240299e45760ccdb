/*
 * Turns a photo source kind into its label and back, and picks one source's report out of a search
 * outcome.
 */
#include "photos/photo_outcome.h"

namespace tarnix::photos {

std::string_view PhotoSourceKinds::rawValue(PhotoSourceKind kind) {
    return kind == PhotoSourceKind::library ? "Photo library" : "Folders";
}

// Compares against rawValue's own labels, so both directions stay in step.
std::optional<PhotoSourceKind> PhotoSourceKinds::fromRawValue(std::string_view text) {
    for (const PhotoSourceKind kind : all)
        if (rawValue(kind) == text) return kind;
    return std::nullopt;
}

std::optional<PhotoSourceReport> PhotoSearchOutcome::report(PhotoSourceKind kind) const {
    for (const PhotoSourceReport& r : reports)
        if (r.kind == kind) return r;
    return std::nullopt;
}

}  // namespace tarnix::photos
