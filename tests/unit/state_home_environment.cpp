// Every test of this binary writes Zarnith's state (journals, locks) into a private
// folder, removed at the end: never into the user's own state folder.
#include <gtest/gtest.h>

#include <cstdlib>

#include "test_folder.h"

namespace {

class PrivateStateHome : public ::testing::Environment {
public:
    void SetUp() override {
        folder_ = FreshTestFolder("state-home");
        setenv("XDG_STATE_HOME", folder_.c_str(), 1);
    }
    void TearDown() override { RemoveTestFolder(folder_); }

private:
    std::filesystem::path folder_;
};

[[maybe_unused]] ::testing::Environment* const kPrivateStateHome =
    ::testing::AddGlobalTestEnvironment(new PrivateStateHome);

}  // namespace
