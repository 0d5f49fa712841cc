/*
 * Checks the arguments of polygon and subdivision mesh requests and builds their mesh data. Points
 * are read from "P", loop sizes and indices are checked, and each numeric primitive variable is
 * copied after its value count is checked against its storage class. Polygons are then cut into
 * triangles, or subdivision tags are parsed into holes, creases, corners and boundary
 * interpolation. Every failed check reports an error through the Report and makes the decoder
 * return null, so a request is either fully decoded or dropped. The curve and point decoders also
 * call checkVariableValues and noteStandardVariable.
 */
#include "scene/mesh_decoding.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "geometry/triangulate.h"

namespace rgl {

namespace {

std::string str(std::string_view s) { return std::string(s); }

// Sharpness at or above this is the interface's infinity (1e38): a fully sharp edge or corner.
constexpr float kSharp = 1e30f;

// The counts of one mesh by storage class.
struct ClassCounts {
    std::size_t uniform = 0, vertex = 0, faceVarying = 0;
};

VariableClass variableClass(ParamClass c) {
    switch (c) {
        case ParamClass::Constant:
            return VariableClass::Constant;
        case ParamClass::Uniform:
            return VariableClass::Uniform;
        case ParamClass::Varying:
            return VariableClass::Varying;
        case ParamClass::Vertex:
            return VariableClass::Vertex;
        case ParamClass::FaceVarying:
            return VariableClass::FaceVarying;
    }
    // Reached only by a value outside the enum's named ones, which then counts as constant.
    return VariableClass::Constant;
}

// Reads "P" into points: false (reported) when it is missing, has no whole number of points,
// or holds a number that is not finite.
bool readPoints(const Report& r, std::string_view request, ParamList params, MeshPoints& out) {
    const Param* p = findParam(params, "P");
    if (!p || p->decl.type != ParamType::Point) {
        r.error(str(request) + ": the vertices \"P\" are missing");
        return false;
    }
    // Only whole points are kept: 7 floats give n = 2, and the seventh float is neither checked
    // nor copied.
    const std::size_t n = p->floats.size() / 3;
    for (std::size_t i = 0; i < 3 * n; ++i)
        if (!std::isfinite(p->floats[i])) {
            r.error(str(request) + ": point " + std::to_string(i / 3) + " of \"P\" is not finite");
            return false;
        }
    out.count = std::uint32_t(n);
    // xyz ends with one 0 past the 3n coordinates, so its size is 3n + 1; count, not the size,
    // gives the number of points.
    out.xyz.reserve(3 * n + 1);
    out.xyz.assign(p->floats.begin(), p->floats.begin() + std::ptrdiff_t(3 * n));
    out.xyz.push_back(0);
    return true;
}

// Copies every numeric primitive variable but "P" and checks its count against its class.
bool readVariables(const Report& r, std::string_view request, ParamList params,
                   const ClassCounts& counts, MeshVariables& out) {
    for (const Param& p : params) {
        if (p.name == "P" || p.decl.type == ParamType::String ||
            p.decl.type == ParamType::Integer)
            continue;
        // A declaration with no float values per item (width 0) is skipped without any count
        // check.
        const std::uint32_t width = std::uint32_t(valuesPerItem(p.decl));
        if (width == 0) continue;
        const VariableClass cls = variableClass(p.decl.cls);
        std::size_t items = 1;
        switch (cls) {
            case VariableClass::Constant:
                break;
            case VariableClass::Uniform:
                items = counts.uniform;
                break;
            case VariableClass::Varying:
            // Varying and vertex variables both take one item per point of "P".
            case VariableClass::Vertex:
                items = counts.vertex;
                break;
            case VariableClass::FaceVarying:
                items = counts.faceVarying;
                break;
        }
        if (!checkVariableValues(r, request, p, items, width)) return false;
        const int index = int(out.all.size());
        // Its position in all is the index that noteStandardVariable records for the standard
        // names.
        out.all.push_back({str(p.name), cls, width, {p.floats.begin(), p.floats.end()}});
        noteStandardVariable(out, p, width, index);
    }
    return true;
}

bool hasFaceVarying(const MeshVariables& v) {
    return std::any_of(v.all.begin(), v.all.end(),
                       [](const MeshVariable& m) { return m.cls == VariableClass::FaceVarying; });
}

// Checks each loop size and each index; counts the corners.
bool checkIndices(const Report& r, std::string_view request, std::span<const int> nVertices,
                  std::span<const int> vertices, std::uint32_t pointCount, const char* loop) {
    std::size_t corners = 0;
    for (std::size_t i = 0; i < nVertices.size(); ++i) {
        // Sizes below 3 are rejected, zero and negative ones included, so the corner sum never
        // takes a negative term.
        if (nVertices[i] < 3) {
            r.error(str(request) + ": " + loop + " " + std::to_string(i) + " has " +
                    std::to_string(nVertices[i]) + " vertices; at least 3 are needed");
            return false;
        }
        corners += std::size_t(nVertices[i]);
    }
    // With indices given, the loop sizes must add up to the index count. Without them each corner
    // is the next point of "P", so loops of 3 and 4 need exactly 7 points.
    if (!vertices.empty() && corners != vertices.size()) {
        r.error(str(request) + ": the " + loop + "s have " + std::to_string(corners) +
                " vertices in all, but \"vertices\" holds " + std::to_string(vertices.size()) +
                " indices");
        return false;
    }
    if (vertices.empty() && corners != pointCount) {
        r.error(str(request) + ": the loops have " + std::to_string(corners) +
                " vertices in all, but \"P\" holds " + std::to_string(pointCount) + " points");
        return false;
    }
    // The negative test comes before the unsigned cast, which would turn a negative index into a
    // huge one.
    for (std::size_t i = 0; i < vertices.size(); ++i)
        if (vertices[i] < 0 || std::uint32_t(vertices[i]) >= pointCount) {
            r.error(str(request) + ": vertex index " + std::to_string(vertices[i]) +
                    " (entry " + std::to_string(i) + ") is outside the " +
                    std::to_string(pointCount) + " points of \"P\"");
            return false;
        }
    return true;
}

}  // namespace

std::shared_ptr<const PolygonMeshData> decodePolygonMesh(const Report& r, std::string_view request,
                                                         std::span<const int> nLoops,
                                                         std::span<const int> nVertices,
                                                         std::span<const int> vertices,
                                                         ParamList params, bool wantClosed) {
    auto mesh = std::make_shared<PolygonMeshData>();
    mesh->request = request;
    if (!readPoints(r, request, params, mesh->points)) return nullptr;
    // Only requests other than GeneralPolygon stop on an empty nvertices, and with a warning
    // rather than an error.
    if (request != "GeneralPolygon" && nVertices.empty()) {
        r.warning(str(request) + ": no polygons; nothing is drawn");
        return nullptr;
    }
    std::size_t loops = 0;
    // nloops groups the entries of nvertices into polygons, each with at least one loop, and the
    // groups must use every entry: nloops {2, 1} needs 3 entries.
    for (std::size_t i = 0; i < nLoops.size(); ++i) {
        if (nLoops[i] < 1) {
            r.error(str(request) + ": polygon " + std::to_string(i) + " has " +
                    std::to_string(nLoops[i]) + " loops; at least 1 is needed");
            return nullptr;
        }
        loops += std::size_t(nLoops[i]);
    }
    if (!nLoops.empty() && loops != nVertices.size()) {
        r.error(str(request) + ": \"nloops\" counts " + std::to_string(loops) +
                " loops, but \"nvertices\" has " + std::to_string(nVertices.size()) + " entries");
        return nullptr;
    }
    // The loops are called polygons only when there is no nloops and indices are given, since each
    // entry is then a whole polygon.
    if (!checkIndices(r, request, nVertices, vertices, mesh->points.count,
                      nLoops.empty() && !vertices.empty() ? "polygon" : "loop"))
        return nullptr;
    // Without indices the request is one polygon whose loops are all of nvertices. With indices
    // and no nloops each entry is its own polygon, and otherwise nloops gives the polygons;
    // faceLoops below follows the same three cases.
    const std::size_t polygons = vertices.empty() ? 1 : nLoops.empty() ? nVertices.size()
                                                                        : nLoops.size();
    ClassCounts counts{polygons, mesh->points.count, 0};
    // Face-varying items are corners, the sum of nvertices: a triangle and a quad give 7.
    for (int n : nVertices) counts.faceVarying += std::size_t(n);
    if (!readVariables(r, request, params, counts, mesh->variables)) return nullptr;
    // Corner numbers per triangle are kept only when some variable is face-varying and needs them.
    const bool corners = hasFaceVarying(mesh->variables);

    // Maps a running corner number to its point: the corner itself when there are no indices.
    auto vertexOf = [&](std::size_t corner) {
        return vertices.empty() ? std::uint32_t(corner) : std::uint32_t(vertices[corner]);
    };
    mesh->triangles.reserve(3 * counts.faceVarying);
    mesh->triangleFace.reserve(counts.faceVarying);
    std::vector<Vec3> ring;
    std::vector<std::uint32_t> sizes, local;
    std::size_t corner = 0, loop = 0;
    for (std::uint32_t face = 0; face < polygons; ++face) {
        const std::size_t faceLoops =
            vertices.empty() ? nVertices.size() : nLoops.empty() ? 1 : std::size_t(nLoops[face]);
        const std::size_t first = corner;
        // a, b and c are corners local to the face, counted from its first corner across all its
        // loops in order.
        auto add = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
            mesh->triangles.insert(mesh->triangles.end(),
                                   {vertexOf(first + a), vertexOf(first + b), vertexOf(first + c)});
            mesh->triangleFace.push_back(face);
            if (corners)
                mesh->triangleCorners.insert(
                    mesh->triangleCorners.end(),
                    {std::uint32_t(first + a), std::uint32_t(first + b), std::uint32_t(first + c)});
        };
        // Every other face has the points of all its loops gathered and passed to triangulate with
        // the loop sizes, which fills local with face-local corner triples.
        if (faceLoops == 1 && nVertices[loop] == 3) {
            add(0, 1, 2);  // the commonest polygon needs no cutting
        } else {
            ring.clear();
            sizes.clear();
            std::size_t c = first;
            for (std::size_t k = 0; k < faceLoops; ++k) {
                sizes.push_back(std::uint32_t(nVertices[loop + k]));
                for (int i = 0; i < nVertices[loop + k]; ++i)
                    ring.push_back(mesh->points.at(vertexOf(c++)));
            }
            local.clear();
            triangulate(ring, sizes, local);
            for (std::size_t i = 0; i + 2 < local.size(); i += 3)
                add(local[i], local[i + 1], local[i + 2]);
        }
        // corner and loop step past every loop of the face whether or not it gave triangles, so
        // later faces stay aligned with nvertices.
        for (std::size_t k = 0; k < faceLoops; ++k) corner += std::size_t(nVertices[loop + k]);
        loop += faceLoops;
    }
    // A face that yields no triangles is dropped quietly; only a mesh with none at all warns and
    // gives nothing.
    if (mesh->triangles.empty()) {
        r.warning(str(request) + ": the polygons bound no area; nothing is drawn");
        return nullptr;
    }
    // Closedness is tested on the input loops, not the triangles: each nvertices entry, inner
    // loops included, is passed as a face, and corner now holds the total corner count.
    if (wantClosed) {
        std::vector<std::uint32_t> faceSizes(nVertices.begin(), nVertices.end());
        std::vector<std::uint32_t> faceVertices(corner);
        for (std::size_t i = 0; i < corner; ++i) faceVertices[i] = vertexOf(i);
        mesh->closed = closedFaces(faceSizes, faceVertices);
    }
    return mesh;
}

