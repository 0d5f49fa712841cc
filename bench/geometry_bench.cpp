// Per-ray geometry: every crossing of a line with one surface, and the spans of the drilled
// ball's solids along a line. Lines are aimed at the shapes, so most of them hit.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "geometry/csg.h"
#include "geometry/intersect.h"
#include "geometry/surfaces/tessellate.h"

namespace rgl {
namespace {

std::vector<Ray> linesAt(const Bounds3& b, int count) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> u(0, 1), dir(-1, 1);
    std::vector<Ray> rays;
    for (int i = 0; i < count; ++i) {
        const Vec3 size = b.hi - b.lo;
        const Vec3 target{b.lo.x + u(rng) * size.x, b.lo.y + u(rng) * size.y,
                          b.lo.z + u(rng) * size.z};
        const Vec3 d = normalize(Vec3{dir(rng), dir(rng), dir(rng)});
        // The origin lies 3 units back along the unit direction, so the line reaches its target at
        // parameter 3 and starts outside boxes no larger than the ones given here.
        rays.push_back({target - d * 3, d});
    }
    return rays;
}

// Each iteration tests one line against the prepared shape and counts its crossings. The
// "crossings/line" counter divides the total crossings by the number of iterations, so a value
// near 2 means most lines enter and leave a closed surface.
void intersectShape(benchmark::State& state, const Shape& shape) {
    const PreparedShape prepared(shape);
    const std::vector<Ray> rays = linesAt(prepared.bounds(), 1024);
    std::vector<Crossing> out;
    out.reserve(8);
    std::size_t i = 0, crossings = 0;
    for (auto _ : state) {
        out.clear();
        // The mask 1023 wraps the index over the rays, which works only because linesAt was asked
        // for exactly 1024 rays, a power of two.
        prepared.intersectLine(rays[i++ & 1023], out);
        crossings += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["crossings/line"] =
        static_cast<double>(crossings) / static_cast<double>(state.iterations());
}

BENCHMARK_CAPTURE(intersectShape, Sphere, Shape{Sphere{0.3, -0.3, 0.3, 360}});
BENCHMARK_CAPTURE(intersectShape, SpherePartial, Shape{Sphere{0.3, -0.1, 0.2, 270}});
BENCHMARK_CAPTURE(intersectShape, Cylinder, Shape{Cylinder{0.03, -0.3, -0.15, 360}});
BENCHMARK_CAPTURE(intersectShape, Cone, Shape{Cone{0.075, 0.045, 360}});
BENCHMARK_CAPTURE(intersectShape, Disk, Shape{Disk{-0.15, 0.03, 360}});
BENCHMARK_CAPTURE(intersectShape, Hyperboloid, Shape{Hyperboloid{{1, -1, -1}, {1, 1, 1}, 360}});
BENCHMARK_CAPTURE(intersectShape, Paraboloid, Shape{Paraboloid{1, 0, 1, 360}});
BENCHMARK_CAPTURE(intersectShape, Torus, Shape{Torus{1, 0.25, 0, 360, 360}});
BENCHMARK_CAPTURE(intersectShape, Polygon,
                  Shape{Polygon{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}}});

// One hole of the drilled ball subtracted from the ball along each line: crossings of all
// seven surfaces, spans of the three primitive solids, a union and a difference.
void drilledBallHole(benchmark::State& state) {
    // The indices matter to solid below: 0 is the ball, 1 to 3 are the shaft and its two end
    // disks, and 4 and 5 are the cone and its base, which live in the tip's frame.
    const PreparedShape shapes[] = {
        PreparedShape(Sphere{0.3, -0.3, 0.3, 360}), PreparedShape(Cylinder{0.03, -0.3, -0.15, 360}),
        PreparedShape(Disk{-0.15, 0.03, 360}),      PreparedShape(Disk{-0.3, 0.03, 360}),
        PreparedShape(Cone{0.075, 0.045, 360}),     PreparedShape(Disk{0, 0.045, 360}),
    };
    // The tip sits 0.315 below the shaft's frame; lines are given in the shaft's frame.
    const Vec3 tipOffset{0, 0, -0.315};
    // The aim box spans z from -0.35 to -0.1 around the shaft and tip, so most lines pass through
    // the hole.
    Bounds3 aim;
    aim.grow(Vec3{-0.05, -0.05, -0.35});
    aim.grow(Vec3{0.05, 0.05, -0.1});
    const std::vector<Ray> rays = linesAt(aim, 1024);
    std::vector<Crossing> c;
    std::vector<TaggedCrossing> tagged;
    Spans ball, shaft, tip, hole, result;
    // This builds the spans of one solid along the line from the crossings of its surfaces, each
    // tagged with its index. It reuses the c and tagged buffers, so each call must clear them
    // before filling them.
    const auto solid = [&](std::initializer_list<std::uint32_t> ids, const Ray& ray, Spans& out) {
        tagged.clear();
        for (const std::uint32_t id : ids) {
            c.clear();
            // Surfaces 4 and up are moved into the tip's frame by subtracting the offset from the
            // origin. For example, a shaft-frame origin at z = -0.3 becomes z = 0.015.
            const Ray local = id >= 4 ? Ray{ray.origin - tipOffset, ray.direction} : ray;
            shapes[id].intersectLine(local, c);
            for (const Crossing& x : c) tagged.push_back({x, id});
        }
        spansFromCrossings(tagged, out);
    };
    std::size_t i = 0;
    for (auto _ : state) {
        const Ray& ray = rays[i++ & 1023];
        solid({0}, ray, ball);
        solid({1, 2, 3}, ray, shaft);
        solid({4, 5}, ray, tip);
        // The hole is the shaft united with the tip, and the result is the ball minus that hole.
        // Both calls are timed on every line.
        uniteSpans(shaft, tip, hole);
        subtractSpans(ball, hole, result);
        benchmark::DoNotOptimize(result.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(drilledBallHole);

// Two spheres melted into one blobby (the field of each reaches 1 unit, the pair is 3.2 across).
Shape meltedPair() {
    // These are two 4x4 matrices, identity except for -0.6 and 0.6 at index 12. The centres are
    // therefore 1.2 apart, which with a reach of 1 each gives the 3.2 across.
    const float flt[32] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -0.6f, 0, 0, 1,
                           1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.6f, 0, 0, 1};
    const int code[] = {1001, 0, 1001, 16, 0, 2, 0, 1};
    return Blobby{std::make_shared<const BlobbyField>(BlobbyField::make(2, code, flt, {}))};
}
BENCHMARK_CAPTURE(intersectShape, Blobby, meltedPair());

// A bicubic bump tessellated to a tolerance given in thousandths of its size.
void tessellateBump(benchmark::State& state) {
    // This is a 4x4 Bezier control grid over the unit square in row order by j. Only the four
    // inner points are raised to height 1.
    std::vector<HPoint> g;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            g.push_back(
                {i / 3.0, j / 3.0, (i == 1 || i == 2) && (j == 1 || j == 2) ? 1.0 : 0.0, 1});
    const Patch patch = Patch::make("bicubic", g, bezierBasis(), bezierBasis());
    // The argument 10 gives a tolerance of 0.01, and 1 gives 0.001.
    const double tolerance = 1e-3 * static_cast<double>(state.range(0));
    std::size_t triangles = 0;
    for (auto _ : state) {
        const TriangleMesh m = tessellate(surfaceOf(patch), tolerance);
        triangles = m.indices.size() / 3;
        benchmark::DoNotOptimize(m.positions.data());
    }
    state.counters["triangles"] = static_cast<double>(triangles);
    // The triangle count comes from the last iteration, so items processed is iterations times
    // triangles per mesh.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * triangles));
}
BENCHMARK(tessellateBump)->Arg(10)->Arg(1)->Unit(benchmark::kMicrosecond);

// A rational quarter cylinder with a round hole trimmed out of it.
void tessellateTrimmedNuPatch(benchmark::State& state) {
    // Control points (1,0), (1,1) and (0,1) with weights 1, sqrt(0.5) and 1 form a rational
    // quadratic quarter circle. The points are stored premultiplied by their weight, and the curve
    // is extruded from z = 0 to 1.
    const double w = std::sqrt(0.5);
    std::vector<HPoint> pw;
    for (double z : {0.0, 1.0})
        for (const auto& [x, y, ww] : {std::array<double, 3>{1, 0, 1}, {1, 1, w}, {0, 1, 1}})
            pw.push_back({x * ww, y * ww, z * ww, ww});
    const NuPatch patch = NuPatch::make(3, 3, std::vector<float>{0, 0, 0, 1, 1, 1}, 0, 1, 2, 2,
                                        std::vector<float>{0, 0, 1, 1}, 0, 1, pw);
    std::vector<float> u, v, wt;
    // Nine homogeneous points of four quadratic arcs trace a circle of radius 0.3 centred at (0.5,
    // 0.5) in parameter space. The first and last points coincide to close the loop.
    const float h = std::sqrt(0.5f);
    for (const auto& [x, y, ww] : {std::array<float, 3>{1, 0, 1},
                                   {1, -1, h},
                                   {0, -1, 1},
                                   {-1, -1, h},
                                   {-1, 0, 1},
                                   {-1, 1, h},
                                   {0, 1, 1},
                                   {1, 1, h},
                                   {1, 0, 1}}) {
        u.push_back((0.5f + 0.3f * x) * ww);
        v.push_back((0.5f + 0.3f * y) * ww);
        wt.push_back(ww);
    }
    // For nine points of order 3 there are twelve knots, and the doubled interior knots 1, 2 and 3
    // split the parameter range 0 to 4 into four separate arcs.
    const std::vector<float> knot{0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4};
    TrimRegion trim =
        TrimRegion::make(std::vector<int>{1}, std::vector<int>{3}, knot, std::vector<float>{0},
                         std::vector<float>{4}, std::vector<int>{9}, u, v, wt);
    trim.setSense(TrimSense::Outside);
    std::size_t triangles = 0;
    for (auto _ : state) {
        // The trim region is passed by address, so it must outlive each tessellate call, and its
        // sense must be set before the loop.
        const TriangleMesh m = tessellate(surfaceOf(patch, &trim), 1e-3);
        triangles = m.indices.size() / 3;
        benchmark::DoNotOptimize(m.positions.data());
    }
    state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(tessellateTrimmedNuPatch)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace rgl
