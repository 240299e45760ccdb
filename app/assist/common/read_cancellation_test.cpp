#include "assist/common/read_cancellation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tarnix::assist {
namespace {

TEST(ReadCancellation, CancelStaysSetAndAReplacementStartsFresh) {
    auto current = ReadCancellation::make();
    auto poll = ReadCancellation::poll(current);
    EXPECT_FALSE(poll());

    // The owner cancels and replaces: the running reader sees the old flag,
    // later work the fresh one.
    current->cancel();
    current->cancel();
    auto replaced = ReadCancellation::make();
    EXPECT_TRUE(poll());
    EXPECT_FALSE(ReadCancellation::poll(replaced)());

    // The poll keeps its object alive after the owner let go of it.
    current.reset();
    EXPECT_TRUE(poll());
    EXPECT_FALSE(ReadCancellation::poll(nullptr)());
}

TEST(ReadCancellation, CancelFromAnotherThreadIsSeen) {
    auto cancellation = ReadCancellation::make();
    auto poll = ReadCancellation::poll(cancellation);
    std::vector<std::thread> readers;
    std::atomic<int> saw{0};
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            while (!poll()) std::this_thread::yield();
            ++saw;
        });
    std::thread([&] { cancellation->cancel(); }).join();
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(saw.load(), 4);
}

}  // namespace
}  // namespace tarnix::assist
