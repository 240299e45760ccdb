// A local model server's streamed reply on arbitrary bytes, read as both
// dialects read it: Ollama's lines of JSON and an OpenAI-compatible server's
// events ("data:" and "error:" lines). The bytes arrive in pieces of any
// size, as the network hands them on.
//
// What must hold: the lines are the same however the reply is cut, each
// non-empty valid UTF-8 without its line break; the member reader reads a
// text exactly when nlohmann-json's parser does (but for a NUL byte, which
// that parser takes for the end of the text, and nesting past the reader's
// limit) and gives for every member what that parser's document holds
// there; the visible answer built piece by piece is the whole answer with its
// reasoning spans stripped, and the queue to the receiver ends on it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "assist/backends/json_members_document.h"
#include "assist/backends/local_server.h"
#include "assist/backends/ollama_backend.h"
#include "assist/backends/openai_backend.h"
#include "fuzz_check.h"

using namespace tarnix::assist;
using tarnix::fuzz::require;
using Type = JsonMembers::Type;
using Path = std::vector<JsonMembers::Step>;

namespace {

// The members each dialect reads of a line, as its backend names them.
const std::vector<Path>& kOllama = OllamaBackend::streamMembers();
const std::vector<Path>& kOpenAI = OpenAICompatibleBackend::streamMembers();
const std::vector<Path>& kOpenAIError = OpenAICompatibleBackend::streamErrorMembers();

// The lines a reply holds, read whole: LF ends a line, one CR before it
// goes, empty lines are none, a line of bad UTF-8 is repaired (as Qt
// decodes it) and a good one kept byte for byte.
std::vector<std::string> referenceLines(std::string_view body) {
    std::vector<std::string> out;
    while (true) {
        const std::size_t lf = body.find('\n');
        std::string_view line = body.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const QByteArrayView bytes(line.data(), qsizetype(line.size()));
        if (!line.empty())
            out.push_back(bytes.isValidUtf8() ? std::string(line)
                                              : QString::fromUtf8(bytes).toStdString());
        if (lf == std::string_view::npos) break;
        body.remove_prefix(lf + 1);
    }
    return out;
}

// Reads `json` with the member reader and checks it against nlohmann-json's
// document of it.
const JsonMembers& read(JsonMembers& members, const std::vector<Path>& paths,
                        std::string_view json) {
    const bool ok = members.read(json);
    const auto expected = membersOfDocument(json, paths);
    require(ok == expected.has_value());
    if (!ok) return members;
    for (std::size_t p = 0; p < paths.size(); ++p) require(sameMember(members[p], (*expected)[p]));
    return members;
}

// The answer's pieces from one line, as each backend takes them.
void take(bool openAI, std::string_view line, std::vector<QString>& pieces) {
    static JsonMembers ollama(kOllama), openai(kOpenAI), openaiError(kOpenAIError);
    if (!openAI) {
        const JsonMembers& m = read(ollama, kOllama, line);
        if (m[3].type == Type::string && !m[3].text.isEmpty()) pieces.push_back(m[3].text);
        return;
    }
    if (line.starts_with("error:")) {
        read(openaiError, kOpenAIError, line.substr(6));
        return;
    }
    if (!line.starts_with("data:")) return;
    const std::string_view payload = blankTrimmed(line.substr(5));
    require(payload.size() <= line.size() - 5);
    const JsonMembers& m = read(openai, kOpenAI, payload);
    if (m[6].type == Type::string && !m[6].text.isEmpty()) pieces.push_back(m[6].text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte: the dialect, and how the reply is cut into pieces.
    const bool openAI = data[0] & 1;
    std::uint32_t cut = data[0] >> 1;
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);

    std::vector<std::string> lines;
    LineSplitter splitter;
    const auto collect = [&](std::string_view line) {
        require(!line.empty() && line.find('\n') == std::string_view::npos);
        require(QByteArrayView(line.data(), qsizetype(line.size())).isValidUtf8());
        lines.emplace_back(line);
        return false;
    };
    for (std::string_view rest = body; !rest.empty();) {
        cut = cut * 1103515245u + 12345u;
        const std::size_t piece = 1 + (cut >> 16) % 97;
        require(splitter.feed(rest.substr(0, piece), collect) == LineSplitter::Result::more);
        rest.remove_prefix(std::min(piece, rest.size()));
    }
    require(splitter.finish(collect) == LineSplitter::Result::more);
    require(lines == referenceLines(body));

    std::vector<QString> pieces;
    for (const std::string& line : lines) take(openAI, line, pieces);

    // The visible answer, piece by piece and through the receiver's queue.
    ReasoningFilter filter;
    AnswerQueue queue;
    QString all;
    QString delivered;
    for (const QString& piece : pieces) {
        all += piece;
        filter.append(piece);
        require(filter.visible() == ReasoningText::stripped(all));
        queue.append(piece);
        if (piece.size() % 3 == 0)
            for (const AssistStreamItem& item : queue.take())
                delivered = std::get<AssistStreamEvent>(item).text;
    }
    for (const AssistStreamItem& item : queue.take())
        delivered = std::get<AssistStreamEvent>(item).text;
    if (!pieces.empty()) require(delivered == ReasoningText::stripped(all));
    return 0;
}
