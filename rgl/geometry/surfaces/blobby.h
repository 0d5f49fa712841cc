#ifndef RGL_GEOMETRY_SURFACES_BLOBBY_H
#define RGL_GEOMETRY_SURFACES_BLOBBY_H

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "geometry/surface.h"
#include "geometry/transform.h"
#include "geometry/vec.h"

namespace rgl {

// An implicit surface as "Blobby" gives it: a program of primitive fields and the operations
// that combine them. The surface is where the program's last result equals kThreshold; the
// solid is where it is above.
//
// Every primitive falls off with the soft-object polynomial of the squared distance s (in the
// primitive's own units, 0 at its centre and 1 at the edge of its reach):
//   falloff(s) = 1 - 22/9 s + 17/9 s^2 - 4/9 s^3 for s < 1, 0 beyond,
// which is 1 at the centre, 0.5 at half the reach and smooth (zero slope) where it ends. A lone
// ellipsoid therefore shows as its unit sphere's image scaled by one half. The interface names
// neither the falloff nor the level; these are the usual soft-object choices.
//
// Where the interface leaves the reading open, we take: the field is the last instruction's
// result; nleaf counts every primitive field, constants included; "4 a b" is a - b (as blobby
// compilers write it); a repeller's operands are (string, float), as the interface's own
// example orders them; a segment's ends and radius are in its own space, which its matrix
// takes to object space; a repeller's depth map is never opened (a stream may name any file),
// and it acts as the plane z = 0 of object space, lowering the field by flt[f] fully below the
// plane and by flt[f] falloff((z / flt[f+1])^2) above it.
class BlobbyField {
  public:
    static constexpr double kThreshold = 0.5;
    // Every line through the bounds runs the whole program many times: a longer one is
    // refused rather than let a stream make every ray slow without end.
    static constexpr std::size_t kMaxInstructions = 4096;

    // Reads and checks the program: each opcode known, its operands inside the code array, its
    // float or string indices inside theirs, each combining operand an earlier result, nleaf
    // equal to the number of primitive fields, the matrices invertible and affine. Throws
    // SurfaceError naming the instruction (by its position in the code array) and the fault.
    //   1000 f          constant flt[f]
    //   1001 f          ellipsoid: flt[f..f+15], a matrix taking the unit sphere to the blob
    //   1002 f          segment: ends flt[f..f+5], radius flt[f+6], matrix flt[f+7..f+22]
    //   1003 s f        repelling plane: depth map str[s] (never read), flt[f..f+3]
    //   0 n a1..an      add          1 n a1..an  multiply
    //   2 n a1..an      maximum      3 n a1..an  minimum
    //   4 a b           a - b        5 a b       a / b
    //   6 a             -a           7 a         a
    static BlobbyField make(int nleaf, std::span<const int> code, std::span<const float> floats,
                            std::span<const std::string_view> strings);

    int leafCount() const { return leafCount_; }
    int resultCount() const { return static_cast<int>(program_.size()); }

    // The field at p (object space).
    double value(Vec3 p) const;
    // The field at p and its gradient.
    double value(Vec3 p, Vec3& gradient) const;

    // A box that holds the surface: the union of the reaches of the ellipsoids and segments.
    // Constants and repellers alone make no surface; the surface is sought only where an
    // ellipsoid or segment reaches.
    const Bounds3& bounds() const { return bounds_; }

    // Appends every crossing of the line origin + t direction (t of any sign) with the
    // surface, in ascending t, the normal being minus the gradient (outward). The line is
    // stepped no further than the field's slope bound allows, counting only the primitives
    // that reach each piece of it, and never less than 1/256 of the shortest such reach; each
    // change of sign is refined to the root, to rounding. So the only crossings missed are
    // pairs closer together than that least step: a line grazing the surface within some
    // 1/40000 of a blob's size of its outline. With a divide in the program the slope is
    // unknown and every step is the least one.
    void intersect(Vec3 origin, Vec3 direction, std::vector<Crossing>& out) const;

  private:
    enum class Op : std::uint8_t {
        Constant,
        Ellipsoid,
        Segment,
        Repeller,
        Add,
        Multiply,
        Max,
        Min,
        Subtract,
        Divide,
        Negate,
        Identity,
    };
    struct Instruction {
        Op op;
        std::uint32_t first = 0, count = 0;  // operands in operands_ (combining ops)
        // Primitive fields: the blob's own space from object space, its linear part's
        // transpose for gradients, and the parameters.
        Matrix4 localFromObject;
        Vec3 a, b;                       // segment ends in the blob's space
        double radius = 1;               // segment radius
        double strength = 0, reach = 1;  // constant value; repeller strength and reach
    };

    struct Bound {
        double value, slope;  // |result| <= value; |d result / dt| <= slope along a line
    };

    // A primitive's own coordinates along a line: q0 + t dq (z for a repeller).
    struct LeafLine {
        Vec3 q0, dq;
        double s2, s1, s0;  // |q0 + t dq|^2 = (s2 t + s1) t + s0
    };
    // Buffers a thread reuses from line to line.
    struct Scratch {
        std::vector<double> values;
        std::vector<Vec3> gradients;
        std::vector<LeafLine> lines;
        std::vector<std::pair<double, double>> reach, spans, merged;
        std::vector<char> active;
        std::vector<Bound> bounds;
        std::vector<double> ends;
        std::vector<std::uint32_t> summed;
    };
    static Scratch& threadScratch();

    double leafValue(const Instruction& in, Vec3 p, Vec3* gradient) const;
    double leafValueAlong(const Instruction& in, const LeafLine& line, double t) const;
    // Runs the program with leaf(k, gradient) giving primitive k's value (and its gradient
    // when asked).
    template <typename Leaf>
    double run(Leaf&& leaf, Vec3* gradient) const;
    double evaluate(Vec3 p, Vec3* gradient) const;
    // Bounds |d field / dt| along a line, counting only the active primitives.
    double slopeBound(const LeafLine* lines, const char* active) const;

    std::vector<Instruction> program_;
    std::vector<std::uint32_t> operands_;
    int leafCount_ = 0;
    bool hasDivide_ = false;
    bool sumOfLeaves_ = false;  // primitives, then the sum of them all
    Bounds3 bounds_;
};

}  // namespace rgl

#endif
