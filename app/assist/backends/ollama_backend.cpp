/*
 * Answers prompts with a model of an Ollama server and tells beforehand whether the configured
 * model can be used. The background work holds the shared State by its own reference, so it may
 * outlive the backend object. Both the availability check and stream() look the model up in the
 * installed list, and both keep what they learn of its capabilities in State, so a check made
 * first spares the stream those requests.
 */
#include "assist/backends/ollama_backend.h"

#include <QtConcurrent/QtConcurrentRun>

#include <nlohmann/json.hpp>

namespace tarnix::assist {

// Built in place through its constructor, as the mutex can be neither copied nor moved. Only
// cachedCapabilities changes after construction; the other data is read without the lock.
struct OllamaBackend::State {
    State(LocalServerEndpoint e, QString m, qint64 context, ServerLinks l)
        : endpoint(std::move(e)), model(std::move(m)), contextTokens(context), links(l) {}
    LocalServerEndpoint endpoint;
    QString model;
    qint64 contextTokens;
    ServerLinks links;
    std::mutex lock;
    // Guarded by `lock`. Nothing means not learned yet; an empty set is a learned answer and stops
    // further asking.
    std::optional<QSet<QString>> cachedCapabilities;
};

namespace {

// Thrown by the parsing helpers, which have no endpoint to make an error from; installed() turns
// it into the endpoint's error.
struct Unreadable {};

using nlohmann::json;

json parseObject(std::string_view bytes) {
    // With exceptions off, broken JSON comes back as a discarded value, which is no object either,
    // so one test covers both.
    json doc = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!doc.is_object()) throw Unreadable{};
    return doc;
}

// An optional member of a type: absent or null is none, another type unreadable.
std::optional<QString> optionalString(const json& o, const char* key) {
    const auto v = o.find(key);
    if (v == o.end() || v->is_null()) return std::nullopt;
    if (!v->is_string()) throw Unreadable{};
    return QString::fromStdString(v->get_ref<const std::string&>());
}

// Nothing and an empty set must stay apart: capabilities() takes an empty set as the answer but
// asks "api/show" when there is none.
std::optional<QSet<QString>> optionalStrings(const json& o, const char* key) {
    const auto v = o.find(key);
    if (v == o.end() || v->is_null()) return std::nullopt;
    if (!v->is_array()) throw Unreadable{};
    QSet<QString> out;
    for (const json& item : *v) {
        if (!item.is_string()) throw Unreadable{};
        out.insert(QString::fromStdString(item.get_ref<const std::string&>()));
    }
    return out;
}

std::vector<OllamaBackend::Installed> installed(const LocalServerEndpoint& endpoint,
                                                const ServerLinks& links) {
    NetRequest request = endpoint.request("api/tags", links.timeouts.plain);
    request.headers = {"Accept: application/json"};
    CancelToken token(links.net());
    const std::string body = endpoint.fetch(std::move(request), token);
    try {
        const json tags = parseObject(body);
        std::vector<OllamaBackend::Installed> out;
        const auto models = tags.find("models");
        // No list at all counts as no installed models, while one entry without a string name
        // makes the whole reply unreadable.
        if (models == tags.end() || models->is_null()) return out;
        if (!models->is_array()) throw Unreadable{};
        for (const json& m : *models) {
            if (!m.is_object()) throw Unreadable{};
            const std::optional<QString> name = optionalString(m, "name");
            if (!name) throw Unreadable{};
            out.push_back({*name, optionalString(m, "model"), optionalStrings(m, "capabilities")});
        }
        return out;
    } catch (const Unreadable&) {
        throw endpoint.unreadable();
    }
}

// Uses the set from the tags entry when there is one, else asks "api/show". A failure of that
// request gives an empty set, so callers need no error path for it.
QSet<QString> capabilities(const OllamaBackend::State& s, const OllamaBackend::Installed& model) {
    if (model.capabilities) return *model.capabilities;
    NetRequest request = s.endpoint.request("api/show", s.links.timeouts.plain);
    request.method = "POST";
    request.headers = {"Accept: application/json", "Content-Type: application/json"};
    request.body = requestBody({{"model", model.name.toStdString()}});
    try {
        CancelToken token(s.links.net());
        const json show = parseObject(s.endpoint.fetch(std::move(request), token));
        return optionalStrings(show, "capabilities").value_or(QSet<QString>());
    } catch (...) {
        return {};
    }
}

// The first match in the server's order wins. The pointer leads into `models`, so it holds only
// while that vector lives unchanged.
const OllamaBackend::Installed* firstMatch(const std::vector<OllamaBackend::Installed>& models,
                                           const QString& wanted) {
    for (const auto& m : models)
        if (m.matches(wanted)) return &m;
    return nullptr;
}

// Answers from the cache when it is filled, else lists the models and learns the capabilities of
// the configured one. A failed list or a missing model gives false and stores nothing, so the next
// stream asks again.
bool thinkingSupported(OllamaBackend::State& s, CancelToken& token) {
    {
        // Held only for the look-up, not during the requests below, so a slow server does not
        // block others that need the cache.
        std::lock_guard lock(s.lock);
        if (s.cachedCapabilities) return s.cachedCapabilities->contains(QStringLiteral("thinking"));
    }
    std::vector<OllamaBackend::Installed> models;
    try {
        models = installed(s.endpoint, s.links);
    } catch (...) {
        return false;
    }
    // The list was fetched with a token of its own, so the stream's cancel is looked at here,
    // before another request may start.
    if (token.cancelled()) throw Cancelled{};
    const OllamaBackend::Installed* match = firstMatch(models, s.model);
    if (match == nullptr) return false;
    QSet<QString> caps = capabilities(s, *match);
    const bool thinking = caps.contains(QStringLiteral("thinking"));
    std::lock_guard lock(s.lock);
    s.cachedCapabilities = std::move(caps);
    return thinking;
}

}  // namespace

