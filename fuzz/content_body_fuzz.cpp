// Fuzzes the secret redaction and the body fold with arbitrary bytes: the
// redaction keeps the length and only ever writes spaces, the fold leaves
// the bytes before its start alone and never yields invalid UTF-8 for a
// text that needed folding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "content/body.h"
#include "core/redact.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    std::string red(input);
    tarnix::redactSecrets(red);
    check(red.size() == input.size());
    for (std::size_t i = 0; i < red.size(); ++i) check(red[i] == input[i] || red[i] == ' ');

    // The first byte picks where the fold starts, as for a body appended to
    // a buffer that already holds others.
    const std::size_t start = size == 0 ? 0 : data[0] % (size + 1);
    std::string body(red);
    const bool ascii = [&] {
        for (std::size_t i = start; i < body.size(); ++i)
            if (static_cast<unsigned char>(body[i]) >= 0x80) return false;
        return true;
    }();
    check(tarnix::content::foldBody(body, start).ok());
    check(std::string_view(body).substr(0, start) == std::string_view(red).substr(0, start));
    if (ascii) check(body == red);
    const std::string_view folded = std::string_view(body).substr(start);
    if (folded.size() < tarnix::content::kSniffBytes) check(tarnix::content::looksUtf8(folded));
    return 0;
}
