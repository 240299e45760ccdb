/*
 * Colours source text with highlight.js, run in a QJSEngine that lives on a thread of its own. A
 * call takes the head of the text, finds the library folder, and makes or reuses the engine and
 * the theme parsed from a CSS file. The worker thread returns the scopes as one string, which is
 * split into spans and painted into flat styled runs. One lock guards the service's state and is
 * held while colouring, so jobs arrive one by one. The engine's values stay on its thread; only
 * strings cross. If a step fails or runs over its time budget, the text comes back without runs.
 */
#include "preview/core/code_highlight.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJSEngine>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#ifndef TARNIX_HIGHLIGHTJS_DIR
#define TARNIX_HIGHLIGHTJS_DIR ""
#endif

namespace tarnix::preview {

// Finds where `count` visible characters end, in UTF-16 units, and gives none when nothing lies
// beyond them. For "e" with a combining accent followed by "x", a count of 1 gives 2, so the
// accent isn't parted from its letter.
std::optional<qsizetype> offsetAfterCharacters(const QString& text, qsizetype count) {
    // A character takes at least one unit, so this skips the slow boundary search for short texts.
    if (text.size() <= count) return std::nullopt;  // fewer units than characters allowed
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype position = 0;
    for (qsizetype n = 0; n < count; ++n) {
        position = finder.toNextBoundary();
        if (position < 0) return std::nullopt;
    }
    // The characters may end exactly at the end of the text, as with one accented letter of two
    // units and a count of 1. Then there is nothing to cut.
    if (position >= text.size()) return std::nullopt;
    return position;
}

// HighlightTheme

QStringList HighlightTheme::cssClasses(const QString& scope) {
    // highlight.js's own rule: the first piece gets the prefix, every further
    // piece one more underscore than the one before.
    if (scope.startsWith(QLatin1String("language:")))
        return {QStringLiteral("language-") + scope.mid(9)};
    const QStringList pieces = scope.split(QLatin1Char('.'));
    QStringList out{QStringLiteral("hljs-") + pieces.front()};
    // With "title.function.invoked" the result is "hljs-title", "function_" and "invoked__": the
    // index of a piece is its number of underscores.
    for (qsizetype i = 1; i < pieces.size(); ++i) out << pieces[i] + QString(i, QLatin1Char('_'));
    return out;
}

// Reads the small part of CSS that highlight.js themes need: flat blocks with selectors made of
// classes. Other selectors are passed over, and so are unknown properties.
std::optional<HighlightTheme> HighlightTheme::parse(const QString& css) {
    // The match is lazy, so that it ends at the first closing mark. A greedy one would delete the
    // rules between two comments as well.
    static const QRegularExpression comments(QStringLiteral("/\\*.*?\\*/"),
                                             QRegularExpression::DotMatchesEverythingOption);
    QString text = css;
    text.remove(comments);
    HighlightTheme theme;
    bool sawBase = false;
    for (const QString& block : text.split(QLatin1Char('}'))) {
        const qsizetype brace = block.indexOf(QLatin1Char('{'));
        // The piece after the last closing brace has no opening one and is skipped here.
        if (brace < 0) continue;
        // Its fields stay unset until a property names them. That keeps "not mentioned" apart from
        // "set to normal", which has to override an outer style.
        Declaration d;
        for (const QString& item : block.mid(brace + 1).split(QLatin1Char(';'))) {
            const qsizetype colon = item.indexOf(QLatin1Char(':'));
            if (colon < 0) continue;
            const QString property = item.left(colon).trimmed().toLower();
            const QString value = item.mid(colon + 1).trimmed().toLower();
            if (property == QLatin1String("color")) {
                const QColor c = QColor::fromString(value);
                // A value that isn't a colour, such as "inherit", leaves the field unset, so the
                // outer colour stays.
                if (c.isValid()) d.color = c;
            } else if (property == QLatin1String("font-weight")) {
                // A word other than "bold" converts to the number 0, so "normal" gives an explicit
                // false, while "600" and "700" give true.
                d.bold = value == QLatin1String("bold") || value.toInt() >= 600;
            } else if (property == QLatin1String("font-style")) {
                d.italic = value == QLatin1String("italic");
            } else if (property == QLatin1String("text-decoration")) {
                d.underline = value.contains(QLatin1String("underline"));
            }
        }
        for (const QString& selector : block.left(brace).split(QLatin1Char(','))) {
            // After the white space is collapsed, a space parts one element from its descendant:
            // ".hljs-class .hljs-title" gives two parts, the ancestor first.
            const QStringList parts = selector.simplified().split(QLatin1Char(' '));
            Rule rule;
            bool classesOnly = !parts.isEmpty();
            for (const QString& part : parts) {
                if (!part.startsWith(QLatin1Char('.'))) {
                    classesOnly = false;  // "pre code.hljs" and the like
                    break;
                }
                // Classes written together apply to one element: ".hljs-title.function_" becomes
                // the two names "hljs-title" and "function_", and both must be present.
                const QStringList classes = part.split(QLatin1Char('.'), Qt::SkipEmptyParts);
                // Only selectors made purely of classes are kept, so counting their classes is
                // enough to rank them.
                rule.specificity += int(classes.size());
                rule.chain.push_back(classes);
            }
            if (!classesOnly) continue;
            // A lone ".hljs" styles the whole block. It goes into the base style that resolve
            // starts from, not into the rules.
            if (rule.chain.size() == 1 && rule.chain.front() == QStringList{"hljs"}) {
                apply(d, theme.base_);
                sawBase = true;
                continue;
            }
            rule.declaration = d;
            theme.rules_.push_back(std::move(rule));
        }
    }
    // A file with no usable rule counts as no theme at all, and the caller then leaves the text
    // uncoloured.
    if (!sawBase && theme.rules_.empty()) return std::nullopt;
    // Equal specificity: the later rule wins, as in CSS.
    std::stable_sort(theme.rules_.begin(), theme.rules_.end(),
                     [](const Rule& a, const Rule& b) { return a.specificity < b.specificity; });
    return theme;
}

// Unset fields don't touch the style, and this is how an inner scope inherits from the one around
// it.
void HighlightTheme::apply(const Declaration& d, TextStyle& style) {
    if (d.color) style.color = *d.color;
    if (d.bold) style.bold = *d.bold;
    if (d.italic) style.italic = *d.italic;
    if (d.underline) style.underline = *d.underline;
}

// `classes` runs from the outermost element to the innermost, and the rule is tested against the
// innermost. An element may carry more classes than the rule asks for.
bool HighlightTheme::matches(const Rule& rule, std::span<const QStringList> classes) {
    auto has = [](const QStringList& element, const QStringList& compound) {
        return std::all_of(compound.begin(), compound.end(),
                           [&](const QString& c) { return element.contains(c); });
    };
    if (classes.empty() || !has(classes.back(), rule.chain.back())) return false;
    // The compounds before the last are ancestors, each further out.
    std::size_t next = classes.size() - 1;
    // Both chains are walked from the inside out. For the rule A B on the elements A, X, B, the
    // last B fits, X is passed over and A is found. Once an ancestor is used, the search goes on
    // outside it. When `next` runs out it wraps around, but the function then returns false
    // without using it again.
    for (std::size_t i = rule.chain.size() - 1; i-- > 0;) {
        bool found = false;
        while (next-- > 0) {
            if (has(classes[next], rule.chain[i])) {
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    return true;
}

// Walks the nesting from outside to inside, adding one element at a time and applying the rules
// that fit at that depth. A "subst" inside a "string" thus starts from the string's style and
// changes only what its own rules set.
TextStyle HighlightTheme::resolve(std::span<const QString> scopes) const {
    std::vector<QStringList> classes;
    TextStyle style = base_;
    for (const QString& scope : scopes) {
        classes.push_back(cssClasses(scope));
        // The rules are in rising order of specificity, so simply applying them in turn lets the
        // stronger one win.
        for (const Rule& rule : rules_)
            if (matches(rule, classes)) apply(rule.declaration, style);
    }
    return style;
}

// HighlightJs

namespace {

// highlight.js keeps its output as a tree it renders to HTML; this emitter
// records each scope's name and UTF-16 span instead, flat, which is all the
// preview needs and much cheaper in the engine. `colour` hands the spans
// back as one string ("name\x01start\x01end\x01...").
constexpr const char* kGlue = R"JS((function (hljs) {
  class RunEmitter {
    constructor(options) { this.pos = 0; this.runs = []; this.stack = []; }
    addText(text) { this.pos += text.length; }
    startScope(scope) { this.stack.push(this.runs.length); this.runs.push(scope, this.pos, -1); }
    endScope() { const i = this.stack.pop(); if (i !== undefined) this.runs[i + 2] = this.pos; }
    openNode(scope) { this.startScope(scope); }
    closeNode() { this.endScope(); }
    __addSublanguage(emitter, name) {
      const base = this.pos, r = emitter.runs;
      for (let i = 0; i < r.length; i += 3) this.runs.push(r[i], r[i + 1] + base, r[i + 2] + base);
      this.pos += emitter.pos;
    }
    finalize() { while (this.stack.length) this.endScope(); return true; }
    toHTML() { return ""; }
  }
  hljs.configure({ __emitter: RunEmitter, ignoreUnescapedHTML: true });
  const languages = [];
  for (const name of hljs.listLanguages()) {
    languages.push(name);
    for (const alias of (hljs.getLanguage(name).aliases || [])) languages.push(alias);
  }
  // highlightAuto's own ranking goes wrong in this engine (plain text wins
  // over a language that scored), so the language that scores highest
  // without an illegal token is chosen here, the first on a tie.
  const auto = function (text) {
    let best = null;
    for (const name of hljs.listLanguages()) {
      const language = hljs.getLanguage(name);
      if (!language || language.disableAutodetect) continue;
      const result = hljs.highlight(text, { language: name, ignoreIllegals: false });
      if (result.errorRaised || result.illegal) continue;
      if (!best || result.relevance > best.relevance) best = result;
    }
    return best;
  };
  return {
    languages: languages.join("\x01"),
    colour: function (text, language) {
      const result = language
        ? hljs.highlight(text, { language: language, ignoreIllegals: true })
        : auto(text);
      if (!result) return "";
      if (result.errorRaised) throw result.errorRaised;
      return result._emitter.runs.join("\x01");
    }
  };
}))JS";

// The interpreter's own gaps, patched in the library's text before it loads:
// in Qt 6.4 an object literal's "__proto__: null" makes an own property
// instead of setting the prototype (highlight.js's deep freeze then trips on
// it), and regular expressions know no Unicode property escapes, which the
// Python and XML grammars use for identifiers; those become the ASCII
// letters and every letter-bearing block above Latin-1's symbols, and the
// grammars' "u" flag (with which the engine's matcher misses simple
// patterns such as a closing parenthesis) is dropped: the classes left are
// all in the Basic Multilingual Plane.
QString loadable(QString source) {
    // The pattern takes a whole line of an object literal including its comma, so the literal
    // stays well formed without it.
    static const QRegularExpression protoNull(QStringLiteral("^\\s*__proto__: null,\\s*$"),
                                              QRegularExpression::MultilineOption);
    source.remove(protoNull);
    // This is the inside of a character class, without brackets. The bare replacement of \p{L}
    // below relies on that escape standing within a class already.
    const QString letters =
        QStringLiteral(R"(A-Za-z\u00AA\u00B5\u00BA\u00C0-\u00D6\u00D8-\u00F6\u00F8-\uFFFF)");
    source.replace(QStringLiteral(R"([\p{XID_Start}_])"),
                   QStringLiteral("[_") + letters + QStringLiteral("]"));
    source.replace(QStringLiteral(R"(\p{XID_Continue}*)"),
                   QStringLiteral(R"([0-9_\u00B7)") + letters + QStringLiteral("]*"));
    source.replace(QStringLiteral(R"(\p{L})"), letters);
    // The flag may go only together with the escapes: in a pattern without it, \p is just the
    // letter p.
    source.replace(QStringLiteral("unicodeRegex: true"), QStringLiteral("unicodeRegex: false"));
    return source;
}

// The engine's compiler warns about the library's own style (names used
// before their declaration in closures); those lines are not ours to print.
QLoggingCategory::CategoryFilter previousFilter = nullptr;
// Qt calls this filter for its logging categories, and the filter installed before it still
// decides about the others. Critical messages of the compiler's category keep their setting.
void quietCompiler(QLoggingCategory* category) {
    if (qstrcmp(category->categoryName(), "qt.qml.compiler") == 0) {
        category->setEnabled(QtWarningMsg, false);
        category->setEnabled(QtInfoMsg, false);
        category->setEnabled(QtDebugMsg, false);
    } else if (previousFilter) {
        previousFilter(category);
    }
}

}  // namespace

// The engine's thread: it makes the QJSEngine, loads the library and runs
// one job at a time. The engine's stack limits are those of the thread that
// made it, and its values may not cross threads, so everything that touches
// the engine or `api` happens here.
struct HighlightJs::Worker {
    // Guards `job`, `stopping`, `jobDone` and the `engine` pointer, which both threads use.
    std::mutex mutex;
    // One condition serves both directions, new work for the thread and finished work for the
    // caller. Each wait therefore names what it is waiting for and ignores the other's wake-ups.
    std::condition_variable changed;
    std::function<void()> job;
    bool stopping = false;
    bool jobDone = false;
    QJSEngine* engine = nullptr;  // lives on the thread
    QJSValue api;                 // the glue's object; thread only
    std::thread thread;

