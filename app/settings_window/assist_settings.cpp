/*
 * Keeps the form's text apart from the saved settings and moves it across on commit. The edit
 * functions change only the Server records; the commit functions validate, save through the store
 * and emit changed() so the view draws again. refresh() goes the other way and overwrites the
 * records from the store. runCheck() and refreshModels() share one status line and answer through
 * callbacks, which compare the generation number they were started with against the current one
 * before writing to it.
 */
#include "settings_window/assist_settings.h"

#include "assist/backends/ollama_backend.h"
#include "assist/backends/server_url.h"

#include <QLocale>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>

#include "settings/settings_store.h"
#include "settings_window/qt_text.h"

namespace tarnix::settings_window {

using settings::AssistSettings;
using settings::Settings;

namespace {

// These helpers are the one place that maps a runtime to its saved fields. Anything but ollama,
// the on-device runtime included, gets the OpenAI-compatible field.
std::string& savedURL(AssistSettings& a, LocalRuntime runtime) {
    return runtime == LocalRuntime::ollama ? a.ollamaURL : a.openAICompatibleURL;
}
const std::string& savedURL(const AssistSettings& a, LocalRuntime runtime) {
    return runtime == LocalRuntime::ollama ? a.ollamaURL : a.openAICompatibleURL;
}
std::string& savedModel(AssistSettings& a, LocalRuntime runtime) {
    return runtime == LocalRuntime::ollama ? a.ollamaModel : a.openAICompatibleModel;
}
const std::string& savedModel(const AssistSettings& a, LocalRuntime runtime) {
    return runtime == LocalRuntime::ollama ? a.ollamaModel : a.openAICompatibleModel;
}

const AssistSettings& assist(const settings::SettingsStore& store) {
    return store.settings().assist;
}

}  // namespace

AssistSettingsController::AssistSettingsController(Links links, QObject* parent)
    : QObject(parent), links_(std::move(links)) {
    // A mode chosen in the assistant moves the pop-up; other fields are not
    // reloaded from outside while the tab is open.
    connect(links_.store, &settings::SettingsStore::settingsDidChange, this,
            [this] { Q_EMIT changed(); });
    // A save that failed took the change back: the fields show what is kept.
    connect(links_.store, &settings::SettingsStore::saveFailed, this,
            &AssistSettingsController::refresh);
    // Reads through links_.store, so the store must be set before construction.
    refresh();
}

bool AssistSettingsController::modeIsLocal() const {
    return assist(*links_.store).mode == settings::AssistMode::local;
}

LocalRuntime AssistSettingsController::runtime() const {
    return assist(*links_.store).localRuntime;
}

bool AssistSettingsController::images() const {
    return assist(*links_.store).openAICompatibleImages;
}

const AssistSettingsController::Server& AssistSettingsController::server(
    LocalRuntime runtime) const {
    return runtime == LocalRuntime::ollama ? ollama_ : openAI_;
}

// The on-device runtime has no record of its own and would get openAI_, so it has to be ruled out
// first, as commitServerEdits() and refreshModels() do.
AssistSettingsController::Server& AssistSettingsController::serverRef(LocalRuntime runtime) {
    return runtime == LocalRuntime::ollama ? ollama_ : openAI_;
}

AssistSettingsController::Element AssistSettingsController::urlElement(LocalRuntime runtime) {
    return runtime == LocalRuntime::ollama ? Element::ollamaURL : Element::openAIURL;
}

AssistSettingsController::Element AssistSettingsController::contextElement(LocalRuntime runtime) {
    return runtime == LocalRuntime::ollama ? Element::ollamaContext : Element::openAIContext;
}

template <class F>
void AssistSettingsController::save(F&& change) {
    // The change is applied to the store's settings first and then written; a failed write comes
    // back through saveFailed, which runs refresh().
    links_.store->update([&](Settings& s) { change(s.assist); });
    links_.store->save();
}

void AssistSettingsController::refresh() {
    const AssistSettings& a = assist(*links_.store);
    for (Server* s : {&ollama_, &openAI_}) {
        s->url = q(savedURL(a, s->runtime));
        s->model = q(savedModel(a, s->runtime));
        // Both records show the same number, since the context size is saved once for the two
        // servers.
        s->context = QString::number(a.localContextTokens);
        s->urlError.clear();
        s->contextError.clear();
    }
    // For a server, the old status line goes and answers still on their way lose their claim to
    // it. For the on-device runtime the line stays until a new check replaces it.
    if (a.localRuntime != LocalRuntime::onDevice) invalidateStatus();
    Q_EMIT changed();
}

void AssistSettingsController::appearing() {
    refresh();
    if (runtime() == LocalRuntime::onDevice) runCheck();
}

// The result is ignored because nothing can be corrected once the tab hides: valid fields are
// saved, an invalid one keeps its saved value.
void AssistSettingsController::disappearing() {
    (void)commitServerEdits();
}

void AssistSettingsController::setModeIndex(int index) {
    const std::optional<settings::AssistMode> mode =
        index == 1 ? std::optional(settings::AssistMode::local) : std::nullopt;
    // Choosing the mode already saved returns here, without a needless write.
    if (mode == assist(*links_.store).mode) return;
    save([&](AssistSettings& a) { a.mode = mode; });
}

void AssistSettingsController::chooseRuntime(std::optional<LocalRuntime> chosen) {
    if (!chosen) {
        Q_EMIT changed();  // the saved runtime's item is selected again
        return;
    }
    if (*chosen == runtime()) return;
    (void)commitServerEdits();  // the server being left keeps what was typed
    // The commit above works on the saved runtime, so it has to run before this line replaces it.
    save([&](AssistSettings& a) { a.localRuntime = *chosen; });
    // Must come before runCheck(): done afterwards, it would wipe "Checking…" and discard the
    // answer of the check just started.
    invalidateStatus();
    Q_EMIT changed();
    if (*chosen == LocalRuntime::onDevice) runCheck();
}

void AssistSettingsController::setImages(bool on) {
    save([&](AssistSettings& a) { a.openAICompatibleImages = on; });
}

// Typed text is only held in the record; refresh() discards it unless a commit came first.
void AssistSettingsController::editURL(LocalRuntime runtime, const QString& text) {
    serverRef(runtime).url = text;
}
void AssistSettingsController::editModel(LocalRuntime runtime, const QString& text) {
    serverRef(runtime).model = text;
}
void AssistSettingsController::editContext(LocalRuntime runtime, const QString& text) {
    serverRef(runtime).context = text;
}

bool AssistSettingsController::commitServerEdits() {
    const LocalRuntime r = runtime();
    if (r == LocalRuntime::onDevice) return true;
    const bool urlOK = commitURL(r);
    commitModel(r);
    // Each commit runs on its own line and the results are joined afterwards. Joined directly with
    // &&, a bad address would keep the context from being checked and saved.
    const bool contextOK = commitContext(r);
    return urlOK && contextOK;
}

bool AssistSettingsController::commitURL(LocalRuntime runtime) {
    Server& s = serverRef(runtime);
    const std::optional<QString> url = validatedURL(s.url);
    if (!url) {
        showError(s.urlError, urlMessage(runtime), urlElement(runtime));
        return false;
    }
    showError(s.urlError, {}, urlElement(runtime));
    // The field takes the text of the parsed address, which is also what gets compared and saved.
    s.url = *url;
    if (url->toStdString() != savedURL(assist(*links_.store), runtime)) {
        save([&](AssistSettings& a) { savedURL(a, runtime) = url->toStdString(); });
        s.modelItems.clear();  // another server's list; the typed name stays
        // The status line spoke of the previous address, and so would any answer still pending.
        invalidateStatus();
    }
    Q_EMIT changed();
    return true;
}

void AssistSettingsController::commitModel(LocalRuntime runtime) {
    Server& s = serverRef(runtime);
    // An empty name is valid and is saved like any other.
    s.model = s.model.trimmed();
    if (s.model.toStdString() != savedModel(assist(*links_.store), runtime)) {
        const std::string model = s.model.toStdString();
        save([&](AssistSettings& a) { savedModel(a, runtime) = model; });
        invalidateStatus();
    }
    Q_EMIT changed();
}

bool AssistSettingsController::commitContext(LocalRuntime runtime) {
    Server& s = serverRef(runtime);
    const std::optional<std::int64_t> n = wholeNumber(s.context);
    if (!n) {
        showError(s.contextError, contextMessage(), contextElement(runtime));
        return false;
    }
    showError(s.contextError, {}, contextElement(runtime));
    // A number out of range is corrected without an error: 1000 becomes 2048 and 200000 becomes
    // 131072, and the fields show the corrected value.
    const std::int64_t clamped = std::clamp(*n, kMinContext, kMaxContext);
    if (clamped != assist(*links_.store).localContextTokens)
        save([&](AssistSettings& a) { a.localContextTokens = clamped; });
    // One setting shared by both servers.
    ollama_.context = openAI_.context = QString::number(clamped);
    Q_EMIT changed();
    return true;
}

void AssistSettingsController::showError(QString& label, const QString& text, Element element) {
    // Spoken only when the label goes from empty to filled, so committing the same bad text again
    // does not repeat the announcement.
    const bool appears = label.isEmpty() && !text.isEmpty();
    label = text;
    Q_EMIT changed();
    if (appears) Q_EMIT announce(element, text);
}

void AssistSettingsController::invalidateStatus() {
    // A pending callback holds the old numbers: one started as 3 finds 4 here and leaves the
    // status line alone.
    ++statusGeneration_;
    ++checkGeneration_;
    // That check can no longer enable its button, because its number is out of date, so it is
    // enabled here.
    checkEnabled_ = true;
    status_.clear();
}

void AssistSettingsController::check() {
    // With an invalid field no check starts; the error under the field is shown instead.
    if (commitServerEdits()) runCheck();
}

void AssistSettingsController::runCheck() {
    if (!links_.checkLocal) return;
    const int statusGen = ++statusGeneration_;
    status_ = QStringLiteral("Checking\u2026");
    // Two counters, because refreshModels() takes over the status line but not the button. A check
    // overtaken that way still enables its button, yet its answer is not shown.
    const int checkGen = ++checkGeneration_;
    checkEnabled_ = false;
    Q_EMIT changed();
    QPointer<AssistSettingsController> self(this);
    // All state is set before this call, as the answer may arrive during it. It may also arrive
    // after the controller is gone, which the QPointer detects.
    links_.checkLocal([self, statusGen, checkGen](std::string answer) {
        if (!self) return;
        if (self->checkGeneration_ == checkGen) self->checkEnabled_ = true;
        if (self->statusGeneration_ == statusGen) {
            self->status_ = q(answer);
            Q_EMIT self->changed();
            Q_EMIT self->announce(Element::status, self->status_);
        } else {
            Q_EMIT self->changed();
        }
    });
}

void AssistSettingsController::refreshModels(LocalRuntime runtime) {
    if (!links_.listModels || runtime == LocalRuntime::onDevice) return;
    if (!commitServerEdits()) return;  // the error under the field says why
    const int gen = ++statusGeneration_;
    status_ = QStringLiteral("Loading models\u2026");
    // Taken after the commit, so it is the address now in use; the callback compares it with the
    // one saved by then.
    const std::string address = savedURL(assist(*links_.store), runtime);
    serverRef(runtime).refreshEnabled = false;
    Q_EMIT changed();
    QPointer<AssistSettingsController> self(this);
    links_.listModels(runtime, [self, gen, runtime, address](ModelList list) {
        if (!self) return;
        Server& s = self->serverRef(runtime);
        // Done before the test below, so that an answer that is thrown away still gives the button
        // back.
        s.refreshEnabled = true;
        const AssistSettings& a = assist(*self->links_.store);
        if (self->statusGeneration_ != gen || savedURL(a, runtime) != address) {
            Q_EMIT self->changed();
            return;  // asked of another server, or the line has a newer owner
        }
        if (list.error) {
            // On an error the model list from an earlier answer stays.
            self->status_ = q(*list.error);
        } else {
            s.modelItems.clear();
            for (const std::string& name : list.names) s.modelItems << q(name);
            self->status_ = modelListSummary(list.names, q(savedModel(a, runtime)), runtime);
        }
        Q_EMIT self->changed();
        Q_EMIT self->announce(Element::status, self->status_);
    });
}

std::optional<QString> AssistSettingsController::validatedURL(const QString& text) {
    // The loopback rule is applied by assist::serverURL(); an address it refuses gives no value,
    // which commitURL() turns into the error text.
    if (const std::optional<assist::ServerURL> url = assist::serverURL(text.toStdString()))
        return q(url->text());
    return std::nullopt;
}

std::optional<std::int64_t> AssistSettingsController::wholeNumber(const QString& text) {
    QString t = text.trimmed();
    // Both no-break spaces become plain ones, so the pattern needs to know only one kind of space.
    t.replace(QChar(0x00A0), u' ').replace(QChar(0x202F), u' ');
    static const QRegularExpression pattern(
        QStringLiteral("^([0-9]+|[0-9]{1,3}([,. _][0-9]{3})+)$"));
    // Groups after the first need exactly three digits: "8,192" passes and "8,19" does not.
    // Separators may differ within a number, so "1,234.567" reads as 1234567. Signs are refused.
    if (!pattern.match(t).hasMatch()) return std::nullopt;
    QString digits;
    for (QChar c : t)
        if (c >= u'0' && c <= u'9') digits += c;
    bool ok = false;
    const qlonglong value = digits.toLongLong(&ok);
    // The pattern sets no limit on length, so a number too large for 64 bits is caught here.
    if (!ok) return std::nullopt;
    return value;
}

QString AssistSettingsController::modelListSummary(const std::vector<std::string>& names,
                                                   const QString& current, LocalRuntime runtime) {
    if (names.empty())
        return QStringLiteral(
            "The server reported no models. Install or load one, then choose Refresh Models.");
    const QString head = names.size() == 1 ? QStringLiteral("Found 1 model")
                                           : QStringLiteral("Found %1 models").arg(names.size());
    // With no model configured there is nothing to look for in the list.
    if (current.isEmpty()) return head + QStringLiteral(". Choose one from the Model list.");
    for (const std::string& name : names) {
        const bool listed = runtime == LocalRuntime::ollama
                                ? assist::OllamaBackend::Installed{q(name), {}, {}}.matches(current)
                                : q(name) == current;
        if (listed) return head + u'.';
    }
    // Reached when no name matched, giving for example: Found 2 models; “x” is not one of them.
    return head + QStringLiteral("; \u201c") + current +
           QStringLiteral("\u201d is not one of them.");
}

QString AssistSettingsController::contextMessage() {
    // The limits are written with the user's own digit grouping, such as 2,048 in an English
    // locale.
    const QLocale locale;
    return QStringLiteral("Enter a whole number of tokens from ") +
           locale.toString(static_cast<qlonglong>(kMinContext)) + QStringLiteral(" to ") +
           locale.toString(static_cast<qlonglong>(kMaxContext)) + u'.';
}

QString AssistSettingsController::urlMessage(LocalRuntime runtime) {
    // A default-constructed settings object supplies the example address, so the message follows
    // the defaults if they change.
    const AssistSettings defaults;
    return QStringLiteral(
               "Enter a local http:// or https:// address (localhost, 127.0.0.1 or ::1), such "
               "as ") +
           q(savedURL(defaults, runtime)) +
           QStringLiteral(". The previous address is still in use.");
}

}  // namespace tarnix::settings_window

#include "moc_assist_settings.cpp"
