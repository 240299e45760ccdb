// Code colouring for the preview: highlight.js 11 (the npm package, installed
// by scripts/install-deps into third_party/highlight.js) run in a QJSEngine
// on a thread of its own, its scopes styled by the two themes the preview
// uses ("atom-one-light", "atom-one-dark", read from the package's own CSS).
//
// CodeHighlightService::highlight is the one entry: it colours at most the
// first 32,000 characters of a text, appends the rest in the plain style and
// caps the whole at 200,000 UTF-16 units. One process-wide lock serialises
// every call; a call that runs past the time budget is interrupted and gives
// the plain text, so a grammar that backtracks on some input never holds the
// preview's workers. Without the package every call gives the plain text,
// and that is logged once.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace tarnix::preview {

// How a run of text is drawn; an invalid colour is the plain label colour.
struct TextStyle {
    QColor color;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool operator==(const TextStyle&) const = default;
};

struct StyledRun {
    qsizetype start = 0;  // UTF-16 units
    qsizetype length = 0;
    TextStyle style;
    bool operator==(const StyledRun&) const = default;
};

// A text with its coloured runs, in order and without overlap; text outside
// every run is drawn in the plain style (the monospaced font in the label
// colour).
struct StyledText {
    QString text;
    std::vector<StyledRun> runs;
};

// The UTF-16 offset just after the first `count` characters (grapheme
// clusters) of `text`; none when the text has no more than `count`.
std::optional<qsizetype> offsetAfterCharacters(const QString& text, qsizetype count);

// One CSS theme of highlight.js: the rules whose selectors are classes
// (".hljs-keyword", ".hljs-title.class_", ".hljs-meta .hljs-string"), with
// colour, weight, slant and underline. Other selectors and properties are
// ignored.
class HighlightTheme {
  public:
    static std::optional<HighlightTheme> parse(const QString& css);

    // The style of the ".hljs" block itself (the text's default colour).
    TextStyle base() const { return base_; }
    // The style of the innermost of `scopes` (highlight.js scope names,
    // outermost first), inheriting from the ones around it as CSS does.
    TextStyle resolve(std::span<const QString> scopes) const;

    // The CSS classes highlight.js gives a scope: "keyword" is
    // "hljs-keyword", "title.class" is "hljs-title class_".
    static QStringList cssClasses(const QString& scope);

  private:
    struct Declaration {
        std::optional<QColor> color;
        std::optional<bool> bold, italic, underline;
    };
    struct Rule {
        std::vector<QStringList> chain;  // compound selectors, outermost first
        int specificity = 0;
        Declaration declaration;
    };
    static void apply(const Declaration& d, TextStyle& style);
    static bool matches(const Rule& rule, std::span<const QStringList> classes);

    TextStyle base_;
    std::vector<Rule> rules_;
};

// highlight.js in a QJSEngine on its own thread. Not thread-safe: the
// service's lock guards it.
class HighlightJs {
  public:
    // One scope of a colouring: [start, end) in UTF-16 units. Scopes nest and
    // come in the order they open.
    struct Scope {
        QString name;
        qsizetype start = 0;
        qsizetype end = 0;
        bool operator==(const Scope&) const = default;
    };

    // Loads the package from `folder` (its lib/ and styles/); none when the
    // engine cannot start or the library does not load.
    static std::unique_ptr<HighlightJs> make(const QString& folder);
    ~HighlightJs();
    HighlightJs(const HighlightJs&) = delete;
    HighlightJs& operator=(const HighlightJs&) = delete;

    // The languages highlight.js knows, with their aliases.
    const QStringList& languages() const { return languages_; }
    // Colours `text` in `language` (none: highlight.js picks one). None when
    // it fails, or when it ran longer than `budgetMs` and was interrupted.
    std::optional<std::vector<Scope>> colour(const QString& text,
                                             const std::optional<QString>& language, int budgetMs);

  private:
    struct Worker;
    explicit HighlightJs(std::unique_ptr<Worker> worker);
    std::unique_ptr<Worker> worker_;
    QStringList languages_;
};

class CodeHighlightService {
  public:
    CodeHighlightService() = delete;

    static constexpr qsizetype kColouringLimit = 32000;  // characters
    static constexpr qsizetype kResultLimit = 200000;    // UTF-16 units
    static constexpr int kTimeBudgetMs = 4000;
    static constexpr const char* kLightTheme = "atom-one-light";
    static constexpr const char* kDarkTheme = "atom-one-dark";

    // Never fails; callable from any thread; blocks while another call
    // colours.
    static StyledText highlight(const QString& contents, const std::optional<QString>& language,
                                bool darkAppearance);

    // Where the package is looked for, in order: beside the program
    // (<bin>/../share/tarnix/highlight.js, <bin>/highlight.js), where an
    // installed program keeps it (<prefix>/share/tarnix/highlight.js, the
    // program being <prefix>/lib/tarnix/tarnix), then the source tree's
    // third_party/highlight.js.
    static QStringList resourceFolders();

    // Tests: other folders and budget, the instances and the logged flag
    // forgotten. An empty list restores the defaults.
    static void resetForTesting(QStringList folders = {}, int budgetMs = kTimeBudgetMs);
    static bool loggedMissingResources();
};

}  // namespace tarnix::preview
