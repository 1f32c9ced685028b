// The open file's watch: its checks run off the window's thread, one at a time, and a check held
// in the file system is never waited for.
#include <QCoreApplication>
#include <QFileSystemWatcher>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FileWatch.h"

namespace {

// Checks that wait until released, as on a file system that stops answering; shared with the
// threads, which may outlive the test's watch. A check on the window's thread is not held, so
// that a fault there fails the test rather than hanging it.
struct HeldChecks {
    std::mutex mutex;
    std::vector<std::thread::id> threads;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::thread::id window = std::this_thread::get_id();

    std::size_t Count() {
        const std::lock_guard lock(mutex);
        return threads.size();
    }
};

FileWatch::Checker HeldChecker(const std::shared_ptr<HeldChecks>& held) {
    return [held](const std::string& path, FileVersion& seen) {
        std::shared_future<void> released;
        {
            const std::lock_guard lock(held->mutex);
            held->threads.push_back(std::this_thread::get_id());
            released = held->released;
        }
        if (std::this_thread::get_id() != held->window) {
            released.wait();
        }
        return CheckFile(path, seen);
    };
}

class FileWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        Append("a\n");
    }
    std::string Path() const { return folder_.filePath("watched.sdf").toStdString(); }
    void Append(const std::string& bytes) const {
        std::ofstream(Path(), std::ios::binary | std::ios::app) << bytes;
    }
    // Appends, and waits until the system told of it: another watcher on the path saw it.
    void AppendSeen(const std::string& bytes) const {
        QFileSystemWatcher witness({QString::fromStdString(Path())});
        QSignalSpy told(&witness, &QFileSystemWatcher::fileChanged);
        Append(bytes);
        QTRY_VERIFY(!told.isEmpty());
    }

    QTemporaryDir folder_;
    std::shared_ptr<HeldChecks> held_ = std::make_shared<HeldChecks>();
};

TEST_F(FileWatchTest, ChecksRunOffTheWindowsThreadOneAtATimeAndStillTellGrowth) {
    FileWatch watch(nullptr, HeldChecker(held_));
    QSignalSpy grown(&watch, &FileWatch::Grown);
    watch.Watch(Path());
    Append("b\n");
    QTRY_COMPARE(held_->Count(), 1U);
    EXPECT_NE(held_->threads.front(), std::this_thread::get_id());
    // Notices while the check is held start none beside it.
    AppendSeen("c\n");
    QCoreApplication::processEvents();
    EXPECT_EQ(held_->Count(), 1U);
    held_->release.set_value();
    QTRY_COMPARE(grown.count(), 1);
    // The notices that came meanwhile are checked once more, after it.
    QTRY_VERIFY(held_->Count() >= 2U);
    EXPECT_EQ(watch.Seen()->size, std::string("a\nb\nc\n").size());
}

// Were either to wait for the check, the test would never reach the release.
TEST_F(FileWatchTest, StopAndTheWatchsEndLeaveACheckHeldInTheFileSystem) {
    auto watch = std::make_unique<FileWatch>(nullptr, HeldChecker(held_));
    watch->Watch(Path());
    Append("b\n");
    QTRY_COMPARE(held_->Count(), 1U);
    watch->Stop();
    EXPECT_EQ(watch->Seen(), std::nullopt);
    watch->Watch(Path());
    Append("c\n");
    QTRY_COMPARE(held_->Count(), 2U);
    watch.reset();
    held_->release.set_value();
    QCoreApplication::processEvents();
}

} // namespace
