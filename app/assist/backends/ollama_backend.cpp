#include "assist/backends/ollama_backend.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtConcurrent/QtConcurrentRun>

namespace tarnix::assist {

struct OllamaBackend::State {
    State(LocalServerEndpoint e, QString m, qint64 context, ServerLinks l)
        : endpoint(std::move(e)), model(std::move(m)), contextTokens(context), links(l) {}
    LocalServerEndpoint endpoint;
    QString model;
    qint64 contextTokens;
    ServerLinks links;
    std::mutex lock;
    std::optional<QSet<QString>> cachedCapabilities;
};

namespace {

struct Unreadable {};

QJsonObject parseObject(std::string_view bytes) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) throw Unreadable{};
    return doc.object();
}

// An optional member of a type: absent or null is none, another type unreadable.
std::optional<QString> optionalString(const QJsonObject& o, QStringView key) {
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    if (!v.isString()) throw Unreadable{};
    return v.toString();
}

std::optional<QSet<QString>> optionalStrings(const QJsonObject& o, QStringView key) {
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    if (!v.isArray()) throw Unreadable{};
    QSet<QString> out;
    for (const QJsonValue& item : v.toArray()) {
        if (!item.isString()) throw Unreadable{};
        out.insert(item.toString());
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
        const QJsonObject tags = parseObject(body);
        std::vector<OllamaBackend::Installed> out;
        const QJsonValue models = tags.value(u"models");
        if (models.isUndefined() || models.isNull()) return out;
        if (!models.isArray()) throw Unreadable{};
        for (const QJsonValue& entry : models.toArray()) {
            if (!entry.isObject()) throw Unreadable{};
            const QJsonObject m = entry.toObject();
            const std::optional<QString> name = optionalString(m, u"name");
            if (!name) throw Unreadable{};
            out.push_back(
                {*name, optionalString(m, u"model"), optionalStrings(m, u"capabilities")});
        }
        return out;
    } catch (const Unreadable&) {
        throw endpoint.unreadable();
    }
}

QSet<QString> capabilities(const OllamaBackend::State& s, const OllamaBackend::Installed& model) {
    if (model.capabilities) return *model.capabilities;
    NetRequest request = s.endpoint.request("api/show", s.links.timeouts.plain);
    request.method = "POST";
    request.headers = {"Accept: application/json", "Content-Type: application/json"};
    request.body = QJsonDocument(QJsonObject{{QStringLiteral("model"), model.name}})
                       .toJson(QJsonDocument::Compact)
                       .toStdString();
    try {
        CancelToken token(s.links.net());
        const QJsonObject show = parseObject(s.endpoint.fetch(std::move(request), token));
        return optionalStrings(show, u"capabilities").value_or(QSet<QString>());
    } catch (...) {
        return {};
    }
}

const OllamaBackend::Installed* firstMatch(const std::vector<OllamaBackend::Installed>& models,
                                           const QString& wanted) {
    for (const auto& m : models)
        if (m.matches(wanted)) return &m;
    return nullptr;
}

bool thinkingSupported(OllamaBackend::State& s, CancelToken& token) {
    {
        std::lock_guard lock(s.lock);
        if (s.cachedCapabilities) return s.cachedCapabilities->contains(QStringLiteral("thinking"));
    }
    std::vector<OllamaBackend::Installed> models;
    try {
        models = installed(s.endpoint, s.links);
    } catch (...) {
        return false;
    }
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
        if (s->model.isEmpty()) {
            std::vector<QString> names;
            for (const auto& m : models) names.push_back(m.name);
            return AssistAvailability::unavailable(s->endpoint.chooseModel(names));
        }
        const Installed* match = firstMatch(models, s->model);
        if (match == nullptr)
            return AssistAvailability::unavailable(s->endpoint.modelNotFound(s->model));
        QSet<QString> caps = capabilities(*s, *match);
        std::lock_guard lock(s->lock);
        s->cachedCapabilities = std::move(caps);
        return AssistAvailability::available();
    });
}

const std::vector<std::vector<JsonMembers::Step>>& OllamaBackend::streamMembers() {
    static const std::vector<std::vector<JsonMembers::Step>> members = {
        {}, {"error"}, {"message"}, {"message", "content"}, {"done"}, {"done_reason"}};
    return members;
}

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
        QJsonObject request{{QStringLiteral("model"), s->model},
                            {QStringLiteral("messages"),
                             QJsonArray{chatMessage(QStringLiteral("system"), prompt.system),
                                        chatMessage(QStringLiteral("user"), prompt.user)}},
                            {QStringLiteral("stream"), true},
                            {QStringLiteral("options"),
                             QJsonObject{{QStringLiteral("temperature"), 0.2},
                                         {QStringLiteral("num_ctx"), s->contextTokens},
                                         {QStringLiteral("num_predict"), prompt.maxOutputTokens}}},
                            {QStringLiteral("keep_alive"), QStringLiteral("5m")}};
        if (think) request.insert(QStringLiteral("think"), false);
        NetRequest r = s->endpoint.request("api/chat", s->links.timeouts.chat);
        r.method = "POST";
        r.headers = {"Accept: application/x-ndjson", "Content-Type: application/json"};
        r.body = QJsonDocument(request).toJson(QJsonDocument::Compact).toStdString();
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

std::vector<QString> OllamaBackend::listModels(const ServerURL& baseURL, ServerLinks links) {
    const LocalServerEndpoint endpoint(LocalServerEndpoint::Dialect::ollama, baseURL);
    std::vector<QString> names;
    for (const auto& m : installed(endpoint, links)) names.push_back(m.name);
    return names;
}

}  // namespace tarnix::assist