// Compares without regard to case, against both names an entry may carry. A wanted "Foo" takes
// "foo" or "foo:latest" but not "foo:7b"; a wanted "foo:7b" has a colon and takes only that name.
bool OllamaBackend::Installed::matches(const QString& wanted) const {
    const QString w = wanted.toLower();
    std::vector<QString> candidates{name.toLower()};
    if (model) candidates.push_back(model->toLower());
    for (const QString& c : candidates)
        if (c == w || (!w.contains(u':') && c == w + QStringLiteral(":latest"))) return true;
    return false;
}

OllamaBackend::OllamaBackend(ServerURL baseURL, const QString& model, qint64 contextTokens,
                             ServerLinks links)
    : state_(std::make_shared<State>(
          LocalServerEndpoint(LocalServerEndpoint::Dialect::ollama, std::move(baseURL)),
          model.trimmed(), usableContextTokens(contextTokens), links)) {
    // Set in the body because descriptor_ is declared before state_ and would be initialised
    // first, with no state to read from.
    descriptor_ = {AssistMode::local, QStringLiteral("Ollama"), state_->model,
                   state_->endpoint.destination(), false};
}

QFuture<AssistAvailability> OllamaBackend::checkAvailability() {
    return QtConcurrent::run([s = state_]() -> AssistAvailability {
        std::vector<Installed> models;
        try {
            models = installed(s->endpoint, s->links);
        } catch (const AssistError& e) {
            return AssistAvailability::unavailable(e);
        } catch (...) {
            return AssistAvailability::unavailable(s->endpoint.availabilityCancelled());
        }
        // Checked after the list came, since the message for a missing choice is built from the
        // installed names.
        if (s->model.isEmpty()) {
            std::vector<QString> names;
            for (const auto& m : models) names.push_back(m.name);
            return AssistAvailability::unavailable(s->endpoint.chooseModel(names));
        }
        const Installed* match = firstMatch(models, s->model);
        if (match == nullptr)
            return AssistAvailability::unavailable(s->endpoint.modelNotFound(s->model));
        // May send a second request, so it runs before the lock is taken.
        QSet<QString> caps = capabilities(*s, *match);
        std::lock_guard lock(s->lock);
        s->cachedCapabilities = std::move(caps);
        return AssistAvailability::available();
    });
}

// stream() indexes the parsed members by position through its enum, so both orders must change
// together. The empty path stands for the whole line.
const std::vector<std::vector<JsonMembers::Step>>& OllamaBackend::streamMembers() {
    static const std::vector<std::vector<JsonMembers::Step>> members = {
        {}, {"error"}, {"message"}, {"message", "content"}, {"done"}, {"done_reason"}};
    return members;
}

