/*
 * Answers prompts through a server with an OpenAI-compatible chat interface, and reports its
 * readiness and context size. The model list is read in two ways: available() takes the ids
 * strictly for the availability check, while ModelListContext searches leniently for the context
 * length that budget() and window() use. stream() posts the chat request and reads the reply line
 * by line, keeping the finish reason until the lines end. State is only read after construction,
 * so the background tasks share it without a lock.
 */
#include "assist/backends/openai_backend.h"

#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

#include <nlohmann/json.hpp>

namespace tarnix::assist {

struct OpenAICompatibleBackend::State {
    LocalServerEndpoint endpoint;
    QString model;
    qint64 contextTokens;
    ServerLinks links;
};

namespace {

using nlohmann::json;

// The order is the priority: the first key with a positive value wins, whatever the later ones
// say.
constexpr const char* kKeys[] = {"context_length", "context_window", "max_model_len",
                                 "max_context_length", "n_ctx"};

// The member `name` of `object`, null when there is none.
const json& member(const json& object, const char* name) {
    // One lasting null, so that a reference can be returned for a missing member. Otherwise the
    // result points into `object`, which must outlive it.
    static const json none;
    const auto it = object.find(name);
    return it == object.end() ? none : *it;
}

// Tries the entry's own keys first, then those of objects directly inside it, no deeper. {"n_ctx":
// 4096, "meta": {"context_length": 32768}} gives 4096.
std::optional<qint64> lengthIn(const json& entry) {
    for (const char* key : kKeys)
        if (const auto n = ModelListContext::positive(member(entry, key))) return n;
    for (const auto& [name, nested] : entry.items()) {
        if (!nested.is_object()) continue;
        for (const char* key : kKeys)
            if (const auto n = ModelListContext::positive(member(nested, key))) return n;
    }
    return std::nullopt;
}

QString text(const json& string) {
    return QString::fromStdString(string.get_ref<const std::string&>());
}

// A failed request or an unusable reply counts as no report, so budget() and window() fall back to
// the configured size instead of failing.
std::optional<qint64> reportedContextLength(const OpenAICompatibleBackend::State& s) {
    if (s.model.isEmpty()) return std::nullopt;
    NetRequest request = s.endpoint.request("models", s.links.timeouts.plain);
    request.headers = {"Accept: application/json"};
    try {
        CancelToken token(s.links.net());
        return ModelListContext::length(s.model, s.endpoint.fetch(std::move(request), token));
    } catch (...) {
        return std::nullopt;
    }
}

// A report can only lower the configured size: with 8192 configured, 4096 gives 4096, while 32768
// or no report gives 8192.
qint64 effectiveSize(const OpenAICompatibleBackend::State& s,
                     const std::optional<qint64>& reported) {
    return reported && *reported > 0 && *reported < s.contextTokens ? *reported : s.contextTokens;
}

}  // namespace

std::optional<qint64> ModelListContext::positive(const json& value) {
    if (value.is_number()) {
        // Its whole part, whether written as an integer, a fraction or
        // with an exponent.
        const double d = value.get<double>();
        // The upper bound is 2 to the 63rd, the first value qint64 cannot hold; casting from there
        // on would be undefined. A fraction such as 0.5 passes this test but truncates to 0 and is
        // refused below.
        if (d > 0 && d < 9223372036854775808.0) {
            const auto n = static_cast<qint64>(std::trunc(d));
            if (n > 0) return n;
        }
        return std::nullopt;
    }
    if (value.is_string()) {
        const QString digits = blankTrimmed(text(value));
        if (digits.isEmpty()) return std::nullopt;
        // Skips one sign so that the test below sees digits only. "-5" gets through it and fails
        // at n > 0, "8k" fails the test itself, and a number too large for qint64 leaves ok false.
        qsizetype i = (digits[0] == u'+' || digits[0] == u'-') ? 1 : 0;
        if (i == digits.size()) return std::nullopt;
        for (qsizetype j = i; j < digits.size(); ++j)
            if (digits[j] < u'0' || digits[j] > u'9') return std::nullopt;
        bool ok = false;
        const qint64 n = digits.toLongLong(&ok);
        if (ok && n > 0) return n;
    }
    return std::nullopt;
}

// Looks for the model by id, or by name when the id is no string, without regard to case. The
// first match settles it, even when it holds no length. `model` must not be empty, as an entry
// with neither field compares as an empty string; reportedContextLength() sees to that.
std::optional<qint64> ModelListContext::length(const QString& model, std::string_view body) {
    const auto doc = json::parse(body.begin(), body.end(), nullptr, false);
    if (!doc.is_object()) return std::nullopt;
    const json& data = member(doc, "data");
    const json& entries = data.is_array() ? data : member(doc, "models");
    if (!entries.is_array()) return std::nullopt;
    const QString wanted = model.toLower();
    for (const json& entry : entries) {
        if (!entry.is_object()) continue;
        const json& id = member(entry, "id");
        const json& name = id.is_string() ? id : member(entry, "name");
        if ((name.is_string() ? text(name) : QString()).toLower() == wanted) return lengthIn(entry);
    }
    return std::nullopt;
}

OpenAICompatibleBackend::OpenAICompatibleBackend(ServerURL baseURL, const QString& model,
                                                 qint64 contextTokens, bool acceptsImages,
                                                 ServerLinks links)
    : state_(std::make_shared<State>(State{
          LocalServerEndpoint(LocalServerEndpoint::Dialect::openAICompatible, std::move(baseURL)),
          model.trimmed(), usableContextTokens(contextTokens), links})) {
    descriptor_ = {AssistMode::local, QStringLiteral("Local server (OpenAI-compatible)"),
                   state_->model, state_->endpoint.destination(), acceptsImages};
}

// stream() reads these by position through its enum, so both orders must change together. Step 0
// picks the first choice; further choices are not read.
const std::vector<std::vector<JsonMembers::Step>>& OpenAICompatibleBackend::streamMembers() {
    static const std::vector<std::vector<JsonMembers::Step>> members = {
        {},
        {"error"},
        {"error", "message"},
        {"choices"},
        {"choices", 0},
        {"choices", 0, "delta"},
        {"choices", 0, "delta", "content"},
        {"choices", 0, "finish_reason"}};
    return members;
}

// For the text after "error:", where the message sits at the top level and not inside an "error"
// member.
const std::vector<std::vector<JsonMembers::Step>>& OpenAICompatibleBackend::streamErrorMembers() {
    static const std::vector<std::vector<JsonMembers::Step>> members = {{}, {"message"}};
    return members;
}

// Stricter than ModelListContext::length(): one entry without a string id makes the whole reply
// unreadable. A missing or null "data" is an empty list.
std::vector<QString> OpenAICompatibleBackend::available(const LocalServerEndpoint& endpoint,
                                                        ServerLinks links) {
    NetRequest request = endpoint.request("models", links.timeouts.plain);
    request.headers = {"Accept: application/json"};
    CancelToken token(links.net());
    const std::string body = endpoint.fetch(std::move(request), token);
    const auto doc = json::parse(body.begin(), body.end(), nullptr, false);
    if (!doc.is_object()) throw endpoint.unreadable();
    const json& data = member(doc, "data");
    std::vector<QString> ids;
    if (data.is_null()) return ids;
    if (!data.is_array()) throw endpoint.unreadable();
    for (const json& entry : data) {
        if (!entry.is_object() || !member(entry, "id").is_string()) throw endpoint.unreadable();
        ids.push_back(text(member(entry, "id")));
    }
    return ids;
}

QFuture<AssistAvailability> OpenAICompatibleBackend::checkAvailability() {
    return QtConcurrent::run([s = state_]() -> AssistAvailability {
        std::vector<QString> ids;
        try {
            ids = available(s->endpoint, s->links);
        } catch (const AssistError& e) {
            return AssistAvailability::unavailable(e);
        } catch (...) {
            return AssistAvailability::unavailable(s->endpoint.availabilityCancelled());
        }
        if (s->model.isEmpty())
            return AssistAvailability::unavailable(s->endpoint.chooseModel(ids));
        for (const QString& id : ids)
            if (id.compare(s->model, Qt::CaseInsensitive) == 0)
                return AssistAvailability::available();
        return AssistAvailability::unavailable(s->endpoint.modelNotFound(s->model));
    });
}

// Asks the server anew on each call, off the caller's thread. With 32768 configured and 8192
// reported, the size is 8192, the output 2048 and the first figure (8192 - 2048) * 3 = 18432.
QFuture<AssistBudget> OpenAICompatibleBackend::budget() {
    return QtConcurrent::run([s = state_] {
        const qint64 size = effectiveSize(*s, reportedContextLength(*s));
        const qint64 output = std::min<qint64>(size / 4, 2048);
        return AssistBudget{static_cast<qsizetype>((size - output) * 3), static_cast<int>(output)};
    });
}

QFuture<AssistWindowReport> OpenAICompatibleBackend::window() {
    return QtConcurrent::run([s = state_] {
        const std::optional<qint64> reported = reportedContextLength(*s);
        // The flag says that the server reported a length, even when the smaller configured size
        // is the one returned.
        return AssistWindowReport{effectiveSize(*s, reported), reported && *reported > 0};
    });
}

QFuture<AssistPromptFit> OpenAICompatibleBackend::measure(const AssistPrompt&) {
    return QtFuture::makeReadyFuture(AssistPromptFit::unknown());
}

std::unique_ptr<AssistStream> OpenAICompatibleBackend::stream(
    const AssistPrompt& prompt, std::function<void(AssistStreamItem)> deliver) {
    auto body = [s = state_, prompt](AnswerOutput& out, CancelToken& token) {
        if (s->model.isEmpty()) throw noModelChosen();
        const json request = {{"model", s->model.toStdString()},
                              {"messages",
                               {chatMessage(QStringLiteral("system"), prompt.system),
                                chatMessage(QStringLiteral("user"), prompt.user, prompt.images)}},
                              {"stream", true},
                              {"temperature", 0.2},
                              {"max_tokens", prompt.maxOutputTokens}};
        NetRequest r = s->endpoint.request("chat/completions", s->links.timeouts.chat);
        r.method = "POST";
        r.headers = {"Accept: text/event-stream", "Content-Type: application/json"};
        r.body = requestBody(request);
        auto bytes = s->endpoint.open(std::move(r), s->model, token);
        // Held back until the lines end, since more lines, such as the closing "[DONE]", may
        // follow the finish reason and the finished event goes out once.
        std::optional<AssistFinishReason> finish;
        // Tells a reply with no data lines at all, which is unreadable, from one that broke off.
        bool sawData = false;
        using Type = JsonMembers::Type;
        enum { kChunk, kError, kErrorMessage, kChoices, kChoice, kDelta, kContent, kReason };
        JsonMembers chunk(OpenAICompatibleBackend::streamMembers());
        JsonMembers errorLine(OpenAICompatibleBackend::streamErrorMembers());
        const auto text = [](std::string_view bytes) {
            return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
        };
        const bool done = s->endpoint.forEachLine(
            *bytes, token, s->links.limits.replyBytes, [&](std::string_view line) {
                // An error on a line of its own, outside the data lines. Its JSON message is used
                // if it has one, else the raw text after the colon.
                if (line.starts_with("error:")) {
                    const std::string_view rest = line.substr(6);
                    if (errorLine.read(rest) && errorLine[0].type == Type::object &&
                        errorLine[1].type == Type::string)
                        throw s->endpoint.failedMidway(errorLine[1].text);
                    throw s->endpoint.failedMidway(text(blankTrimmed(rest)));
                }
                if (!line.starts_with("data:")) return false;
                sawData = true;
                // Trimmed because the space after the colon is optional.
                const std::string_view payload = blankTrimmed(line.substr(5));
                // Not JSON, so it must be caught before the parser sees it.
                if (payload == "[DONE]") return true;
                if (!chunk.read(payload) || chunk[kChunk].type != Type::object)
                    throw s->endpoint.unreadable();
                switch (chunk[kError].type) {
                    case Type::absent:
                    case Type::null:
                        break;
                    case Type::string:
                        throw s->endpoint.failedMidway(chunk[kError].text);
                    case Type::object:
                        if (chunk[kErrorMessage].type == Type::string)
                            throw s->endpoint.failedMidway(chunk[kErrorMessage].text);
                        // An error object without a message is still a failure told by the server;
                        // only a message of a wrong type makes the line unreadable.
                        if (chunk[kErrorMessage].missing())
                            throw s->endpoint.failedMidway(QStringLiteral("unknown error"));
                        throw s->endpoint.unreadable();
                    default:
                        throw s->endpoint.unreadable();
                }
                if (!chunk[kChoices].missing() && chunk[kChoices].type != Type::array)
                    throw s->endpoint.unreadable();
                // Also reached when the list is null or empty, so a chunk without choices is
                // passed over, not refused.
                if (chunk[kChoice].type == Type::absent) return false;  // no choices
                if (chunk[kChoice].type != Type::object) throw s->endpoint.unreadable();
                if (chunk[kDelta].type == Type::object) {
                    const JsonMembers::Member& content = chunk[kContent];
                    // Missing, null or empty content is passed over, as in a chunk that brings
                    // only the finish reason; another type is an error.
                    if (content.type == Type::string && !content.text.isEmpty()) {
                        out.append(content.text);
                    } else if (!content.missing() && content.type != Type::string) {
                        throw s->endpoint.unreadable();
                    }
                }
                if (chunk[kReason].type == Type::string) {
                    const QString& r = chunk[kReason].text;
                    // Reasons other than these two, "stop" for instance, count as complete.
                    finish = r == u"length"           ? AssistFinishReason::truncated()
                             : r == u"content_filter" ? AssistFinishReason::refused()
                                                      : AssistFinishReason::complete();
                }
                return false;
            });
        if (!sawData) throw s->endpoint.unreadable();
        // Either sign is enough: a finish reason without "[DONE]", or "[DONE]" without a reason,
        // which then counts as complete. With neither, the stream ends as an error even if text
        // was already sent.
        if (done || finish) {
            out.send(AssistStreamEvent::finished(finish.value_or(AssistFinishReason::complete())));
            return;
        }
        throw s->endpoint.endedEarly();
    };
    return runStream(state_->endpoint, state_->links, std::move(body), std::move(deliver));
}

}  // namespace tarnix::assist
