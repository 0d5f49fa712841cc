#include "geometry/polynomial.h"

#include <algorithm>
#include <numbers>

namespace rgl {

namespace {

double evalQuartic(double c3, double c2, double c1, double c0, double x, double& derivative) {
    const double f = (((x + c3) * x + c2) * x + c1) * x + c0;
    derivative = ((4 * x + 3 * c3) * x + 2 * c2) * x + c1;
    return f;
}

// A few Newton steps; a step that does not reduce |f| is not taken.
double polishQuarticRoot(double c3, double c2, double c1, double c0, double x) {
    double d;
    double f = evalQuartic(c3, c2, c1, c0, x, d);
    for (int i = 0; i < 3 && f != 0; ++i) {
        if (d == 0) break;
        const double next = x - f / d;
        double nd;
        const double nf = evalQuartic(c3, c2, c1, c0, next, nd);
        if (!(std::abs(nf) < std::abs(f))) break;
        x = next;
        f = nf;
        d = nd;
    }
    return x;
}

// Appends the real roots of x^2 + p x + q = 0.
void monicQuadraticRoots(double p, double q, double* roots, int& n) {
    const double disc = p * p / 4 - q;
    if (disc < 0) return;
    const double s = std::sqrt(disc);
    const double big = -p / 2 - std::copysign(s, p);
    if (big == 0) {
        roots[n++] = 0;
        roots[n++] = 0;
        return;
    }
    roots[n++] = big;
    roots[n++] = q / big;
}

}  // namespace

double largestCubicRoot(double a, double b, double c) {
    // Depressed: x = z - a/3, z^3 + p z + q = 0.
    const double a3 = a / 3;
    const double p = b - a * a3;
    const double q = (2 * a3 * a3 - b) * a3 + c;
    const double half = q / 2;
    const double third = p / 3;
    const double disc = half * half + third * third * third;
    double z;
    if (disc > 0) {
        const double u = -std::copysign(std::cbrt(std::abs(half) + std::sqrt(disc)), half);
        z = u == 0 ? 0 : u - third / u;
    } else if (third < 0) {
        const double m = std::sqrt(-third);
        const double cosArg = std::clamp(-half / (m * m * m), -1.0, 1.0);
        z = 2 * m * std::cos(std::acos(cosArg) / 3);
    } else {
        z = 0;  // p == q == 0: a triple root
    }
    double x = z - a3;
    // Two Newton steps tidy up the closed form.
    for (int i = 0; i < 2; ++i) {
        const double f = ((x + a) * x + b) * x + c;
        const double d = (3 * x + 2 * a) * x + b;
        if (d == 0 || f == 0) break;
        const double next = x - f / d;
        const double nf = ((next + a) * next + b) * next + c;
        if (!(std::abs(nf) < std::abs(f))) break;
        x = next;
    }
    return x;
}

int solveQuartic(double c3, double c2, double c1, double c0, double roots[4]) {
    // Depressed quartic: x = y - c3/4, y^4 + p y^2 + q y + r = 0.
    const double s = c3 / 4;
    const double s2 = s * s;
    const double p = c2 - 6 * s2;
    const double q = c1 - 2 * c2 * s + 8 * s2 * s;
    const double r = c0 - c1 * s + c2 * s2 - 3 * s2 * s2;
    double y[4];
    int n = 0;
    const double scale = std::max({std::abs(p), std::sqrt(std::abs(r)), 1e-300});
    if (std::abs(q) <= 1e-14 * scale * std::sqrt(scale)) {
        // Biquadratic: y^2 = w, w^2 + p w + r = 0.
        double w[2];
        int nw = 0;
        monicQuadraticRoots(p, r, w, nw);
        for (int i = 0; i < nw; ++i) {
            if (w[i] < 0) continue;
            const double root = std::sqrt(w[i]);
            y[n++] = -root;
            y[n++] = root;
        }
    } else {
        // Ferrari: with m > 0 a root of the resolvent, (y^2 + p/2 + m)^2 = (sqrt(2m) y - q/(2
        // sqrt(2m)))^2, which splits into two quadratics.
        const double m = largestCubicRoot(p, p * p / 4 - r, -q * q / 8);
        if (m > 0) {
            const double root2m = std::sqrt(2 * m);
            const double shift = q / (2 * root2m);
            monicQuadraticRoots(-root2m, p / 2 + m + shift, y, n);
            monicQuadraticRoots(root2m, p / 2 + m - shift, y, n);
        }
    }
    for (int i = 0; i < n; ++i) roots[i] = polishQuarticRoot(c3, c2, c1, c0, y[i] - s);
    std::sort(roots, roots + n);
    return n;
}

}  // namespace rgl
