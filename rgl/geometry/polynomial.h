#ifndef RGL_GEOMETRY_POLYNOMIAL_H
#define RGL_GEOMETRY_POLYNOMIAL_H

#include <cmath>
#include <utility>

namespace rgl {

// Real roots of a x^2 + 2 h x + c = 0 (h is half the linear coefficient), in ascending order,
// computed in the cancellation-free form. Returns 2 for two roots (a double root counts as
// none: a line that only touches a surface does not cross it), 1 when a == 0 leaves a linear
// equation, 0 otherwise.
inline int solveQuadratic(double a, double h, double c, double roots[2]) {
    if (a == 0) {
        if (h == 0) return 0;
        roots[0] = -c / (2 * h);
        return 1;
    }
    const double disc = h * h - a * c;
    if (!(disc > 0)) return 0;
    const double q = -(h + std::copysign(std::sqrt(disc), h));
    double r0 = q / a, r1 = c / q;
    if (r0 > r1) std::swap(r0, r1);
    roots[0] = r0;
    roots[1] = r1;
    return 2;
}

// The same with a discriminant the caller has already computed and may have clamped to 0 (two
// equal roots are then returned).
inline void quadraticRoots(double a, double h, double c, double disc, double roots[2]) {
    const double q = -(h + std::copysign(std::sqrt(disc), h));
    double r0, r1;
    if (q == 0) {
        r0 = r1 = 0;  // h == disc == 0, hence c == 0
    } else {
        r0 = q / a;
        r1 = c / q;
    }
    if (r0 > r1) std::swap(r0, r1);
    roots[0] = r0;
    roots[1] = r1;
}

// Real roots of x^4 + c3 x^3 + c2 x^2 + c1 x + c0 = 0 in ascending order: Ferrari's closed form
// for a first estimate, then Newton steps on the quartic itself. Pairs of roots too close to
// tell apart from a complex pair may be missed; those are places where a line only touches the
// surface. Returns how many roots were written (0 to 4).
int solveQuartic(double c3, double c2, double c1, double c0, double roots[4]);

// The largest real root of x^3 + a x^2 + b x + c = 0.
double largestCubicRoot(double a, double b, double c);

}  // namespace rgl

#endif