    void run(const QString& folder, std::promise<QString>* loaded);
    // Has to run before the Worker is destroyed, because destroying a std::thread that is still
    // joinable ends the program.
    void stop() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        // The join comes after the lock is released: the thread needs the mutex to see `stopping`,
        // and joining with it held would block for ever.
        if (thread.joinable()) thread.join();
    }
    // Runs `f` on the thread; when it takes longer than `budgetMs` the
    // engine is interrupted and the call waits for the job to give up.
    bool perform(std::function<void()> f, int budgetMs) {
        // There is a single slot for a job, so calls must not overlap; the service's lock sees to
        // that. The waits below release the mutex, which lets the thread pick the job up.
        std::unique_lock lock(mutex);
        job = std::move(f);
        jobDone = false;
        changed.notify_all();
        const bool inTime =
            changed.wait_for(lock, std::chrono::milliseconds(budgetMs), [this] { return jobDone; });
        if (!inTime) {
            engine->setInterrupted(true);
            // Even a late job must be waited for, because it holds references to the caller's
            // local variables. Returning earlier would leave it writing to a stack frame that is
            // gone.
            changed.wait(lock, [this] { return jobDone; });
        }
        return inTime;
    }
};

namespace {

// A file that can't be opened reads as empty. The module loader reports that as an error, and the
// theme parser finds no rule in it.
QString readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

// A CommonJS require over the package's lib/ folder, enough for
// lib/common.js and the languages it registers.
class ModuleLoader {
  public:
    ModuleLoader(QJSEngine& engine, QString libFolder)
        : engine_(engine), lib_(std::move(libFolder)) {}

