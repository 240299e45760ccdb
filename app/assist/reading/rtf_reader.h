// The plain characters of an RTF document, read here rather than by an
// outside program: text with its paragraph and line breaks and tabs,
// \uN characters with their \ucN fallbacks skipped, \'hh bytes in the
// document's \ansicpg code page; font, colour, style and picture tables,
// \* destinations and \bin data left out. The groups kept apart are bounded:
// groups deeper than `maxDepth` are read as part of the deepest one kept,
// their text kept, a destination that begins in them still left out until
// its group ends.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tarnix::assist {

class RtfReader {
  public:
    static constexpr int maxDepth = 200;

    // Nothing when the bytes do not begin as RTF ("{\rtf").
    static std::optional<QString> plainText(const QByteArray& rtf);
};

}  // namespace tarnix::assist
