/*
 * Compiles an integer code stream, with its float and string tables, into an ordered list of field
 * instructions, and finds where the resulting field crosses kThreshold along a line. make checks
 * every opcode and operand, grows object-space bounds from the ellipsoids and segments, and
 * detects a plain sum of primitives. run evaluates the program in one forward pass over per-thread
 * scratch arrays, with gradients by the chain rule when asked. evaluate feeds it primitives at an
 * object point, and intersect feeds it values along a line. intersect searches only where
 * primitives reach, steps by the slope bound from slopeBound, refines each sign change and takes
 * the normal from the gradient there.
 */
#include "geometry/surfaces/blobby.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "geometry/surfaces/surface_error.h"

namespace rgl {

namespace {

// The soft-object falloff of a squared distance, and its derivative with respect to s.
double falloff(double s, double* slope) {
    // At s = 1 the value and the slope below are both 0, since (9 - 22 + 17 - 4)/9 = 0 and (-22 +
    // 34 - 12)/9 = 0, so the falloff meets the zero outside smoothly.
    if (s >= 1) {
        if (slope) *slope = 0;
        return 0;
    }
    if (slope) *slope = (-22.0 + s * (34.0 - 12.0 * s)) / 9.0;
    // Horner form of 1 - 22/9 s + 17/9 s^2 - 4/9 s^3. At s = 0 it gives 1, and at s = 0.25 it
    // gives 1 + 0.25 (-22 + 4)/9 = 0.5, so the value halves at half the radius.
    return 1 + s * (-22.0 + s * (17.0 - 4.0 * s)) / 9.0;
}

// The largest |d falloff(r^2) / dr| over r in [0, 1] is 1.5835 (at r = 0.5035); a little
// more keeps the bound safe.
constexpr double kFalloffSlope = 1.59;

// Infinity stands for "no finite bound" in slopeBound and, as the pair (inf, -inf), for an empty
// reach.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Prefix for every error, naming the code index where the failing instruction starts.
std::string at(std::size_t pc) { return "instruction at code[" + std::to_string(pc) + "]"; }

// Rejects a non-finite, non-affine or singular matrix and returns its inverse. Callers keep that
// inverse as localFromObject, so the stream's matrix is the one that places the primitive in
// object space.
Matrix4 readMatrix(std::span<const float> floats, std::size_t first, std::size_t pc) {
    Matrix4 m = Matrix4::fromRowMajor(floats.data() + first);
    for (const auto& row : m.m)
        for (double v : row)
            if (!std::isfinite(v)) throw SurfaceError(at(pc) + ": the matrix is not finite");
    // With row vectors the translation sits in the last row, so an affine matrix has last column 0
    // 0 0 1.
    if (m.m[0][3] != 0 || m.m[1][3] != 0 || m.m[2][3] != 0 || m.m[3][3] != 1)
        throw SurfaceError(at(pc) + ": the matrix must be affine (last column 0 0 0 1)");
    const auto inv = m.inverse();
    if (!inv) throw SurfaceError(at(pc) + ": the matrix is singular");
    return *inv;
}

// The box of the image of a ball (centre c, radius r, in the blob's space) under an affine
// row-vector matrix m: per axis, the centre's image +- r times the norm of that column.
Bounds3 ballImageBox(const Matrix4& m, Vec3 c, double r) {
    // The ball's centre maps to the box's centre.
    const Vec3 centre = m.applyPoint(c);
    Vec3 half;
    // The half-extent along axis i is r times the length of column i of the linear part, which is
    // how far the image of the ball reaches along that axis.
    for (int i = 0; i < 3; ++i)
        half[i] =
            r * std::sqrt(m.m[0][i] * m.m[0][i] + m.m[1][i] * m.m[1][i] + m.m[2][i] * m.m[2][i]);
    return {centre - half, centre + half};
}

// Roots of |q0 + t dq - c|^2 = r^2: the interval of the line inside the ball.
bool ballInterval(Vec3 q0, Vec3 dq, Vec3 c, double r, double& t0, double& t1) {
    // Solves a t^2 + 2 b t + cc = 0. The root q/a takes the sign of the square root that matches
    // b, which avoids cancellation, and the other root is cc / q because the roots multiply to cc
    // / a.
    const Vec3 o = q0 - c;
    const double a = dot(dq, dq), b = dot(o, dq), cc = dot(o, o) - r * r;
    // A zero or NaN direction gives no interval.
    if (!(a > 0)) return false;
    const double disc = b * b - a * cc;
    // A tangent or missed ball gives no interval; only a crossing of positive length counts.
    if (!(disc > 0)) return false;
    const double s = std::sqrt(disc);
    const double q = b >= 0 ? -(b + s) : -(b - s);
    t0 = q / a;
    t1 = q != 0 ? cc / q : -t0;
    // The caller relies on t0 < t1.
    if (t0 > t1) std::swap(t0, t1);
    return true;
}

}  // namespace

// Decodes the stream one instruction at a time: pc is the index of the current opcode, and words
// is the opcode plus its operands. Each failure throws SurfaceError naming the instruction.
BlobbyField BlobbyField::make(int nleaf, std::span<const int> code, std::span<const float> floats,
                              std::span<const std::string_view> strings) {
    BlobbyField f;
    const std::size_t n = code.size();
    // Reads the k-th word after the opcode, throwing when the stream ends first.
    const auto operand = [&](std::size_t pc, std::size_t k) -> int {
        if (pc + k >= n)
            throw SurfaceError(at(pc) + " (opcode " + std::to_string(code[pc]) +
                               "): the code ends before its operands");
        return code[pc + k];
    };
    // Checks that count floats starting at first all lie inside floats and returns first as an
    // index; for example, first 5 with count 16 needs at least 21 floats.
    const auto floatsAt = [&](std::size_t pc, int first, std::size_t count) {
        if (first < 0 || static_cast<std::size_t>(first) + count > floats.size())
            throw SurfaceError(
                at(pc) + " (opcode " + std::to_string(code[pc]) + "): floats [" +
                std::to_string(first) + ", " +
                std::to_string(static_cast<long long>(first) + static_cast<long long>(count)) +
                ") lie outside the " + std::to_string(floats.size()) + " floats given");
        return static_cast<std::size_t>(first);
    };
    std::size_t pc = 0;
    // Set by any ellipsoid or segment, the only primitives that grow the bounds.
    bool haveSurface = false;
    while (pc < n) {
        const int opcode = code[pc];
        Instruction in{};
        std::size_t words = 0;
        // An operand may name only an instruction compiled before this one. That keeps the program
        // in dependency order, so run can evaluate it in one forward pass.
        const std::size_t results = f.program_.size();
        const auto result = [&](std::size_t k) {
            const int r = operand(pc, k);
            if (r < 0 || static_cast<std::size_t>(r) >= results)
                throw SurfaceError(at(pc) + " (opcode " + std::to_string(opcode) + "): operand " +
                                   std::to_string(r) + " is not an earlier result (there are " +
                                   std::to_string(results) + " so far)");
            return static_cast<std::uint32_t>(r);
        };
        switch (opcode) {
            // Constant: its value is floats[operand].
            case 1000: {
                const std::size_t i = floatsAt(pc, operand(pc, 1), 1);
                in.op = Op::Constant;
                in.strength = floats[i];
                words = 2;
                break;
            }
            // Ellipsoid: the unit ball of its local space. The stored matrix is inverted back to
            // map that ball into object space for the bounds.
            case 1001: {
                const std::size_t i = floatsAt(pc, operand(pc, 1), 16);
                in.op = Op::Ellipsoid;
                in.localFromObject = readMatrix(floats, i, pc);
                const auto objectFromLocal = *in.localFromObject.inverse();
                f.bounds_.grow(ballImageBox(objectFromLocal, {}, 1));
                haveSurface = true;
                words = 2;
                break;
            }
            case 1002: {
                // Segment: 23 floats, namely end a (3), end b (3), radius (1) and a 16-float
                // matrix starting at i + 7.
                const std::size_t i = floatsAt(pc, operand(pc, 1), 23);
                in.op = Op::Segment;
                in.a = {floats[i], floats[i + 1], floats[i + 2]};
                in.b = {floats[i + 3], floats[i + 4], floats[i + 5]};
                in.radius = floats[i + 6];
                if (!finite(in.a) || !finite(in.b) || !(in.radius > 0) || !finite(in.radius))
                    throw SurfaceError(
                        at(pc) + " (segment): the ends must be finite and the radius above 0");
                in.localFromObject = readMatrix(floats, i + 7, pc);
                const auto objectFromLocal = *in.localFromObject.inverse();
                // The ball around the midpoint with radius half the length plus the radius holds
                // the whole capsule.
                f.bounds_.grow(ballImageBox(objectFromLocal, (in.a + in.b) * 0.5,
                                            0.5 * length(in.b - in.a) + in.radius));
                haveSurface = true;
                words = 2;
                break;
            }
            case 1003: {
                // Operands as the interface's example writes them: string, then float.
                const int s = operand(pc, 1);
                if (s < 0 || static_cast<std::size_t>(s) >= strings.size())
                    throw SurfaceError(at(pc) + " (repeller): string " + std::to_string(s) +
                                       " lies outside the " + std::to_string(strings.size()) +
                                       " strings given");
                const std::size_t i = floatsAt(pc, operand(pc, 2), 4);
                in.op = Op::Repeller;
                in.strength = floats[i];
                in.reach = floats[i + 1];
                if (!std::isfinite(in.strength) || !(in.reach > 0) || !std::isfinite(in.reach))
                    throw SurfaceError(at(pc) +
                                       " (repeller): the strength must be finite and "
                                       "the reach above 0");
                words = 3;
                break;
            }
            case 0:
            case 1:
            case 2:
            case 3: {
                const int count = operand(pc, 1);
                if (count < 1)
                    throw SurfaceError(at(pc) + " (opcode " + std::to_string(opcode) +
                                       "): needs at least 1 operand, found a count of " +
                                       std::to_string(count));
                // Opcodes 0 to 3 index kOps directly (add, multiply, max, min) over count result
                // indices that follow the count word.
                static constexpr Op kOps[] = {Op::Add, Op::Multiply, Op::Max, Op::Min};
                in.op = kOps[opcode];
                // Operand lists live in one shared array; first and count mark each instruction's
                // slice of it.
                in.first = static_cast<std::uint32_t>(f.operands_.size());
                in.count = static_cast<std::uint32_t>(count);
                for (int k = 0; k < count; ++k)
                    f.operands_.push_back(result(2 + static_cast<std::size_t>(k)));
                words = 2 + static_cast<std::size_t>(count);
                break;
            }
            case 4:
            case 5: {
                // Exactly two results: the first minus, or divided by, the second.
                in.op = opcode == 4 ? Op::Subtract : Op::Divide;
                in.first = static_cast<std::uint32_t>(f.operands_.size());
                in.count = 2;
                f.operands_.push_back(result(1));
                f.operands_.push_back(result(2));
                // A single divide makes slopeBound return infinity, which drops intersect to its
                // minimum step.
                f.hasDivide_ |= opcode == 5;
                words = 3;
                break;
            }
            case 6:
            case 7: {
                // One result, negated or passed on.
                in.op = opcode == 6 ? Op::Negate : Op::Identity;
                in.first = static_cast<std::uint32_t>(f.operands_.size());
                in.count = 1;
                f.operands_.push_back(result(1));
                words = 2;
                break;
            }
            default:
                throw SurfaceError(at(pc) + ": unknown opcode " + std::to_string(opcode) +
                                   " (expected 0 to 7 or 1000 to 1003)");
        }
        // Primitive fields, counted so the total can be checked against nleaf.
        if (in.op == Op::Constant || in.op == Op::Ellipsoid || in.op == Op::Segment ||
            in.op == Op::Repeller)
            ++f.leafCount_;
        // Checked before the push, so at most kMaxInstructions instructions are kept.
        if (f.program_.size() == kMaxInstructions)
            throw SurfaceError("the code holds more than " + std::to_string(kMaxInstructions) +
                               " instructions (the limit)");
        f.program_.push_back(in);
        pc += words;
    }
    if (f.program_.empty()) throw SurfaceError("the code holds no instructions");
    // The primitive count must equal nleaf exactly.
    if (f.leafCount_ != nleaf)
        throw SurfaceError("nleaf is " + std::to_string(nleaf) + " but the code has " +
                           std::to_string(f.leafCount_) + " primitive fields");
    // With no ellipsoid or segment the bounds are emptied, and intersect then reports nothing.
    if (!haveSurface) f.bounds_ = Bounds3{};
    // The commonest program: primitives, then one sum of all of them.
    const Instruction& last = f.program_.back();
    // An add whose count is one less than the program size sums every earlier instruction. It is
    // marked as a plain sum only if operand i is instruction i and each of these is a primitive,
    // for example [ellipsoid, ellipsoid, segment, add 0 1 2].
    if (last.op == Op::Add && last.count + 1 == f.program_.size()) {
        f.sumOfLeaves_ = true;
        for (std::uint32_t i = 0; i < last.count; ++i) {
            const Op op = f.program_[f.operands_[last.first + i]].op;
            if (f.operands_[last.first + i] != i || op == Op::Add || op == Op::Multiply ||
                op == Op::Max || op == Op::Min || op == Op::Subtract || op == Op::Divide ||
                op == Op::Negate || op == Op::Identity)
                f.sumOfLeaves_ = false;
        }
    }
    return f;
}

// One scratch set per thread, shared by every field that thread evaluates. Each vector serves a
// single routine, so intersect can call run, slopeBound and evaluate without overwriting its own
// line data.
BlobbyField::Scratch& BlobbyField::threadScratch() {
    thread_local Scratch scratch;
    return scratch;
}

// Value of one primitive at object point p and, when gradient is given, its gradient with respect
// to p.
double BlobbyField::leafValue(const Instruction& in, Vec3 p, Vec3* gradient) const {
    switch (in.op) {
        case Op::Constant:
            if (gradient) *gradient = {};
            return in.strength;
        case Op::Ellipsoid: {
            const Vec3 q = in.localFromObject.applyPoint(p);
            double slope;
            const double v = falloff(dot(q, q), gradient ? &slope : nullptr);
            // d|q|^2/dp = 2 L q for q = p L + t (row vectors).
            if (gradient) {
                const auto& m = in.localFromObject.m;
                for (int i = 0; i < 3; ++i)
                    (*gradient)[i] = 2 * slope * (m[i][0] * q.x + m[i][1] * q.y + m[i][2] * q.z);
            }
            return v;
        }
        case Op::Segment: {
            const Vec3 q = in.localFromObject.applyPoint(p);
            const Vec3 ab = in.b - in.a;
            const double len2 = dot(ab, ab);
            // h is the projection of q onto the segment, clamped to its ends, so off runs from the
            // nearest point of the segment in units of the radius. A zero-length segment measures
            // from a.
            const double h = len2 > 0 ? std::clamp(dot(q - in.a, ab) / len2, 0.0, 1.0) : 0;
            const Vec3 off = (q - (in.a + ab * h)) / in.radius;
            double slope;
            const double v = falloff(dot(off, off), gradient ? &slope : nullptr);
            if (gradient) {
                const auto& m = in.localFromObject.m;
                // d|off|^2/dq is 2 off / radius, times the falloff's slope, then carried back to p
                // through the rows of the matrix as for the ellipsoid.
                const Vec3 g = off * (2 * slope / in.radius);
                for (int i = 0; i < 3; ++i)
                    (*gradient)[i] = m[i][0] * g.x + m[i][1] * g.y + m[i][2] * g.z;
            }
            return v;
        }
        case Op::Repeller: {
            // The depth map is taken as flat: the plane z = 0, pushing the field down within
            // its reach above the plane and fully below it.
            const double h = std::max(p.z, 0.0) / in.reach;
            double slope;
            const double v = -in.strength * falloff(h * h, gradient ? &slope : nullptr);
            // d falloff(h^2)/dz = slope times 2h / reach.
            if (gradient) *gradient = {0, 0, -in.strength * slope * 2 * h / in.reach};
            return v;
        }
        default:
            return 0;
    }
}

// Writes each instruction's value, and its gradient when asked, to that instruction's slot,
// reading only slots already filled. leaf(k, g) supplies primitive k, so the same pass serves
// object points and points along a line. The result is the last instruction's value.
template <typename Leaf>
double BlobbyField::run(Leaf&& leaf, Vec3* gradient) const {
    // Per-thread scratch, so that the many evaluations along a line allocate nothing;
    // gradients are kept only when asked for.
    const std::size_t n = program_.size();
    Scratch& scratch = threadScratch();
    // Scratch only grows, so later calls with smaller programs reuse it.
    if (scratch.values.size() < n) scratch.values.resize(n);
    if (gradient && scratch.gradients.size() < n) scratch.gradients.resize(n);
    double* val = scratch.values.data();
    Vec3* grad = scratch.gradients.data();
    const bool g = gradient != nullptr;
    for (std::size_t k = 0; k < n; ++k) {
        const Instruction& in = program_[k];
        const std::uint32_t* ops = operands_.data() + in.first;
        double v = 0;
        Vec3 dv;
        switch (in.op) {
            case Op::Add:
                for (std::uint32_t i = 0; i < in.count; ++i) {
                    v += val[ops[i]];
                    if (g) dv = dv + grad[ops[i]];
                }
                break;
            case Op::Multiply:
                v = 1;
                for (std::uint32_t i = 0; i < in.count; ++i) {
                    // Product rule carried along, with v the product so far: d(v x) = dv x + v dx.
                    // For values 2 and 3 with gradients a and b the result is 3a + 2b.
                    if (g) dv = dv * val[ops[i]] + grad[ops[i]] * v;
                    v *= val[ops[i]];
                }
                break;
            case Op::Max:
            case Op::Min: {
                // Ties keep the first operand holding the extreme value, and only that operand's
                // gradient passes on.
                std::uint32_t best = ops[0];
                for (std::uint32_t i = 1; i < in.count; ++i) {
                    const bool better =
                        in.op == Op::Max ? val[ops[i]] > val[best] : val[ops[i]] < val[best];
                    if (better) best = ops[i];
                }
                v = val[best];
                if (g) dv = grad[best];
                break;
            }
            case Op::Subtract:
                v = val[ops[0]] - val[ops[1]];
                if (g) dv = grad[ops[0]] - grad[ops[1]];
                break;
            case Op::Divide: {
                const double d = val[ops[1]];
                // A zero denominator gives 0 with a zero gradient; otherwise the quotient rule
                // gives (a' - b' v) / b.
                v = d != 0 ? val[ops[0]] / d : 0;
                if (g && d != 0) dv = (grad[ops[0]] - grad[ops[1]] * v) / d;
                break;
            }
            case Op::Negate:
                v = -val[ops[0]];
                if (g) dv = -grad[ops[0]];
                break;
            case Op::Identity:
                v = val[ops[0]];
                if (g) dv = grad[ops[0]];
                break;
            default:
                // Every primitive goes through the caller's leaf.
                v = leaf(k, g ? &dv : nullptr);
                break;
        }
        val[k] = v;
        if (g) grad[k] = dv;
    }
    if (gradient) *gradient = grad[n - 1];
    return val[n - 1];
}

// Primitives evaluated at the object point p.
double BlobbyField::evaluate(Vec3 p, Vec3* gradient) const {
    return run([&](std::size_t k, Vec3* g) { return leafValue(program_[k], p, g); }, gradient);
}

// Value of one primitive at parameter t of the line set up in intersect, without a gradient; l
// holds the primitive's own coordinates q0 + t dq.
inline double BlobbyField::leafValueAlong(const Instruction& in, const LeafLine& l,
                                          double t) const {
    switch (in.op) {
        case Op::Constant:
            return in.strength;
        case Op::Ellipsoid:
            // |q0 + t dq|^2, its coefficients set up with the line.
            return falloff((l.s2 * t + l.s1) * t + l.s0, nullptr);
        case Op::Segment: {
            const Vec3 q = l.q0 + l.dq * t;
            const Vec3 ab = in.b - in.a;
            const double len2 = dot(ab, ab);
            const double h = len2 > 0 ? std::clamp(dot(q - in.a, ab) / len2, 0.0, 1.0) : 0;
            const Vec3 off = (q - (in.a + ab * h)) / in.radius;
            return falloff(dot(off, off), nullptr);
        }
        case Op::Repeller: {
            // The repeller's line stays in object coordinates, so its z is the height above the
            // plane.
            const double h = std::max(l.q0.z + l.dq.z * t, 0.0) / in.reach;
            return -in.strength * falloff(h * h, nullptr);
        }
        default:
            return 0;
    }
}

// Value only, with no gradient work.
double BlobbyField::value(Vec3 p) const { return evaluate(p, nullptr); }
double BlobbyField::value(Vec3 p, Vec3& gradient) const { return evaluate(p, &gradient); }

// Bounds, per instruction over the current piece, the size of its value and the rate at which it
// changes with t. The last instruction's slope bound limits the whole field's, which is what lets
// intersect step by |f| / slope. Any divide makes the bound infinite.
double BlobbyField::slopeBound(const LeafLine* lines, const char* active) const {
    if (hasDivide_) return kInf;
    std::vector<Bound>& b = threadScratch().bounds;
    b.resize(program_.size());
    for (std::size_t k = 0; k < program_.size(); ++k) {
        const Instruction& in = program_[k];
        const std::uint32_t* ops = operands_.data() + in.first;
        Bound r{0, 0};
        // The speed of a primitive's own coordinates along the line; a primitive that does not
        // reach this part of the line is 0 all along it.
        const auto speed = [&] { return length(lines[k].dq); };
        // An ellipsoid or segment that does not reach the piece is 0 throughout it.
        if ((in.op == Op::Ellipsoid || in.op == Op::Segment) && !active[k]) {
            b[k] = {0, 0};
            continue;
        }
        switch (in.op) {
            case Op::Constant:
                r = {std::abs(in.strength), 0};
                break;
            case Op::Ellipsoid:
                // Along the line the local radius changes no faster than |dq|, and the falloff of
                // r^2 changes by at most kFalloffSlope per unit r. The value itself stays within
                // [0, 1].
                r = {1, kFalloffSlope * speed()};
                break;
            case Op::Segment:
                // The segment's offset is divided by its radius, so its rate grows by 1 / radius.
                r = {1, kFalloffSlope * speed() / in.radius};
                break;
            case Op::Repeller:
                // The repeller's height h changes at dq.z / reach per unit t.
                r = {std::abs(in.strength),
                     std::abs(in.strength) * kFalloffSlope * std::abs(lines[k].dq.z) / in.reach};
                break;
            case Op::Add:
            // For a sum or a difference, the value bounds and the rate bounds both add.
            case Op::Subtract:
                for (std::uint32_t i = 0; i < in.count; ++i) {
                    r.value += b[ops[i]].value;
                    r.slope += b[ops[i]].slope;
                }
                break;
            case Op::Multiply:
                r.value = 1;
                for (std::uint32_t i = 0; i < in.count; ++i) {
                    // Product rule on the bounds, as in run. For example, operands bounded by
                    // (value 1, slope 2) and (3, 0) give slope 2 x 3 + 0 x 1 = 6 and value 3.
                    r.slope = r.slope * b[ops[i]].value + b[ops[i]].slope * r.value;
                    r.value *= b[ops[i]].value;
                }
                break;
            case Op::Max:
            case Op::Min:
                for (std::uint32_t i = 0; i < in.count; ++i) {
                    // The chosen operand can change along the line, so the largest bound among all
                    // operands is taken.
                    r.value = std::max(r.value, b[ops[i]].value);
                    r.slope = std::max(r.slope, b[ops[i]].slope);
                }
                break;
            case Op::Negate:
            case Op::Identity:
                r = b[ops[0]];
                break;
            case Op::Divide:
                r = {kInf, kInf};
                break;
        }
        b[k] = r;
    }
    return b.back().slope;
}

// Appends each threshold crossing of origin + t d in increasing t.
void BlobbyField::intersect(Vec3 origin, Vec3 d, std::vector<Crossing>& out) const {
    if (bounds_.empty()) return;
    // Along the line each primitive's own coordinates move linearly, q0 + t dq: set them up
    // once, with the part of the line each ellipsoid or segment reaches.
    const std::size_t n = program_.size();
    Scratch& scratch = threadScratch();
    std::vector<LeafLine>& lines = scratch.lines;
    std::vector<std::pair<double, double>>& reach = scratch.reach;
    std::vector<std::pair<double, double>>& spans = scratch.spans;
    std::vector<std::pair<double, double>>& merged = scratch.merged;
    std::vector<char>& active = scratch.active;
    // Every slot is reset. A primitive that reaches no part of the line keeps the empty reach
    // (inf, -inf) and adds no piece ends.
    lines.assign(n, {});
    reach.assign(n, {kInf, -kInf});
    spans.clear();
    for (std::size_t k = 0; k < n; ++k) {
        const Instruction& in = program_[k];
        // The repeller reads the line in object coordinates.
        if (in.op == Op::Repeller) lines[k] = {origin, d, 0, 0, 0};
        if (in.op != Op::Ellipsoid && in.op != Op::Segment) continue;
        const Vec3 q0 = in.localFromObject.applyPoint(origin);
        const Vec3 dq = in.localFromObject.applyVector(d);
        // s2, s1 and s0 are the coefficients of |q0 + t dq|^2, so an ellipsoid's value along the
        // line needs no matrix.
        lines[k] = {q0, dq, dot(dq, dq), 2 * dot(q0, dq), dot(q0, q0)};
        double t0, t1;
        // Outside its ball a primitive's falloff is 0: the unit ball in local space for an
        // ellipsoid, or the ball around the midpoint for a segment.
        const bool hit = in.op == Op::Ellipsoid
                             ? ballInterval(q0, dq, {}, 1, t0, t1)
                             : ballInterval(q0, dq, (in.a + in.b) * 0.5,
                                            0.5 * length(in.b - in.a) + in.radius, t0, t1);
        if (hit && t1 > t0) {
            reach[k] = {t0, t1};
            spans.emplace_back(t0, t1);
        }
    }
    // No ellipsoid or segment reaches the line, so no crossing is searched for.
    if (spans.empty()) return;
    // Spans are sorted by start, and overlapping or touching ones are merged; for example (0, 2),
    // (1, 3) and (5, 6) become (0, 3) and (5, 6). Only the merged spans are searched.
    std::sort(spans.begin(), spans.end());
    merged.assign(1, spans[0]);
    for (std::size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, spans[i].second);
        else
            merged.push_back(spans[i]);
    }

