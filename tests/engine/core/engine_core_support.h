// Shared set-up of the engine-core tests that start the engine: a directory of the test's own
// (the log file lands there), a private instance key, the log on and a clean call record.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "engine/tessra.h"
#include "tests/wait_until.h"

namespace tessra_test {

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string ReadLog() const;
    std::filesystem::path dir_;
};

// Whether this process holds the engine's one-copy lock, as another copy finds it.
bool OneCopyLockHeld();

}  // namespace tessra_test