    QJSValue require(const QString& name) {
        QString relative = name;
        // Names are resolved against the lib folder, not against the module that asks, so
        // "./languages/c" and "languages/c" reach the same file.
        if (relative.startsWith(QLatin1String("./"))) relative = relative.mid(2);
        const QString path = QDir(lib_).filePath(relative + QStringLiteral(".js"));
        // A module runs once; later requests get the same exports object, as CommonJS promises.
        if (auto it = cache_.find(path); it != cache_.end()) return *it;
        const QString source = readFile(path);
        // The error is returned as a value here, and the JavaScript wrapper made in `run` turns it
        // into a thrown one.
        if (source.isEmpty()) return engine_.newErrorObject(QJSValue::URIError, name);
        // The wrapper function keeps the module's top-level names out of the global object and
        // hands it the three names it expects. The line break before the closing brace matters:
        // without it, a comment on the module's last line would swallow the brace.
        QJSValue factory =
            engine_.evaluate(QStringLiteral("(function (module, exports, require) {") +
                                 loadable(source) + QStringLiteral("\n})"),
                             path);
        if (factory.isError()) return factory;
        QJSValue module = engine_.newObject();
        module.setProperty(QStringLiteral("exports"), engine_.newObject());
        QJSValue result =
            factory.call({module, module.property(QStringLiteral("exports")), requireFunction_});
        if (result.isError()) return result;
        // The exports are read from the module after it has run, since a module may replace the
        // whole object by assigning to module.exports.
        cache_.insert(path, module.property(QStringLiteral("exports")));
        return cache_.value(path);
    }
    // Set after construction, because the JavaScript function it receives calls back into this
    // loader. It must be set before the first module that itself requires another.
    void setRequireFunction(QJSValue f) { requireFunction_ = std::move(f); }