std::shared_ptr<const SubdivisionMeshData> decodeSubdivisionMesh(
    const Report& r, std::string_view scheme, std::span<const int> nVertices,
    std::span<const int> vertices, std::span<const std::string_view> tags,
    std::span<const int> nArgs, std::span<const int> intArgs, std::span<const float> floatArgs,
    ParamList params, bool wantClosed) {
    const std::string request = "SubdivisionMesh";
    if (scheme != "catmull-clark") {
        r.error(request + ": unknown scheme " + quoted(scheme) + " (expected \"catmull-clark\")");
        return nullptr;
    }
    auto mesh = std::make_shared<SubdivisionMeshData>();
    if (!readPoints(r, request, params, mesh->points)) return nullptr;
    // Unlike polygons, a subdivision mesh has no form without indices, so faces with an empty
    // "vertices" are an error.
    if (vertices.empty() && !nVertices.empty()) {
        r.error(request + ": \"vertices\" is empty");
        return nullptr;
    }
    if (!checkIndices(r, request, nVertices, vertices, mesh->points.count, "face")) return nullptr;
    // Face-varying items are the corners, one per entry of vertices.
    ClassCounts counts{nVertices.size(), mesh->points.count, vertices.size()};
    if (!readVariables(r, request, params, counts, mesh->variables)) return nullptr;
    mesh->faceSizes.assign(nVertices.begin(), nVertices.end());
    mesh->faceVertices.assign(vertices.begin(), vertices.end());

    // nargs holds an integer count then a float count for each tag in order, so tags "crease" and
    // "corner" take 4 entries.
    if (nArgs.size() != 2 * tags.size()) {
        r.error(request + ": \"nargs\" needs 2 entries per tag (" +
                std::to_string(2 * tags.size()) + "), found " + std::to_string(nArgs.size()));
        return nullptr;
    }
    std::size_t ints = 0, floats = 0;
    for (std::size_t k = 0; k < tags.size(); ++k) {
        if (nArgs[2 * k] < 0 || nArgs[2 * k + 1] < 0) {
            r.error(request + ": tag " + quoted(tags[k]) + " has a negative argument count");
            return nullptr;
        }
        ints += std::size_t(nArgs[2 * k]);
        floats += std::size_t(nArgs[2 * k + 1]);
    }
    // The totals must use up both argument arrays exactly, which keeps the subspans taken below in
    // range.
    if (ints != intArgs.size() || floats != floatArgs.size()) {
        r.error(request + ": the tags take " + std::to_string(ints) + " integer and " +
                std::to_string(floats) + " float arguments, but " +
                std::to_string(intArgs.size()) + " and " + std::to_string(floatArgs.size()) +
                " are given");
        return nullptr;
    }
    // The mesh's edges, for finding its boundary and checking that creases follow them.
    std::vector<std::uint64_t> edges;
    edges.reserve(mesh->faceVertices.size());
    std::size_t firstCorner = 0;
    for (std::uint32_t n : mesh->faceSizes) {
        for (std::uint32_t i = 0; i < n; ++i) {
            // Each edge is keyed by its two vertex indices with the smaller in the high 32 bits,
            // so both directions give one key: the edge from 7 to 3 becomes 3 << 32 | 7.
            std::uint64_t x = mesh->faceVertices[firstCorner + i];
            std::uint64_t y = mesh->faceVertices[firstCorner + (i + 1) % n];
            if (x > y) std::swap(x, y);
            edges.push_back(x << 32 | y);
        }
        firstCorner += n;
    }
    // After sorting, a key with no equal neighbour belongs to one face only, which gives the mesh
    // a boundary; the scan stops at the first such key.
    std::sort(edges.begin(), edges.end());
    for (std::size_t i = 0; i < edges.size() && !mesh->boundary; ++i)
        mesh->boundary = (i == 0 || edges[i] != edges[i - 1]) &&
                         (i + 1 == edges.size() || edges[i] != edges[i + 1]);
    auto isEdge = [&](std::uint32_t a, std::uint32_t b) {
        if (a > b) std::swap(a, b);
        return std::binary_search(edges.begin(), edges.end(), std::uint64_t(a) << 32 | b);
    };
    std::size_t ia = 0, fa = 0;
    for (std::size_t k = 0; k < tags.size(); ++k) {
        const std::string_view tag = tags[k];
        const std::size_t ni = std::size_t(nArgs[2 * k]), nf = std::size_t(nArgs[2 * k + 1]);
        // Each tag's arguments are the next ni integers and nf floats, taken in tag order whether
        // or not the tag is known.
        const std::span<const int> iv = intArgs.subspan(ia, ni);
        const std::span<const float> fv = floatArgs.subspan(fa, nf);
        ia += ni;
        fa += nf;
        auto wrongCounts = [&](const char* expected) {
            r.error(request + ": tag " + quoted(tag) + " takes " + expected + "; found " +
                    std::to_string(ni) + " integers and " + std::to_string(nf) + " floats");
            return nullptr;
        };
        auto badIndex = [&](int v, const char* what, std::size_t limit) {
            r.error(request + ": tag " + quoted(tag) + ": " + what + " " + std::to_string(v) +
                    " is outside 0 to " + std::to_string(limit) + " - 1");
            return nullptr;
        };
        if (tag == "hole") {
            // A hole takes any number of face indices, none included, and repeated indices are
            // kept as given.
            if (nf != 0) return wrongCounts("face indices and no floats");
            for (int f : iv) {
                if (f < 0 || std::size_t(f) >= mesh->faceSizes.size())
                    return badIndex(f, "face", mesh->faceSizes.size());
                mesh->holes.push_back(std::uint32_t(f));
            }
        } else if (tag == "crease") {
            // A crease is a chain: n vertex indices make n - 1 edges with the one weight shared.
            // Each consecutive pair must be an edge of the mesh, in either direction.
            if (ni < 2 || nf != 1) return wrongCounts("2 or more vertex indices and 1 float");
            for (int v : iv)
                if (v < 0 || std::uint32_t(v) >= mesh->points.count)
                    return badIndex(v, "vertex", mesh->points.count);
            for (std::size_t i = 0; i + 1 < ni; ++i) {
                if (!isEdge(std::uint32_t(iv[i]), std::uint32_t(iv[i + 1]))) {
                    r.error(request + ": tag \"crease\": vertices " + std::to_string(iv[i]) +
                            " and " + std::to_string(iv[i + 1]) + " are not joined by an edge");
                    return nullptr;
                }
                mesh->creaseEdges.push_back(std::uint32_t(iv[i]));
                mesh->creaseEdges.push_back(std::uint32_t(iv[i + 1]));
                // Weights at or above kSharp become infinite and negative ones become 0: 2.5 stays
                // 2.5 and -1 becomes 0.
                mesh->creaseWeights.push_back(fv[0] >= kSharp ? INFINITY : std::max(0.0f, fv[0]));
            }
        } else if (tag == "corner") {
            // Either one weight for all the listed vertices or one each: 3 vertices take 1 float
            // or 3.
            if (ni < 1 || (nf != 1 && nf != ni))
                return wrongCounts("vertex indices and 1 float or one per vertex");
            for (std::size_t i = 0; i < ni; ++i) {
                if (iv[i] < 0 || std::uint32_t(iv[i]) >= mesh->points.count)
                    return badIndex(iv[i], "vertex", mesh->points.count);
                const float w = fv[nf == 1 ? 0 : i];
                mesh->cornerVertices.push_back(std::uint32_t(iv[i]));
                mesh->cornerWeights.push_back(w >= kSharp ? INFINITY : std::max(0.0f, w));
            }
        } else if (tag == "interpolateboundary") {
            // Later writers give it one integer (the mode); 0 arguments and that one agree.
            if (nf != 0 || ni > 1) return wrongCounts("no arguments");
            // No argument or a nonzero mode turns boundary interpolation on; a mode of 0 leaves it
            // off.
            mesh->interpolateBoundary = ni == 0 || iv[0] != 0;
        } else {
            // The arguments of an unknown tag were already stepped over above, so the tags after
            // it still line up.
            r.warning(request + ": unknown tag " + quoted(tag) + "; it is ignored");
        }
    }
    if (wantClosed)
        mesh->closed = mesh->holes.empty() && closedFaces(mesh->faceSizes, mesh->faceVertices);
    return mesh;
}

