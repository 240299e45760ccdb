/*
 * Turns a "define" query into one launcher row, using a definition source the caller supplies. A
 * query of another form gives no result at all, while a missing dictionary or an unknown word
 * gives a row saying so. A found definition is trimmed, then used twice: flattened and shortened
 * for the title, and complete for copying. The two system functions connect this to the WordNet
 * dictionary.
 */
#include <unicode/brkiter.h>

#include <memory>

#include "launcher/quick/quick_commands.h"
#include "launcher/quick/quick_text.h"
#include "launcher/quick/wordnet_dictionary.h"

namespace tarnix::launcher {

using namespace quick;

namespace {

constexpr int32_t kTitleCharacters = 180;

// The first `limit` user-perceived characters and "…", or the text whole.
icu::UnicodeString shortened(const icu::UnicodeString& text, int32_t limit) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> chars(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without an iterator the title stays long, which is better than losing it.
    if (U_FAILURE(status)) return text;
    chars->setText(text);
    int32_t count = 0;
    for (int32_t end = chars->next(); end != icu::BreakIterator::DONE; end = chars->next()) {
        // end is the boundary after character number limit. One more step tells whether text
        // follows: with a limit of 180, a text of 180 characters is returned unchanged and one of
        // 181 is cut here.
        if (++count == limit) {
            if (chars->next() == icu::BreakIterator::DONE) return text;
            icu::UnicodeString cut(text, 0, end);
            cut.append(u'…');
            return cut;
        }
    }
    return text;
}

}  // namespace

std::optional<std::string> QuickCommands::systemDefinition(std::string_view word) {
    if (word.empty()) return std::nullopt;
    return DictdDictionary::wordNet().definition(word);
}

bool QuickCommands::systemDictionaryInstalled() {
    return DictdDictionary::wordNet().installed();
}

std::optional<std::vector<LauncherRow>> QuickCommands::defineRows(std::string_view query,
                                                                  const DefinitionSource& define,
                                                                  bool dictionaryInstalled) {
    const std::optional<std::string> word = cityQuery(query, "define ");
    if (!word) return std::nullopt;
    std::vector<LauncherRow> rows;
    // Only the row id is lowercased, so "Cat" and "cat" share an id; the source below receives the
    // word as typed.
    const std::string key = "define." + toUtf8(lowered(toIcu(*word)));
    if (!dictionaryInstalled) {
        rows.push_back(quickRow("character.book.closed", "Dictionary", "define.none",
                                "No offline dictionary is installed",
                                "Install the dict-wn package for WordNet definitions",
                                LauncherAction::None{}, ""));
        return rows;
    }
    // An empty source function is treated like a word with no entry, since calling it would throw.
    const std::optional<std::string> found = define ? define(*word) : std::nullopt;
    const icu::UnicodeString definition = found ? trimmed(toIcu(*found)) : icu::UnicodeString();
    // Also reached when an entry holds nothing but whitespace, because the text was trimmed first.
    if (definition.isEmpty()) {
        rows.push_back(quickRow("character.book.closed", "Dictionary", "define.none",
                                "The system dictionary had no entry for “" + *word + "”.",
                                "Offline dictionary only", LauncherAction::None{}, ""));
        return rows;
    }
    // Line breaks are replaced in a copy, so the copy action keeps them along with the full
    // length.
    icu::UnicodeString shown(definition);
    shown.findAndReplace(u"\n", u" ");
    rows.push_back(quickRow(
        "character.book.closed", "Dictionary", key, toUtf8(shortened(shown, kTitleCharacters)),
        "System dictionary · offline", LauncherAction::Copy{toUtf8(definition)}, "↩ copies"));
    return rows;
}

}  // namespace tarnix::launcher