  private:
    QJSEngine& engine_;
    QString lib_;
    QJSValue requireFunction_;
    QHash<QString, QJSValue> cache_;
};

// The bridge that lets the library's require() reach the loader.
class RequireBridge : public QObject {
    Q_OBJECT
  public:
    explicit RequireBridge(ModuleLoader& loader) : loader_(loader) {}
    // Q_INVOKABLE makes the method callable from script once the object is wrapped by the engine.
    Q_INVOKABLE QJSValue require(const QString& name) { return loader_.require(name); }

  private:
    ModuleLoader& loader_;
};

}  // namespace

// The whole life of the engine: set up, load, report, serve jobs, tear down. `loaded` belongs to
// the caller and may be used for one answer only.
void HighlightJs::Worker::run(const QString& folder, std::promise<QString>* loaded) {
    static std::once_flag quiet;
    // The filter is global to the process. A second installation would return this same filter as
    // the previous one, and it would then call itself without end.
    std::call_once(quiet, [] { previousFilter = QLoggingCategory::installFilter(quietCompiler); });
    QJSEngine js;
    // Declared after the engine so that it is destroyed first: the loader's cache holds values
    // that belong to the engine.
    ModuleLoader loader(js, QDir(folder).filePath(QStringLiteral("lib")));
    // An object without a parent passes to the engine's ownership when it is wrapped, so there is
    // no delete here.
    auto* bridge = new RequireBridge(loader);
    js.globalObject().setProperty(QStringLiteral("__tarnixRequire"), js.newQObject(bridge));
    // Throwing stops the module that asked. A returned error object would otherwise pass for that
    // module's exports.
    QJSValue require =
        js.evaluate(QStringLiteral("(function (name) { const m = __tarnixRequire.require(name);"
                                   " if (m instanceof Error) throw m; return m; })"));
    // highlight.js warns through console; those lines are not ours to print.
    js.evaluate(QStringLiteral("var console = { log() {}, warn() {}, error() {}, info() {} };"));
    loader.setRequireFunction(require);
    QJSValue hljs = loader.require(QStringLiteral("./common"));
    if (!hljs.isError() && hljs.isObject())
        api = js.evaluate(QString::fromLatin1(kGlue)).call({hljs});
    // Calling the glue can fail and give back an error, which is also an object, so the function
    // that is really needed is checked as well.
    const bool ok = api.isObject() && api.property(QStringLiteral("colour")).isCallable();
    {
        // The calling thread reads this pointer under the same mutex when it interrupts a late
        // job.
        std::lock_guard lock(mutex);
        engine = &js;
    }
    // An empty list tells the caller the library did not load.
    loaded->set_value(ok ? api.property(QStringLiteral("languages")).toString() : QString());
    // Once the value is set, `make` may return and take the promise with it, so the pointer is
    // dead from here on.
    loaded = nullptr;

    std::unique_lock lock(mutex);
    // If loading failed the loop is skipped and the thread ends, ready for the join in `make`.
    while (ok) {
        changed.wait(lock, [this] { return stopping || job; });
        if (stopping) break;
        auto f = std::move(job);
        // A moved-from std::function isn't guaranteed to be empty. Clearing it keeps the wait
        // above from waking for the same job again.
        job = nullptr;
        // The mark left by an earlier job that ran late would stop this one at once.
        js.setInterrupted(false);
        // The job runs without the mutex. With it held, the caller's timed wait couldn't return to
        // interrupt a job that takes too long.
        lock.unlock();
        f();
        lock.lock();
        jobDone = true;
        changed.notify_all();
    }
    // A value must not outlive its engine, and `js` is destroyed when this function returns, while
    // `api` belongs to the longer-lived Worker.
    api = QJSValue();
    engine = nullptr;
}

