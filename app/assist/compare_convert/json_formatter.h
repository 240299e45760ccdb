// The strict JSON checker and writer of the Convert tool: reads a text once,
// unit by unit, as RFC 8259 JSON and writes it again indented or minified
// without building a tree. Strings and numbers are copied exactly as written;
// only the whitespace between tokens changes. The first fault stops the run
// with one message naming the usual mistakes of hand-written JSON (comments,
// trailing commas, single quotes, NaN, capitalised literals, JSON Lines) at
// its UTF-16 offset. No recursion: the nesting depth is bounded by memory
// only. Safe on any thread; nothing is kept between calls.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace tarnix::assist {

class AssistJSONFormatter {
  public:
    AssistJSONFormatter() = delete;

    struct DuplicateKey {
        QString key;           // escapes decoded
        qsizetype offset = 0;  // of its opening quote
        bool operator==(const DuplicateKey&) const = default;
    };

    struct Output {
        QString text;  // no trailing line break
        qint64 objects = 0;
        qint64 arrays = 0;
        qint64 scalars = 0;   // strings, numbers and literals in value positions
        qint64 maxDepth = 0;  // non-empty containers open at once
        std::vector<DuplicateKey> duplicateKeys;  // every repeat after the first, in text order
        bool operator==(const Output&) const = default;
    };

    struct Failure {
        qsizetype offset = 0;  // UTF-16 units; a leading byte-order mark counts as one
        QString message;
        bool tooLarge = false;  // only the output-limit failure
        bool operator==(const Failure&) const = default;
    };

    using Result = std::variant<Output, Failure>;

    // `indent` absent: minified; present: written once per open container at
    // the start of each line. Nothing when `isCancelled` answered true; it is
    // asked every 65,536 steps and whenever the output has grown by 65,536
    // units, so a short text never asks. A successful output is never longer
    // than `maxOutput`.
    static std::optional<Result> format(QStringView text, std::optional<QStringView> indent,
                                        qint64 maxOutput,
                                        const std::function<bool()>& isCancelled = {});
};

}  // namespace tarnix::assist
