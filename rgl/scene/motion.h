#ifndef RGL_SCENE_MOTION_H
#define RGL_SCENE_MOTION_H

#include <cstdint>
#include <span>
#include <vector>

#include "geometry/shapes.h"
#include "geometry/transform.h"

namespace rgl {

// The transformation requests a motion block can move. Each copy in the block gives the
// request's numbers at one time; between the times they change linearly, so a Rotate from 0 to
// 90 degrees turns through 45 at the middle time rather than blending two matrices.
enum class MotionKind : std::uint8_t { Fixed, Translate, Rotate, Scale, Skew, Matrix };

// One factor of a moving transformation: a fixed matrix, or a request whose numbers vary.
struct MotionFactor {
    MotionKind kind = MotionKind::Fixed;
    Matrix4 fixed = Matrix4::identity();  // Fixed
    std::vector<float> times;             // increasing
    std::vector<float> values;            // per time, the request's numbers in order

    Matrix4 at(double time) const;
};

// A transformation that changes with time: the product of its factors, the first acting on
// points first (as the stream's requests, last given first).
struct MotionPath {
    std::vector<MotionFactor> factors;

    Matrix4 at(double time) const;
};

// The weight of each of the two times around time: the index i of the earlier one (the later
// is i + 1) and how far time lies from it towards the later one, in [0, 1]. Outside the times
// the nearer end holds.
struct MotionSpan {
    std::size_t i = 0;
    double w = 0;
};
MotionSpan motionSpan(std::span<const float> times, double time);

// The shape between its copies at the times, parameter by parameter; the copies are all of
// one kind (and polygons of one vertex count).
Shape shapeAt(std::span<const float> times, std::span<const Shape> shapes, double time);

// The matrix a transformation request of the kind makes from its numbers.
Matrix4 motionMatrix(MotionKind kind, std::span<const float> values);
// How many numbers a request of the kind takes.
std::size_t motionValues(MotionKind kind);

}  // namespace rgl

#endif
