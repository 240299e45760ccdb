#include "shell/single_instance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include <fstream>
#include <future>
#include <thread>

#include "core/test_support.h"
#include "shell/qt_test_app.h"

namespace tarnix::shell {
namespace {

// A second start runs in its own thread, as it would in its own process,
// while this thread's event loop serves the first instance.
bool forwardFromAnotherThread(const QString& socket, const QStringList& arguments, QSignalSpy& received) {
    auto forwarded = std::async(std::launch::async, [&] { return SingleInstance(socket).forwardToRunning(arguments); });
    const bool arrived = received.count() > 0 || received.wait(5000);
    return forwarded.get() && arrived;
}

TEST(SingleInstanceTest, ASecondStartHandsItsArgumentsToTheFirst) {
    qtTestApp();
    enginetest::TempDir tmp;
    const QString socket = QString::fromStdString(tmp / "tarnix.sock");
    SingleInstance first(socket);
    EXPECT_FALSE(first.forwardToRunning({"--toggle"}, 200)) << "nobody runs yet";
    ASSERT_TRUE(first.listen());
    QSignalSpy received(&first, &SingleInstance::argumentsReceived);
    const QStringList arguments{"--toggle", "/home/ann/Ärger notes.txt", "tarnix://search?q=a b"};
    ASSERT_TRUE(forwardFromAnotherThread(socket, arguments, received));
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.at(0).at(0).toStringList(), arguments);

    // No arguments at all is a valid hand-over too.
    received.clear();
    ASSERT_TRUE(forwardFromAnotherThread(socket, {}, received));
    EXPECT_EQ(received.at(0).at(0).toStringList(), QStringList{});
}

TEST(SingleInstanceTest, AStartThatLosesTheRaceLeavesTheRunningInstanceAlone) {
    qtTestApp();
    enginetest::TempDir tmp;
    const QString socket = QString::fromStdString(tmp / "tarnix.sock");
    SingleInstance first(socket);
    ASSERT_TRUE(first.listen());
    SingleInstance late(socket);
    EXPECT_FALSE(late.listen());
    QSignalSpy received(&first, &SingleInstance::argumentsReceived);
    ASSERT_TRUE(forwardFromAnotherThread(socket, {"--toggle"}, received));
    EXPECT_EQ(received.at(0).at(0).toStringList(), QStringList{"--toggle"});
}

TEST(SingleInstanceTest, AStaleSocketFromACrashedInstanceIsReplaced) {
    qtTestApp();
    enginetest::TempDir tmp;
    const std::string path = tmp / "tarnix.sock";
    std::ofstream(path) << "";
    SingleInstance first(QString::fromStdString(path));
    EXPECT_FALSE(first.forwardToRunning({}, 200));
    EXPECT_TRUE(first.listen());
}

}  // namespace
}  // namespace tarnix::shell