bool checkVariableValues(const Report& r, std::string_view request, const Param& p,
                         std::size_t items, std::uint32_t width) {
    // Exactly items times width values are needed: a vertex colour (width 3) on 4 points takes 12
    // floats.
    if (p.floats.size() != items * width) {
        r.error(str(request) + ": parameter " + quoted(p.name) + " (" + describe(p.decl) +
                ") needs " + std::to_string(items * width) + " values here, found " +
                std::to_string(p.floats.size()));
        return false;
    }
    if (!std::all_of(p.floats.begin(), p.floats.end(), [](float v) { return std::isfinite(v); })) {
        r.error(str(request) + ": parameter " + quoted(p.name) +
                " holds a value that is not finite");
        return false;
    }
    return true;
}

void noteStandardVariable(MeshVariables& out, const Param& p, std::uint32_t width, int index,
                          bool withNormal) {
    // Cs and Os count only as 3-wide colours, s and t only as single floats, and st only as pairs.
    // N counts only when withNormal is set, which the curve decoder turns off. Any other name or
    // width leaves the slots as they were.
    const bool colour = p.decl.type == ParamType::Color && width == 3;
    if (p.name == "Cs" && colour) out.cs = index;
    if (p.name == "Os" && colour) out.os = index;
    if (withNormal && p.name == "N" && p.decl.type == ParamType::Normal && width == 3)
        out.n = index;
    if (p.name == "s" && width == 1) out.s = index;
    if (p.name == "t" && width == 1) out.t = index;
    if (p.name == "st" && width == 2) out.st = index;
}

}  // namespace rgl
