// What one photo search did and found: the sources it asked, what each
// answered, and the photos with the counts of what was analysed, skipped and
// never reached. Plain values.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "photos/photo_question.h"

namespace tarnix::photos {

// The two photo sources. The raw value is also the label shown for it.
enum class PhotoSourceKind { library, folders };

struct PhotoSourceKinds {
    static constexpr std::array<PhotoSourceKind, 2> all{PhotoSourceKind::library,
                                                        PhotoSourceKind::folders};
    // "Photo library" (the desktop's photo library) and "Folders".
    static std::string_view rawValue(PhotoSourceKind kind);
    // The kind whose label this is; none for any other text ("folders").
    static std::optional<PhotoSourceKind> fromRawValue(std::string_view text);
};

struct PhotoSourceReport {
    struct Searched {
        int found = 0;  // candidates the source returned
        bool operator==(const Searched&) const = default;
    };
    struct Unavailable {
        std::string reason;
        bool operator==(const Unavailable&) const = default;
    };
    struct Failed {
        std::string error;
        bool operator==(const Failed&) const = default;
    };
    struct NeedsPermission {
        bool operator==(const NeedsPermission&) const = default;
    };
    struct Denied {
        bool operator==(const Denied&) const = default;
    };
    using Outcome = std::variant<Searched, Unavailable, Failed, NeedsPermission, Denied>;

    PhotoSourceKind kind = PhotoSourceKind::library;
    Outcome outcome;
    bool operator==(const PhotoSourceReport&) const = default;
};

struct PhotoSearchOutcome {
    PhotoQuestion question;
    std::vector<PhotoItem> items;            // newest first, undated last
    std::vector<PhotoSourceReport> reports;  // one per source considered, library first
    int classified = 0;                      // images analysed in the run (cache hits not counted)
    // Candidates decided by what their pictures show, by an analysis of this
    // run or by what the caches remembered of an earlier one.
    int checked = 0;
    int skipped = 0;  // candidates that could not be checked
    // Of the skipped, files on this computer that could not be read (empty,
    // damaged or too large pictures, library photos whose file is gone); the
    // others are not on this computer (on a volume that is not mounted).
    int unreadable = 0;
    int unreached = 0;  // candidates never checked (limits, time, cancellation)
    // More candidates than counted may exist: a source found more than it
    // could take.
    bool moreUnreached = false;
    // The question's clauses no classifier here can tell, which left their
    // candidates unreached; in question order.
    std::vector<PhotoClause> uncheckable;

    bool operator==(const PhotoSearchOutcome&) const = default;

    // The first report of that source; none when there is none.
    std::optional<PhotoSourceReport> report(PhotoSourceKind kind) const;
};

}  // namespace tarnix::photos
