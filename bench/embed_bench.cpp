// The bridge library's text embedding with a full-size word-vector model
// (400,000 words × 50 dimensions, synthetic): model load and 1 KB chunks.
//
//   build/bin/embed_bench
//
// The model is written once to a temporary folder (a few seconds) and removed
// at the end. Chunks are English-like text: words drawn from the vocabulary
// with a Zipf distribution, one in ten unknown, capitals, punctuation and
// line breaks.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bridge/tarnix_embedding.h"
#include "platform/wordvec/model.h"
#include "platform/wordvec/model_compiler.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnix::platform::wordvec;

constexpr std::size_t kWords = 400'000;
constexpr std::uint32_t kDim = 50;

struct Fixture {
    Fixture() {
        std::mt19937_64 rng(7);
        std::uniform_int_distribution<int> letter('a', 'z'), length(0, 6);
        std::normal_distribution<float> value(0.0f, 0.4f);
        std::vector<float> vectors(kWords * kDim);
        for (float& v : vectors) v = value(rng);
        for (std::size_t i = 0; i < kWords; ++i) {
            // Unique: the index in letters, then a few random ones.
            std::string w;
            for (std::size_t n = i + 1; n > 0; n /= 26) w += static_cast<char>('a' + n % 26);
            for (int n = length(rng); n > 0; --n) w += static_cast<char>(letter(rng));
            words.push_back(w);
        }
        auto bytes = buildModel(words, vectors, kDim);
        if (!bytes) std::abort();
        dir = fs::temp_directory_path() / ("tarnix-embed-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir / "models");
        std::ofstream(dir / "models/glove-50.nlmodel", std::ios::binary) << *bytes;

        // About 1 KB each.
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (int c = 0; c < 512; ++c) {
            std::string chunk;
            bool sentenceStart = true;
            while (chunk.size() < 1024) {
                // Zipf-like: rank ∝ 1/r.
                auto rank =
                    static_cast<std::size_t>(std::exp(u(rng) * std::log(double(kWords)))) - 1;
                std::string w = u(rng) < 0.1 ? "unknownword" : words[std::min(rank, kWords - 1)];
                if (sentenceStart) w[0] = static_cast<char>(w[0] - 'a' + 'A');
                chunk += w;
                double p = u(rng);
                sentenceStart = p < 0.08;
                chunk += sentenceStart ? ". " : p < 0.15 ? ", " : p < 0.17 ? "\n\n" : " ";
            }
            chunks.push_back(chunk.substr(0, 1024));
        }

        lib = ::dlopen(TARNIX_EMBEDDING_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!lib) std::abort();
        dimension = reinterpret_cast<decltype(dimension)>(
            ::dlsym(lib, "tarnix_helper_embedding_dimension"));
        embed = reinterpret_cast<decltype(embed)>(::dlsym(lib, "tarnix_helper_embed"));
    }
    ~Fixture() { fs::remove_all(dir); }

    std::vector<std::string> words, chunks;
    fs::path dir;
    void* lib = nullptr;
    decltype(&tarnix_helper_embedding_dimension) dimension = nullptr;
    decltype(&tarnix_helper_embed) embed = nullptr;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Map and check the model file (page cache warm).
void BM_ModelOpen(benchmark::State& state) {
    const std::string path = fixture().dir / "models/glove-50.nlmodel";
    for (auto _ : state) {
        auto m = Model::open(path);
        if (!m) state.SkipWithError("open failed");
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_ModelOpen)->Unit(benchmark::kMillisecond);

// The helper's start: choose the model, load it, record its id.
void BM_ChooseModel(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string dir = f.dir;
    for (auto _ : state)
        if (f.dimension(dir.c_str()) != kDim) state.SkipWithError("no model");
}
BENCHMARK(BM_ChooseModel)->Unit(benchmark::kMillisecond);

// tarnix_helper_embed on 1 KB chunks, one thread.
void BM_EmbedChunk(benchmark::State& state) {
    Fixture& f = fixture();
    if (f.dimension(f.dir.c_str()) != kDim) state.SkipWithError("no model");
    std::vector<float> out(kDim);
    std::size_t i = 0, failed = 0;
    for (auto _ : state) {
        const std::string& c = f.chunks[i++ % f.chunks.size()];
        failed += f.embed(nullptr, c.data(), c.size(), out.data(), kDim) != 0;
        benchmark::DoNotOptimize(out.data());
    }
    if (failed) state.SkipWithError("a chunk failed");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 1024);
}
BENCHMARK(BM_EmbedChunk);

}  // namespace
