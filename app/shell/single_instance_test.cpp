/*
 * Drives SingleInstance objects over real local sockets in temporary folders, with both ends of
 * each connection in this one process. The listening side lives on the test's thread and does its
 * work only while that thread runs its event loop, so waits on a QSignalSpy or qWaitFor also serve
 * connections. The sending side is either forwardToRunning in a second thread or a raw
 * QLocalSocket that writes hand-made frames. What arrived is read from a spy on argumentsReceived,
 * and refusals show as a closed connection or a false result.
 */
#include "shell/single_instance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "core/test_support.h"
#include "testing/qt_test_app.h"

namespace tarnix::shell {
namespace {

// A second start runs in its own thread, as it would in its own process,
// while this thread's event loop serves the first instance.
bool forwardFromAnotherThread(const QString& socket, const QStringList& arguments,
                              QSignalSpy& received, SingleInstanceLimits limits = {}) {
    // forwardToRunning blocks until the listener closes the connection, so on this thread it would
    // stall the loop that has to answer it. The sender is built inside the task so that its
    // QObject belongs to that thread.
    auto forwarded = std::async(std::launch::async, [&] {
        return SingleInstance(socket, nullptr, limits).forwardToRunning(arguments);
    });
    // wait() returns true only for a signal that comes after it starts, hence the look at the
    // count first. A signal left from an earlier hand-over would satisfy that look at once, so a
    // spy used again must be cleared beforehand.
    const bool arrived = received.count() > 0 || received.wait(5000);
    // The listener closes the connection before it emits argumentsReceived, so the sender can
    // finish although this thread's loop stands still during get().
    return forwarded.get() && arrived;
}

TEST(SingleInstanceTest, ASecondStartHandsItsArgumentsToTheFirst) {
    qt_test::qtTestApp();
    enginetest::TempDir tmp;
    const QString socket = QString::fromStdString(tmp / "tarnix.sock");
    SingleInstance first(socket);
    // The folder exists but holds no socket, so the connection fails and nothing is sent.
    EXPECT_FALSE(first.forwardToRunning({"--toggle"}, 200)) << "nobody runs yet";
    ASSERT_TRUE(first.listen());
    QSignalSpy received(&first, &SingleInstance::argumentsReceived);
    // A space, a non-ASCII letter and a URL must come through unchanged: each argument travels as
    // its own length-prefixed string, with no quoting or splitting.
    const QStringList arguments{"--toggle", "/home/ann/Ärger notes.txt", "tarnix://search?q=a b"};
    ASSERT_TRUE(forwardFromAnotherThread(socket, arguments, received));
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.at(0).at(0).toStringList(), arguments);

    // No arguments at all is a valid hand-over too.
    received.clear();
    // An empty list still makes a payload of 4 bytes, the count 0. readArguments then returns an
    // empty list rather than nullopt, so the signal is emitted.
    ASSERT_TRUE(forwardFromAnotherThread(socket, {}, received));
    EXPECT_EQ(received.at(0).at(0).toStringList(), QStringList{});
}

TEST(SingleInstanceTest, AStartThatLosesTheRaceLeavesTheRunningInstanceAlone) {
    qt_test::qtTestApp();
    enginetest::TempDir tmp;
    const QString socket = QString::fromStdString(tmp / "tarnix.sock");
    SingleInstance first(socket);
    ASSERT_TRUE(first.listen());
    SingleInstance late(socket);
    // The probe in listen() connects and returns false before removeServer is reached. Without it
    // the late start would delete the live socket, and the hand-over below would find nobody.
    EXPECT_FALSE(late.listen());
    QSignalSpy received(&first, &SingleInstance::argumentsReceived);
    ASSERT_TRUE(forwardFromAnotherThread(socket, {"--toggle"}, received));
    EXPECT_EQ(received.at(0).at(0).toStringList(), QStringList{"--toggle"});
}

TEST(SingleInstanceTest, AStaleSocketFromACrashedInstanceIsReplaced) {
    qt_test::qtTestApp();
    enginetest::TempDir tmp;
    const std::string path = tmp / "tarnix.sock";
    // A plain file takes the place of the dead socket: connecting to it fails, and so does the
    // first bind because the path is taken. Only the second bind, after removeServer, succeeds.
    std::ofstream(path) << "";
    SingleInstance first(QString::fromStdString(path));
    EXPECT_FALSE(first.forwardToRunning({}, 200));
    EXPECT_TRUE(first.listen());
}

TEST(SingleInstanceTest, TheSocketFolderIsTheUsersAlone) {
    qt_test::qtTestApp();
    enginetest::TempDir tmp;
    // Neither "run" nor "Tarnix" exists yet, so listen() has to make both levels.
    const std::string folder = tmp / "run/Tarnix";
    SingleInstance first(QString::fromStdString(folder + "/tarnix.sock"));
    ASSERT_TRUE(first.listen());
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat((folder + "/tarnix.sock").c_str(), &st), 0);
    // Only the group and other bits are checked here; the folder above must match 0700 exactly,
    // special bits included.
    EXPECT_EQ(st.st_mode & 0077, 0u);

