// A test that needs something a machine may lack (a system library, a device with shaders) goes
// on only where it is there. CTest counts a skipped test as passed, and a green CI run must mean
// that every test ran, so under CI (CI=true in the environment, as .ci/run sets it) the test fails
// there; elsewhere it is skipped with its reason.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

inline bool UnderCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

// Either way the test function (or SetUp) returns when `condition` does not hold.
#define NEED_OR_SKIP(condition, reason)                                                   \
    do {                                                                                  \
        if (!(condition)) {                                                               \
            if (UnderCi()) GTEST_FAIL() << (reason) << " (under CI every test must run)"; \
            GTEST_SKIP() << (reason);                                                     \
        }                                                                                 \
    } while (0)
