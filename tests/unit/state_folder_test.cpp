/*
 * Checks where the state folder is made, who may enter it, and when it or its lock is refused. The
 * fixture points XDG_STATE_HOME into a fresh temporary folder before each test and puts the old
 * value back afterwards, as the environment is shared by the whole process.
 */
#include "platform/dos/state_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cstdlib>
#include <filesystem>

#include "test_folder.h"

namespace {

namespace fs = std::filesystem;

class StateFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = FreshTestFolder("state");
        const char* old = std::getenv("XDG_STATE_HOME");
        // The flag keeps a variable that was set but empty apart from one that was not set at all.
        if (old != nullptr) saved_ = old, hadSaved_ = true;
        setenv("XDG_STATE_HOME", (root_ / "xdg").c_str(), 1);
    }
    void TearDown() override {
        if (hadSaved_)
            setenv("XDG_STATE_HOME", saved_.c_str(), 1);
        else
            unsetenv("XDG_STATE_HOME");
        RemoveTestFolder(root_);
    }
    fs::path root_;
    std::string saved_;
    bool hadSaved_ = false;
};

TEST_F(StateFolderTest, IsMadePrivateUnderXdgStateHomeOrHomeWhenThatIsNotAbsolute) {
    const std::string logs = platform::state::Folder("logs");
    EXPECT_EQ(logs, (root_ / "xdg" / "zarnith" / "logs").string());
    struct stat st {};
    ASSERT_EQ(stat((root_ / "xdg" / "zarnith").c_str(), &st), 0);
    // The permission bits must be exactly 0700, owner only.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A relative XDG_STATE_HOME is ignored, as the XDG rules say.
    const char* home = std::getenv("HOME");
    // HOME is saved here because the fixture restores only XDG_STATE_HOME.
    const std::string savedHome = home != nullptr ? home : "";
    setenv("XDG_STATE_HOME", "relative", 1);
    setenv("HOME", root_.c_str(), 1);
    EXPECT_EQ(platform::state::Folder(), (root_ / ".local" / "state" / "zarnith").string());
    setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(StateFolderTest, CannotBeHadWhereAFileStandsInItsWay) {
    // The parent is made by hand, since SetUp only names it.
    fs::create_directories(root_ / "xdg");
    {
        FILE* f = std::fopen((root_ / "xdg" / "zarnith").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    EXPECT_EQ(platform::state::Folder("journal"), "");
}

TEST_F(StateFolderTest, AFolderLockIsRefusedWhileHeldAndFreeOnceReleased) {
    // The three locks live in one process, so a lock must tell holders apart even there.
    platform::state::FolderLock first, second, other;
    ASSERT_TRUE(first.Acquire(1, 42));
    EXPECT_FALSE(second.Acquire(1, 42));
    EXPECT_TRUE(second.busy());
    EXPECT_TRUE(other.Acquire(1, 43));  // another folder's identity is another lock
    first.Release();
    EXPECT_TRUE(second.Acquire(1, 42));
    EXPECT_FALSE(second.busy());
}

}  // namespace