HighlightJs::HighlightJs(std::unique_ptr<Worker> worker) : worker_(std::move(worker)) {}

HighlightJs::~HighlightJs() {
    worker_->stop();
}

// Blocks until the library is loaded or has failed to load, and gives null in the second case.
std::unique_ptr<HighlightJs> HighlightJs::make(const QString& folder) {
    auto worker = std::make_unique<Worker>();
    std::promise<QString> loaded;
    std::future<QString> languages = loaded.get_future();
    // The promise is a local of this function, captured by reference. It stays alive long enough
    // because the get() below waits for the thread's answer.
    worker->thread = std::thread([w = worker.get(), folder, &loaded] { w->run(folder, &loaded); });
    const QString names = languages.get();
    if (names.isEmpty()) {
        worker->stop();
        return nullptr;
    }
    std::unique_ptr<HighlightJs> out(new HighlightJs(std::move(worker)));
    // The separator is the one the glue joins with. The list holds aliases too, so "js" can be
    // asked for as well as "javascript".
    out->languages_ = names.split(QChar(1), Qt::SkipEmptyParts);
    return out;
}

// None means an error or a missed deadline; an empty list means the engine ran and found nothing
// to colour. The second still gives the text the theme's base style.
std::optional<std::vector<HighlightJs::Scope>> HighlightJs::colour(
    const QString& text, const std::optional<QString>& language, int budgetMs) {
    QString flat;
    bool ok = false;
    Worker& w = *worker_;
    // Capturing by reference works because `perform` doesn't return before the job has ended, late
    // or not.
    const bool inTime = w.perform(
        [&] {
            // Without a language the argument is undefined, which sends the glue into its own
            // detection.
            QJSValue result = w.api.property(QStringLiteral("colour"))
                                  .call({text, language ? QJSValue(*language) : QJSValue()});
            // The result is turned into a string while still on the engine's thread, as the
            // JavaScript value may not leave it.
            ok = !result.isError() && result.isString();
            if (ok) flat = result.toString();
        },
        budgetMs);
    if (!inTime || !ok) return std::nullopt;
    std::vector<Scope> scopes;
    if (flat.isEmpty()) return scopes;
    const QStringList parts = flat.split(QChar(1));
    // Three parts make one scope: "keyword", "0", "3" covers the units 0, 1 and 2. JavaScript and
    // QString both count UTF-16 units, so the numbers need no conversion.
    for (qsizetype i = 0; i + 2 < parts.size(); i += 3) {
        Scope s{parts[i], parts[i + 1].toLongLong(), parts[i + 2].toLongLong()};
        // A scope that was never closed still has the end -1 and is dropped here. This check also
        // lets styledRuns index its array without testing the bounds again.
        if (s.start < 0 || s.end < s.start || s.end > text.size()) continue;
        scopes.push_back(std::move(s));
    }
    return scopes;
}

