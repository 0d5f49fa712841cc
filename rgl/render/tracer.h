#ifndef RGL_RENDER_TRACER_H
#define RGL_RENDER_TRACER_H

#include "geometry/vec.h"
#include "render/bvh.h"
#include "render/camera.h"
#include "render/mesh_scene.h"
#include "render/solid_evaluator.h"
#include "render/solid_tree.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace rgl {

// Finds what each camera ray sees: evaluates the solid tree of every top-level object along the
// ray (SolidEvaluator) and keeps the nearest visible end. Ties are ordered by t, then root, then
// surface, so the answer never depends on the order in which objects are visited.
//
// With acceleration on, a ray only reaches the objects whose projected bounds hold it: a
// hierarchy over the top-level objects in screen and depth, walked from where the block of
// pixels the ray belongs to starts its search, or a short list for a block that sees only a few
// objects. Off, every ray visits every object; the image is the same.
class Tracer {
  public:
    using Scratch = SolidEvaluator::Scratch;

    // The tree (built for this camera), the camera and the mesh scene (null for a frame
    // without meshes) must outlive the tracer. The scene's instances are traced here: each is
    // one more top-level object, with its own bounds, whose rays are taken into its
    // definition's space and met by one tree per definition. Its hierarchy over the top-level
    // objects is built on the threads given.
    Tracer(const SolidTree& tree, const Camera& camera, const MeshScene* meshes = nullptr,
           unsigned threads = 1);
    ~Tracer();

    Scratch makeScratch() const;

    // Where rays through the given screen rectangle start their search: nothing when no object
    // can be seen there.
    std::optional<std::uint32_t> regionStart(const ScreenRect& region) const;

    // Pixels on a side of the blocks that find their region once for all their rays.
    static constexpr int kBlockSize = 8;
    // What rays through one screen rectangle can reach: the node of the hierarchy over the
    // top-level objects where their search starts and, when only a few objects can be seen
    // there, those objects by the depth at which they begin, so each ray scans a short list
    // instead of walking the hierarchy.
    struct Region {
        std::uint32_t start = 0;
        bool listed = false;
        std::vector<std::uint32_t> roots;
        // For a listed block of forEachBlock (reached): per pixel column and row of the block
        // (from x0, y0), which of the roots its rays can reach by their screen bounds, bit i
        // for roots[i]; the rays of a pixel need only the roots of both. Every bit elsewhere.
        bool reached = false;
        int x0 = 0, y0 = 0;
        std::uint32_t columns[kBlockSize] = {}, rows[kBlockSize] = {};
        std::uint32_t reach(int x, int y) const {
            if (!reached) return kAllRoots;
            return columns[x - x0] & rows[y - y0];
        }
    };
    static constexpr std::size_t kMaxListedRoots = 24;
    static constexpr std::uint32_t kAllRoots = 0xffffffffu;
    // False when no object can be seen in the rectangle.
    bool findRegion(const ScreenRect& rect, Region& region) const;

    // False when no object can be seen in the raster rectangle [x0, x1) x [y0, y1).
    bool seesAnything(int x0, int y0, int x1, int y1) const {
        return regionStart(camera_.screenFromRasterRect(x0, y0, x1, y1)).has_value();
    }
    // Walks the raster rectangle [x0, x1) x [y0, y1) in blocks of kBlockSize pixels, row by
    // row, and calls traceBlock(bx0, by0, bx1, by1, region) for each block [bx0, bx1) x
    // [by0, by1) where some object can be seen, with the region its rays search (kept in
    // region, which is reused). The blocks left out see nothing.
    template <class TraceBlock>
    void forEachBlock(int x0, int y0, int x1, int y1, Region& region,
                      TraceBlock&& traceBlock) const {
        for (int by = y0; by < y1; by += kBlockSize) {
            const int by1 = std::min(by + kBlockSize, y1);
            for (int bx = x0; bx < x1; bx += kBlockSize) {
                const int bx1 = std::min(bx + kBlockSize, x1);
                if (!findRegion(camera_.screenFromRasterRect(bx, by, bx1, by1), region)) continue;
                if (region.listed) reachOf(bx, by, bx1, by1, region);
                traceBlock(bx, by, bx1, by1, static_cast<const Region&>(region));
            }
        }
    }

