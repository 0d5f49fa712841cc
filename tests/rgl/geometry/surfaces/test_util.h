/*
 * Assertion helpers for the surface tests: near passes when two Vec3 lie within tol of each other
 * by Euclidean distance, and throwsWith runs a callable and passes only if it throws SurfaceError
 * whose message contains the fragment.
 */
#ifndef RGL_TESTS_GEOMETRY_SURFACES_TEST_UTIL_H
#define RGL_TESTS_GEOMETRY_SURFACES_TEST_UTIL_H

#include <gtest/gtest.h>

#include <string>

#include "geometry/surfaces/surface_error.h"
#include "geometry/vec.h"

namespace rgl {

inline testing::AssertionResult near(Vec3 a, Vec3 b, double tol) {
    if (length(a - b) <= tol) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y << ", "
           << b.z << "), off by " << length(a - b);
}

// Runs f, which must throw SurfaceError with a message containing fragment.
template <typename F>
testing::AssertionResult throwsWith(F&& f, const std::string& fragment) {
    try {
        f();
    } catch (const SurfaceError& e) {
        if (std::string(e.what()).find(fragment) != std::string::npos)
            return testing::AssertionSuccess();
        return testing::AssertionFailure()
               << "message \"" << e.what() << "\" lacks \"" << fragment << "\"";
    }
    // Reached only when f returns normally; an exception of another type propagates out of the
    // helper.
    return testing::AssertionFailure() << "nothing thrown; expected \"" << fragment << "\"";
}

}  // namespace rgl

#endif