// CodeHighlightService

namespace {

struct Instance {
    std::shared_ptr<HighlightJs> engine;
    HighlightTheme theme;
};

struct ServiceState {
    // Guards every other field, including during colouring itself.
    std::mutex lock;
    std::optional<Instance> light, dark;
    std::shared_ptr<HighlightJs> engine;  // shared by both themes
    bool loggedMissingBundle = false;
    QStringList folders;
    int budgetMs = CodeHighlightService::kTimeBudgetMs;
};

// Made on first use, and the language ensures that threads arriving together see one construction.
ServiceState& state() {
    static ServiceState s;
    return s;
}

// Checks for the two things needed later, the library's entry module and the theme folder, so a
// half-installed copy is passed over for the next candidate.
bool isBundle(const QString& folder) {
    return !folder.isEmpty() &&
           QFileInfo(QDir(folder).filePath(QStringLiteral("lib/common.js"))).isFile() &&
           QFileInfo(QDir(folder).filePath(QStringLiteral("styles"))).isDir();
}

std::optional<QString> findBundle(const QStringList& folders) {
    for (const QString& f : folders)
        if (isBundle(f)) return f;
    return std::nullopt;
}

// The caller must hold the lock, since this fills the caches. Failures aren't cached: a library or
// theme that didn't load is tried again on the next call.
std::optional<Instance> instanceFor(ServiceState& s, bool dark) {
    const QStringList folders =
        s.folders.isEmpty() ? CodeHighlightService::resourceFolders() : s.folders;
    const std::optional<QString> bundle = findBundle(folders);
    if (!bundle) {
        // Reported once, not for each preview; resetForTesting arms it again.
        if (!s.loggedMissingBundle) {
            s.loggedMissingBundle = true;
            std::fprintf(stderr,
                         "Tarnix: preview: the code colouring's highlight.js was not found "
                         "(looked in %s); code previews are plain text\n",
                         qPrintable(folders.join(QStringLiteral(", "))));
        }
        return std::nullopt;
    }
    // A reference, so the assignment at the end fills the slot of the chosen theme and leaves the
    // other one alone.
    std::optional<Instance>& cached = dark ? s.dark : s.light;
    if (cached) return cached;
    // Loading the library is the costly part, so light and dark share one engine and differ only
    // in their parsed CSS.
    if (!s.engine) s.engine = HighlightJs::make(*bundle);
    if (!s.engine) return std::nullopt;
    const QString name = QString::fromLatin1(dark ? CodeHighlightService::kDarkTheme
                                                  : CodeHighlightService::kLightTheme);
    auto theme = HighlightTheme::parse(readFile(
        QDir(*bundle).filePath(QStringLiteral("styles/") + name + QStringLiteral(".css"))));
    if (!theme) return std::nullopt;
    cached = Instance{s.engine, std::move(*theme)};
    return cached;
}

std::optional<QString> languageToAsk(const HighlightJs& engine,
                                     const std::optional<QString>& language) {
    if (!language) return std::nullopt;
    auto supported = [&](const QString& name) {
        // The case is ignored here, and the name is passed on as the caller spelled it.
        return engine.languages().contains(name, Qt::CaseInsensitive);
    };
    if (supported(*language)) return language;
    // Languages highlight.js lacks, coloured by their nearest relative.
    const QString lower = language->toLower();
    if (lower == QLatin1String("zig") && supported(QStringLiteral("c"))) return QStringLiteral("c");
    if (lower == QLatin1String("kotlin") && supported(QStringLiteral("java")))
        return QStringLiteral("java");
    // A language that is neither supported nor related to one is treated like a missing one, and
    // the glue detects it from the text.
    return std::nullopt;
}

// The scopes as flat runs: each unit of the text takes the style of the
// innermost scope over it (or the theme's base colour).
std::vector<StyledRun> styledRuns(const std::vector<HighlightJs::Scope>& scopes,
                                  const HighlightTheme& theme, qsizetype length) {
    // Index 0 is the base style, and the paint array starts filled with 0, so text outside any
    // scope has it already.
    std::vector<TextStyle> styles{theme.base()};
    std::vector<std::uint16_t> paint(std::size_t(length), 0);
    QHash<QString, std::uint16_t> cache;
    std::vector<const HighlightJs::Scope*> open;
    std::vector<QString> names;
    for (const HighlightJs::Scope& scope : scopes) {
        // Scopes arrive in the order they open, a parent before its children. One that ends at or
        // before the new start is no longer around it; what remains open is the new scope's
        // nesting.
        while (!open.empty() && open.back()->end <= scope.start) {
            open.pop_back();
            names.pop_back();
        }
        open.push_back(&scope);
        names.push_back(scope.name);
        // Nearly the same few nestings recur throughout a text, so the resolved style is kept by
        // the chain of names, for example "string subst".
        const QString key = names.size() == 1
                                ? scope.name
                                : QStringList(names.begin(), names.end()).join(QLatin1Char(' '));
        auto it = cache.find(key);
        if (it == cache.end()) {
            const TextStyle style = theme.resolve(names);
            // Different scopes often look alike. Giving equal styles one index lets neighbouring
            // spans join into a single run further down.
            auto found = std::find(styles.begin(), styles.end(), style);
            std::uint16_t index = std::uint16_t(found - styles.begin());
            if (found == styles.end()) {
                // The index must fit 16 bits. Past that many styles a scope isn't painted and
                // keeps the colour of what surrounds it.
                if (styles.size() >= 0xFFFF) continue;
                styles.push_back(style);
            }
            it = cache.insert(key, index);
        }
        // A child is painted after its parent and overwrites it. With a parent over 0 to 10 and a
        // child over 3 to 5, the runs that follow are 0–3, 3–5 and 5–10.
        std::fill(paint.begin() + scope.start, paint.begin() + std::min(scope.end, length), *it);
    }
    std::vector<StyledRun> runs;
    for (qsizetype i = 0; i < length;) {
        qsizetype j = i + 1;
        while (j < length && paint[std::size_t(j)] == paint[std::size_t(i)]) ++j;
        // A run takes the longest stretch of one index, so the runs are in order, without gaps or
        // overlap, and cover the whole length. styledRuns of an empty text is empty.
        runs.push_back({i, j - i, styles[paint[std::size_t(i)]]});
        i = j;
    }
    return runs;
}

}  // namespace