    // False when no ray through screen position (xs, ys) can find anything in the region: a
    // test cheap enough to make before building the ray.
    bool mayHit(const Region& region, double xs, double ys) const {
        if (!accelerate_) return true;
        const Bounds3& b = rootBvh_.nodes()[region.start].bounds;
        return xs >= b.lo.x && xs <= b.hi.x && ys >= b.lo.y && ys <= b.hi.y;
    }

    // Follows the camera ray through screen position (xs, ys) (Camera::rayThroughScreen); region
    // is what findRegion gave for a rectangle holding that position (ignored without
    // acceleration). The ray is built here rather than passed in: copying one just stored by
    // the caller stalls.
    bool trace(double xs, double ys, const Region& region, Scratch& scratch, TraceHit& hit) const {
        return trace(xs, ys, region, kAllRoots, scratch, hit);
    }
    // The same where the ray can reach only the listed roots of the mask reach
    // (Region::reach of its pixel); without a list it is ignored.
    bool trace(double xs, double ys, const Region& region, std::uint32_t reach, Scratch& scratch,
               TraceHit& hit) const;
    // The same for the ray through the lens point (lx, ly) (Camera::rayThroughLens) whose
    // pinhole counterpart passes through (xs, ys).
    bool traceLens(double xs, double ys, double lx, double ly, const Region& region,
                   Scratch& scratch, TraceHit& hit) const;

    // The hit's normal in camera space, oriented as the surface and its solid say (not yet
    // faced towards the viewer).
    Vec3 cameraNormal(const TraceHit& hit) const {
        if (hit.instance == TraceHit::kNoInstance) return evaluator_.cameraNormal(hit);
        return instanceNormal(hit);
    }
    // The index into Scene::attributes of what the hit shows.
    std::uint32_t attributesOf(const TraceHit& hit) const {
        if (hit.instance == TraceHit::kNoInstance) return scene_.primitives[hit.surface].attributes;
        return scene_.instances[placed_[hit.instance].instance].attributes;
    }

    const MeshScene* meshes() const { return meshes_; }

  private:
    template <class MakeRay>
    [[gnu::always_inline]] inline bool traceRay(MakeRay&& makeRay, double xs, double ys,
                                                const Region& region, std::uint32_t reach,
                                                Scratch& s, TraceHit& hit) const;
    // Fills region's columns and rows for the listed block [x0, x1) x [y0, y1).
    void reachOf(int x0, int y0, int x1, int y1, Region& region) const;
    struct Definition;  // one definition (for one sides and orientation) readied for rays
    struct Placed {
        std::uint32_t definition = 0;  // into definitions_
        std::uint32_t instance = 0;    // into Scene::instances
        Matrix4 instanceFromCamera;
        Matrix4 cameraFromInstance;
    };
    void considerInstance(std::uint32_t placed, const Ray& ray, double hi, Scratch& s, bool& found,
                          TraceHit& hit) const;
    Vec3 instanceNormal(const TraceHit& hit) const;

    const Camera& camera_;
    const MeshScene* meshes_;
    SolidEvaluator evaluator_;
    // Per scene root: 1 for a mesh drawn as a plain surface, found through meshes_ (empty
    // without meshes); per primitive, the root of such a mesh.
    std::vector<std::uint8_t> meshRoot_;
    std::vector<std::uint32_t> rootOfPrimitive_;
    bool accelerate_;
    double near_, far_;
    std::uint32_t rootCount_;
    std::vector<Bounds3> rootScreenBounds_;  // per scene root, then per instance: screen x, y, z
    Bvh rootBvh_;
    const Scene& scene_;
    std::vector<std::unique_ptr<Definition>> definitions_;
    // Per scene instance; an instance this camera cannot invert is left out (no bounds).
    std::vector<Placed> placed_;
    // Where each object stands in the stream, for the order of ties (TraceHit::root): per scene
    // root, and per placed instance the key of its definition's first root. Empty without
    // instances, when a root's index is its place.
    std::vector<std::uint32_t> rootOrder_;
    std::vector<std::uint32_t> instanceOrder_;
};

}  // namespace rgl

#endif
