// The word-vector model reader on arbitrary files: a file either is refused
// at open or every lookup in it stays inside the file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/wordvec/model.h"

using tarnix::platform::wordvec::Model;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A mapping starts on a page boundary; the copy keeps the alignment and
    // lets ASan see any read past the end.
    struct alignas(64) Line {
        std::byte b[64];
    };
    std::vector<Line> store((size + 63) / 64);
    if (size > 0) std::memcpy(store.data(), data, size);
    auto model = Model::view({reinterpret_cast<const std::byte*>(store.data()), size});
    if (!model) return 0;

    // Words cut from the input itself, so some of them are in the vocabulary.
    std::vector<std::string_view> words;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (std::size_t at = 0; at < text.size() && words.size() < 100; at += 7)
        words.push_back(text.substr(at, 1 + at % 9));
    std::vector<const float*> found(words.size());
    model->findAll(words, found);
    float sum = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const float* v = model->find(words[i]);
        if (v != found[i]) __builtin_trap();
        if (v != nullptr)
            for (std::uint32_t d = 0; d < model->dimension(); ++d) sum += v[d];
    }
    volatile float sink = sum;
    (void)sink;
    return 0;
}
