// Runs the C program that checks ri.h from C.
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

// Each check is written in C and linked in; it gets a writable path for its stream and a buffer it
// may fill with what went wrong. The tests treat a result of 1 as a pass and print the buffer
// otherwise.
extern "C" int ribCApiCheck(char* path, char* failure, std::size_t failureSize);
extern "C" int ribCApiCheckMore(char* path, char* failure, std::size_t failureSize);
extern "C" int ribCApiCheckRest(char* path, char* failure, std::size_t failureSize);

namespace {

TEST(CApi, CallsFromCWriteTheExpectedStream) {
    ribtest::TempDir dir;
    std::string path = dir.file("from-c.rib");
    // Starting the buffer empty means a pass streams nothing stray after the check; sizeof failure
    // hands over all 4096 bytes, terminator included.
    char failure[4096] = "";
    EXPECT_EQ(ribCApiCheck(path.data(), failure, sizeof failure), 1) << failure;
}

TEST(CApi, EveryOtherCallFromCWritesItsRequest) {
    ribtest::TempDir dir;
    std::string path = dir.file("more-from-c.rib");
    // The broader C checks get 8192 bytes, room for a longer failure report.
    char failure[8192] = "";
    EXPECT_EQ(ribCApiCheckMore(path.data(), failure, sizeof failure), 1) << failure;
}

TEST(CApi, TheRemainingCallsFromCWriteTheirRequests) {
    ribtest::TempDir dir;
    std::string path = dir.file("rest-from-c.rib");
    char failure[8192] = "";
    EXPECT_EQ(ribCApiCheckRest(path.data(), failure, sizeof failure), 1) << failure;
}

}  // namespace