    // Within a merged span only the primitives that reach it count: the others are 0 there.
    active.assign(n, 0);
    // A sum of primitives adds up only those that reach the piece; any other program runs
    // whole, the others counting 0.
    std::vector<std::uint32_t>& summed = scratch.summed;
    // The field minus kThreshold at t, so a sign change marks a crossing. The sum case adds only
    // the primitives in summed; otherwise the whole program runs, with inactive ellipsoids and
    // segments counting 0.
    const auto f = [&](double t) {
        if (sumOfLeaves_) {
            double v = -kThreshold;
            for (const std::uint32_t k : summed) v += leafValueAlong(program_[k], lines[k], t);
            return v;
        }
        return run(
                   [&](std::size_t k, Vec3*) {
                       return active[k] ? leafValueAlong(program_[k], lines[k], t) : 0.0;
                   },
                   nullptr) -
               kThreshold;
    };
    std::vector<double>& ends = scratch.ends;
    for (const auto& [lo, hi] : merged) {
        // The span in pieces between the ends of the primitives' reaches, each stepped by the
        // slope of the primitives that reach it (up to a few dozen pieces; beyond, one piece).
        ends.assign({lo, hi});
        // Reach ends strictly inside the span split it into pieces; ends at or outside lo and hi
        // add nothing.
        for (std::size_t k = 0; k < n && ends.size() <= 32; ++k) {
            if (reach[k].first > lo && reach[k].first < hi) ends.push_back(reach[k].first);
            if (reach[k].second > lo && reach[k].second < hi) ends.push_back(reach[k].second);
        }
        // More than 32 ends falls back to the whole span as one piece, with a single slope bound.
        if (ends.size() > 32) ends.assign({lo, hi});
        std::sort(ends.begin(), ends.end());
        // Steps never shrink below 1/256 of the shortest reach of a primitive in the piece: a
        // crossing pair closer than that may go unseen (a line grazing a blob within some
        // 1/40000 of its size). With a divide the slope is unknown and every step is that.
        double minStep = 0;
        std::size_t piece = 0;
        double pieceEnd = lo, slope = 0;
        double t = lo, ft = -kThreshold;
        bool first = true;
        while (t < hi) {
            if (t >= pieceEnd) {
                while (piece + 1 < ends.size() && ends[piece + 1] <= t) ++piece;
                const double a = ends[piece], b = ends[std::min(piece + 1, ends.size() - 1)];
                for (std::size_t k = 0; k < n; ++k) {
                    const Op op = program_[k].op;
                    // Instructions other than ellipsoids and segments are always active; an
                    // ellipsoid or segment only when its reach overlaps the piece.
                    active[k] = (op != Op::Ellipsoid && op != Op::Segment) ||
                                (reach[k].first < b && reach[k].second > a);
                }
                slope = slopeBound(lines.data(), active.data());
                double shortest = b - a;
                for (std::size_t k = 0; k < n; ++k)
                    if (active[k] && reach[k].second > reach[k].first)
                        shortest = std::min(shortest, reach[k].second - reach[k].first);
                // For example, a shortest reach of 2 gives a floor of 2/256, about 0.0078. The
                // relative term keeps the step from vanishing at a far-off t.
                minStep = std::max(shortest / 256, 1e-12 * (std::abs(t) + (hi - lo)));
                summed.clear();
                // k + 1 < n leaves out the last instruction, which in the sum case is the sum
                // itself.
                for (std::size_t k = 0; k + 1 < n; ++k)
                    if (active[k]) summed.push_back(static_cast<std::uint32_t>(k));
                pieceEnd = b;
                // ft is computed once at lo; after that it carries over from the end of each step.
                if (first) ft = f(lo);
                first = false;
            }
            // f can change by at most slope per unit t, so it cannot reach zero within |ft| /
            // slope. For example, ft = -0.3 with slope 3 allows a step of 0.1.
            double step = std::isfinite(slope) && slope > 0 ? std::abs(ft) / slope : minStep;
            step = std::max(step, minStep);
            if (!std::isfinite(slope)) step = minStep;
            // A step never passes the span's end or the piece's end, so the next piece's active
            // set and slope take over at its boundary.
            const double tn = std::min({t + step, hi, pieceEnd});
            const double fn = f(tn);
            // The field changed sign between t and tn, so one crossing is reported in the bracket.
            if ((ft < 0) != (fn < 0)) {
                // Refine: regula falsi with the Illinois weighting, bisection as a fallback.
                double a = t, b = tn, fa = ft, fb = fn;
                int side = 0;
                for (int iter = 0; iter < 100 && b - a > 1e-12 * (std::abs(a) + (hi - lo));
                     ++iter) {
                    // Secant point of the bracket. When it falls outside (a, b), as with fb equal
                    // to fa, the midpoint is used instead.
                    double m = (a * fb - b * fa) / (fb - fa);
                    if (!(m > a && m < b)) m = 0.5 * (a + b);
                    const double fm = f(m);
                    if ((fm < 0) == (fa < 0)) {
                        a = m;
                        fa = fm;
                        // Illinois rule: when the same end moves twice in a row, the other end's
                        // value is halved, which pulls the next secant point toward it so the
                        // bracket shrinks from both sides.
                        if (side == -1) fb *= 0.5;
                        side = -1;
                    } else {
                        b = m;
                        fb = fm;
                        if (side == 1) fa *= 0.5;
                        side = 1;
                    }
                }
                // The end with the smaller residual.
                const double root = std::abs(fa) < std::abs(fb) ? a : b;
                Vec3 gradient;
                evaluate(origin + d * root, &gradient);
                // The normal is the negated gradient at the root. push derives the sense from it
                // and d, and drops non-finite results.
                push(out, root, -gradient, d);
            }
            // Stepping always moves forward, so crossings come out in increasing t within each
            // span, and spans are taken in increasing order.
            t = tn;
            ft = fn;
        }
    }
}

}  // namespace rgl
