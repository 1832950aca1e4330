// Runs a test's body in a child process, for what must not touch the test
// binary itself: capped address space, a spent mapping bound.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sirav::test {

// Runs `body` in a child process, whose exit status is what it returns,
// and expects that status to be 0.
template <typename Body>
void in_child(Body body) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(body());
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace sirav::test
