// A small decoder of the binary RIB encoding for tests: turns a stream into its ASCII form.
#ifndef TESTS_RIBOUT_SUPPORT_BINARY_RIB_H
#define TESTS_RIBOUT_SUPPORT_BINARY_RIB_H

#include <string>
#include <string_view>

namespace ribtest {

// Rewrites every binary token of stream as ASCII RIB (ASCII parts are kept as they are), so that
// parseRib can read it. Numbers are written so that they read back exactly. On a malformed token
// returns what was decoded so far and sets error.
std::string binaryToAscii(std::string_view stream, std::string& error);

// Bytes from hex pairs separated by spaces ("CC 00 91 58").
std::string bytes(std::string_view hex);

}  // namespace ribtest

#endif  // TESTS_RIBOUT_SUPPORT_BINARY_RIB_H