    // A folder someone loosened is closed again before it is used.
    ::chmod(folder.c_str(), 0755);
    SingleInstance second(QString::fromStdString(folder + "/tarnix.sock"));
    QSignalSpy received(&first, &SingleInstance::argumentsReceived);
    // The sender runs preparePrivateFolder before it connects, so it is the hand-over, not the
    // listening instance, that turns 0755 back into 0700.
    ASSERT_TRUE(forwardFromAnotherThread(QString::fromStdString(folder + "/tarnix.sock"),
                                         {"--toggle"}, received));
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST(SingleInstanceTest, AFolderThatIsNotTheUsersIsRefused) {
    qt_test::qtTestApp();
    enginetest::TempDir tmp;
    // A symbolic link where the folder should be: someone else may own its target.
    std::filesystem::create_directories(tmp / "elsewhere");
    std::filesystem::create_symlink(tmp / "elsewhere", tmp / "Tarnix");
    const QString viaLink = QString::fromStdString(tmp / "Tarnix/tarnix.sock");
    // The link's target belongs to this user, so the refusal must come from the link itself and
    // not from ownership.
    EXPECT_FALSE(SingleInstance(viaLink).listen());
    EXPECT_FALSE(SingleInstance(viaLink).forwardToRunning({"--toggle"}, 200));
    // The folder is checked before the bind, so a refused listen() leaves no socket behind the
    // link.
    EXPECT_FALSE(std::filesystem::exists(tmp / "elsewhere/tarnix.sock"));

    if (::geteuid() != 0) {
        std::printf("skipped: a folder of another user needs root to make\n");
        return;
    }
    std::filesystem::create_directories(tmp / "other");
    // Root could tighten the mode of this folder whoever owns it, so the refusal below has to rest
    // on the owner.
    ASSERT_EQ(::chown((tmp / "other").c_str(), 65534, 65534), 0);
    ::chmod((tmp / "other").c_str(), 0777);
    EXPECT_FALSE(SingleInstance(QString::fromStdString(tmp / "other/tarnix.sock")).listen());
}

// Raw frames as another program of the user may write them.
QByteArray frameOf(const QByteArray& payload) {
    // The length counts the payload alone, without its own 4 bytes: 9000 bytes of payload make a
    // frame of 9004.
    QByteArray frame;
    QDataStream out(&frame, QIODevice::WriteOnly);
    out << static_cast<quint32>(payload.size());
    return frame + payload;
}

// Writes the stream form of a QStringList by hand, so that the count can disagree with the strings
// that follow it.
QByteArray listClaiming(quint32 count, const QStringList& present) {
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out << count;
    for (const QString& s : present) out << s;
    return payload;
}

// What one connection may cost the running program is bounded: a frame
// too large, a list longer than the limit or one that claims billions of
// arguments is dropped unread; a start with more arguments than that hands
// over the first ones.
TEST(SingleInstanceTest, FramesPastTheLimitsAreRefused) {
    qt_test::qtTestApp();
    enginetest::TempDir tmp;
    const QString socket = QString::fromStdString(tmp / "tarnix.sock");
    SingleInstanceLimits limits;
    limits.arguments = 4;
    limits.frameBytes = 8192;
    SingleInstance first(socket, nullptr, limits);
    ASSERT_TRUE(first.listen());
    QSignalSpy received(&first, &SingleInstance::argumentsReceived);

    // The cases stop at different checks. Counts of 0xFFFFFFF0 and 5 exceed the limit of 4 before
    // any string is read; a length of 9000 exceeds 8192 at the frame's head; a count of 3 is
    // allowed, but reading the second string runs past the end.
    struct Case {
        const char* name;
        QByteArray frame;
    } cases[] = {
        {"claims four billion arguments", frameOf(listClaiming(0xFFFFFFF0u, {"--toggle"}))},
        {"more arguments than the limit",
         frameOf(listClaiming(5, {"--toggle", "--toggle", "--toggle", "--toggle", "--toggle"}))},
        {"a frame larger than the limit", frameOf(QByteArray(9000, 'x'))},
        {"a list cut short", frameOf(listClaiming(3, {"--toggle"}))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QLocalSocket peer;
        peer.connectToServer(socket);
        ASSERT_TRUE(peer.waitForConnected(2000));
        QSignalSpy closed(&peer, &QLocalSocket::disconnected);
        peer.write(c.frame);
        ASSERT_TRUE(closed.wait(5000));
        // Closing and emitting happen in one call on this thread, so once the peer has seen the
        // close, a signal would already be counted.
        EXPECT_EQ(received.count(), 0);
    }

    const QStringList many{"--toggle", "a", "b", "c", "d", "e"};
    // The sender needs the same limits as the listener: with the default ones it would send all
    // six arguments and the listener would drop the list.
    ASSERT_TRUE(forwardFromAnotherThread(socket, many, received, limits));
    EXPECT_EQ(received.at(0).at(0).toStringList(), many.mid(0, 4));
    received.clear();
    // A string takes 4 bytes plus 2 per character, so each long name is 6004 bytes and "--toggle"
    // 20. With the 4-byte count both names make 12032, over 8192; without the last one it is 6028,
    // which fits.
    const QString longName(3000, u'n');
    ASSERT_TRUE(
        forwardFromAnotherThread(socket, {"--toggle", longName, longName}, received, limits));
    EXPECT_EQ(received.at(0).at(0).toStringList(), (QStringList{"--toggle", longName}));
}

// A connection that sends nothing is closed after the idle time, and no
// more than the limit are served at once: one more is closed as it comes.
TEST(SingleInstanceTest, IdleAndSurplusConnectionsAreClosed) {
    qt_test::qtTestApp();
    enginetest::TempDir tmp;
    const QString socket = QString::fromStdString(tmp / "tarnix.sock");
    SingleInstanceLimits limits;
    limits.connections = 3;
    limits.idle = std::chrono::milliseconds(100);
    SingleInstance first(socket, nullptr, limits);
    ASSERT_TRUE(first.listen());

    std::vector<std::unique_ptr<QLocalSocket>> peers;
    for (int i = 0; i < limits.connections; ++i) {
        peers.push_back(std::make_unique<QLocalSocket>());
        peers.back()->connectToServer(socket);
        ASSERT_TRUE(peers.back()->waitForConnected(2000));
    }
    // The peers count as connected while they still queue in the system. acceptPending counts
    // them, and starts their idle timers, only once this wait runs the loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.openConnections() == limits.connections; }));
    QLocalSocket surplus;
    QSignalSpy surplusClosed(&surplus, &QLocalSocket::disconnected);
    surplus.connectToServer(socket);
    ASSERT_TRUE(surplus.waitForConnected(2000));
    ASSERT_TRUE(surplusClosed.wait(5000));
    // A surplus connection is aborted before open_ is raised, so the count stays at 3.
    EXPECT_EQ(first.openConnections(), limits.connections);

    // The silent ones are closed once their idle time has passed.
    for (auto& peer : peers) {
        // Waiting for one peer runs the loop for the others too. A peer already closed would never
        // signal again, and its wait would time out.
        if (peer->state() == QLocalSocket::UnconnectedState) continue;
        QSignalSpy closed(peer.get(), &QLocalSocket::disconnected);
        ASSERT_TRUE(closed.wait(5000));
    }
    // open_ falls when the listener's socket object is destroyed, which deleteLater puts off past
    // the disconnect, so the count is polled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.openConnections() == 0; }));
    QSignalSpy received(&first, &SingleInstance::argumentsReceived);
    // A new hand-over succeeds only if the closed connections gave their places back.
    ASSERT_TRUE(forwardFromAnotherThread(socket, {"--toggle"}, received));
}

}  // namespace
}  // namespace tarnix::shell