// A quarter of the window, at most 2048, goes to the output; the first figure is three times the
// rest. 4096 gives 1024 and (4096 - 1024) * 3 = 9216; 16384 hits the cap and gives 2048 and 43008.
AssistBudget OllamaBackend::budgetFor(qint64 contextTokens) {
    const qint64 output = std::min<qint64>(contextTokens / 4, 2048);
    return {static_cast<qsizetype>((contextTokens - output) * 3), static_cast<int>(output)};
}

QFuture<AssistBudget> OllamaBackend::budget() {
    return QtFuture::makeReadyFuture(budgetFor(state_->contextTokens));
}

QFuture<AssistWindowReport> OllamaBackend::window() {
    return QtFuture::makeReadyFuture(AssistWindowReport{state_->contextTokens, true});
}

QFuture<AssistPromptFit> OllamaBackend::measure(const AssistPrompt&) {
    return QtFuture::makeReadyFuture(AssistPromptFit::unknown());
}

std::unique_ptr<AssistStream> OllamaBackend::stream(const AssistPrompt& prompt,
                                                    std::function<void(AssistStreamItem)> deliver) {
    auto body = [s = state_, prompt](AnswerOutput& out, CancelToken& token) {
        if (s->model.isEmpty()) throw noModelChosen();
        const bool think = thinkingSupported(*s, token);
        json request = {{"model", s->model.toStdString()},
                        {"messages",
                         {chatMessage(QStringLiteral("system"), prompt.system),
                          chatMessage(QStringLiteral("user"), prompt.user)}},
                        {"stream", true},
                        {"options",
                         {{"temperature", 0.2},
                          {"num_ctx", s->contextTokens},
                          {"num_predict", prompt.maxOutputTokens}}},
                        {"keep_alive", "5m"}};
        // Sent only for a model that lists thinking; for others, or when that could not be
        // learned, the field is left out.
        if (think) request["think"] = false;
        NetRequest r = s->endpoint.request("api/chat", s->links.timeouts.chat);
        r.method = "POST";
        r.headers = {"Accept: application/x-ndjson", "Content-Type: application/json"};
        r.body = requestBody(request);
        auto bytes = s->endpoint.open(std::move(r), s->model, token);
        using Type = JsonMembers::Type;
        enum { kChunk, kError, kMessage, kContent, kDone, kReason };
        JsonMembers chunk(OllamaBackend::streamMembers());
        // An optional member of a type: absent or null is none, another type unreadable.
        const auto optional = [&](std::size_t member, Type type) {
            if (chunk[member].missing()) return false;
            if (chunk[member].type != type) throw s->endpoint.unreadable();
            return true;
        };
        // The callback returns true to stop at the line marked done. Running out of lines before
        // that is an error, even when text was already delivered.
        const bool stopped = s->endpoint.forEachLine(
            *bytes, token, s->links.limits.replyBytes, [&](std::string_view line) {
                if (!chunk.read(line) || chunk[kChunk].type != Type::object)
                    throw s->endpoint.unreadable();
                const bool error = optional(kError, Type::string);
                const bool message = optional(kMessage, Type::object);
                const bool content = message && optional(kContent, Type::string);
                const bool done = optional(kDone, Type::boolean) && chunk[kDone].flag;
                const bool reason = optional(kReason, Type::string);
                if (error) throw s->endpoint.failedMidway(chunk[kError].text);
                // Comes before the done test, so text on the final line is not lost.
                if (content && !chunk[kContent].text.isEmpty()) out.append(chunk[kContent].text);
                if (done) {
                    const bool truncated = reason && chunk[kReason].text == u"length";
                    out.send(AssistStreamEvent::finished(truncated
                                                             ? AssistFinishReason::truncated()
                                                             : AssistFinishReason::complete()));
                    return true;
                }
                return false;
            });
        if (!stopped) throw s->endpoint.endedEarly();
    };
    return runStream(state_->endpoint, state_->links, std::move(body), std::move(deliver));
}

// Needs no State: it builds its own endpoint and asks on the caller's thread.
std::vector<QString> OllamaBackend::listModels(const ServerURL& baseURL, ServerLinks links) {
    const LocalServerEndpoint endpoint(LocalServerEndpoint::Dialect::ollama, baseURL);
    std::vector<QString> names;
    for (const auto& m : installed(endpoint, links)) names.push_back(m.name);
    return names;
}

}  // namespace tarnix::assist