QStringList CodeHighlightService::resourceFolders() {
    QStringList folders;
    // The program's folder is known only once the application object exists. The order of the list
    // is the order of preference, as the first complete bundle wins.
    if (QCoreApplication::instance()) {
        const QString bin = QCoreApplication::applicationDirPath();
        folders << QDir::cleanPath(bin + QStringLiteral("/../share/tarnix/highlight.js"))
                << QDir(bin).filePath(QStringLiteral("highlight.js"))
                << QDir::cleanPath(bin + QStringLiteral("/../../share/tarnix/highlight.js"));
    }
    if (const QString built = QString::fromUtf8(TARNIX_HIGHLIGHTJS_DIR); !built.isEmpty())
        folders << built;
    return folders;
}

StyledText CodeHighlightService::highlight(const QString& contents,
                                           const std::optional<QString>& language,
                                           bool darkAppearance) {
    // Only the head is coloured, to bound the work. None from the helper means the text is short
    // enough to be coloured whole.
    const qsizetype headLength =
        offsetAfterCharacters(contents, kColouringLimit).value_or(contents.size());
    StyledText out;
    out.text = contents;
    ServiceState& s = state();
    {
        // The lock covers the colouring too, so a second caller waits for the first. This is what
        // keeps the worker's single job slot free of overlap.
        std::lock_guard lock(s.lock);
        if (std::optional<Instance> instance = instanceFor(s, darkAppearance)) {
            // The head starts at the beginning of the text, so its offsets are valid in the full
            // text. What follows the head has no runs.
            const QString head = contents.left(headLength);
            if (auto scopes = instance->engine->colour(
                    head, languageToAsk(*instance->engine, language), s.budgetMs))
                out.runs = styledRuns(*scopes, instance->theme, head.size());
        }
    }
    if (out.text.size() > kResultLimit) {
        qsizetype cut = kResultLimit;
        // Never half a surrogate pair.
        if (out.text[cut - 1].isHighSurrogate()) --cut;
        out.text.truncate(cut);
        while (!out.runs.empty() && out.runs.back().start >= cut) out.runs.pop_back();
        // The last remaining run may reach over the cut: a run from 90 with length 20 and a cut at
        // 100 keeps a length of 10.
        if (!out.runs.empty())
            out.runs.back().length = std::min(out.runs.back().length, cut - out.runs.back().start);
    }
    return out;
}

// Both themes and the state hold the engine, so all three must let go before its thread is
// stopped. An empty folder list brings back the default places.
void CodeHighlightService::resetForTesting(QStringList folders, int budgetMs) {
    ServiceState& s = state();
    std::lock_guard lock(s.lock);
    s.light.reset();
    s.dark.reset();
    s.engine.reset();
    s.loggedMissingBundle = false;
    s.folders = std::move(folders);
    s.budgetMs = budgetMs;
}

bool CodeHighlightService::loggedMissingResources() {
    ServiceState& s = state();
    std::lock_guard lock(s.lock);
    return s.loggedMissingBundle;
}

}  // namespace tarnix::preview

#include "code_highlight.moc"
