#include "parse/request_table.h"

#include <array>
#include <cstdint>
#include <iterator>
#include <memory>

namespace rgl {

namespace {

// A pattern lists the positional arguments: f:name (float), i:name (integer), s:name (string),
// c:name (colour), m:name (matrix), a:name (float array), "(f:a f:b ...)" for floats that may
// also be written as one bracketed array, and "..." for a parameter list.
struct Row {
    std::string_view name;
    std::string_view pattern;  // empty with a null dispatch: skipped
    Dispatch dispatch;
    VaryingItems varying = VaryingItems::Any;
    RequestRole role = RequestRole::Plain;
};

using H = RequestHandler;
using A = RequestArgs;

std::span<const float, 3> three(const A& a, std::size_t at) {
    return std::span<const float, 3>(a.floats.data() + at, 3);
}

const Row kRows[] = {
    // Structure.
    {"version", "f:version", [](H& h, const A& a) { h.version(a.loc, a.floats[0]); }},
    {"Declare", "s:name s:declaration",
     [](H& h, const A& a) { h.declare(a.loc, a.strings[0], a.strings[1]); }, VaryingItems::Any,
     RequestRole::Declare},
    {"ErrorHandler", "s:name", [](H& h, const A& a) { h.errorHandler(a.loc, a.strings[0]); }},
    {"FrameBegin", "i:frame", [](H& h, const A& a) { h.frameBegin(a.loc, a.ints[0]); }},
    {"FrameEnd", "", [](H& h, const A& a) { h.frameEnd(a.loc); }},
    {"WorldBegin", "", [](H& h, const A& a) { h.worldBegin(a.loc); }},
    {"WorldEnd", "", [](H& h, const A& a) { h.worldEnd(a.loc); }},
    {"AttributeBegin", "", [](H& h, const A& a) { h.attributeBegin(a.loc); }},
    {"AttributeEnd", "", [](H& h, const A& a) { h.attributeEnd(a.loc); }},
    {"TransformBegin", "", [](H& h, const A& a) { h.transformBegin(a.loc); }},
    {"TransformEnd", "", [](H& h, const A& a) { h.transformEnd(a.loc); }},
    {"SolidBegin", "s:operation", [](H& h, const A& a) { h.solidBegin(a.loc, a.strings[0]); }},
    {"SolidEnd", "", [](H& h, const A& a) { h.solidEnd(a.loc); }},
    {"ObjectBegin", "i:handle", [](H& h, const A& a) { h.objectBegin(a.loc, a.ints[0]); }},
    {"ObjectEnd", "", [](H& h, const A& a) { h.objectEnd(a.loc); }},
    {"ObjectInstance", "i:handle", [](H& h, const A& a) { h.objectInstance(a.loc, a.ints[0]); }},
    {"MotionBegin", "a:times", nullptr, VaryingItems::Any, RequestRole::MotionBegin},
    {"MotionEnd", "", nullptr, VaryingItems::Any, RequestRole::MotionEnd},

    // Options.
    {"Format", "i:xresolution i:yresolution f:pixelaspectratio",
     [](H& h, const A& a) { h.format(a.loc, a.ints[0], a.ints[1], a.floats[0]); }},
    {"FrameAspectRatio", "f:frameaspectratio",
     [](H& h, const A& a) { h.frameAspectRatio(a.loc, a.floats[0]); }},
    {"ScreenWindow", "(f:left f:right f:bottom f:top)",
     [](H& h, const A& a) {
         h.screenWindow(a.loc, a.floats[0], a.floats[1], a.floats[2], a.floats[3]);
     }},
    {"Clipping", "f:near f:far",
     [](H& h, const A& a) { h.clipping(a.loc, a.floats[0], a.floats[1]); }},
    {"Projection", "s:name ...",
     [](H& h, const A& a) { h.projection(a.loc, a.strings[0], a.params); }},
    {"PixelSamples", "f:xsamples f:ysamples",
     [](H& h, const A& a) { h.pixelSamples(a.loc, a.floats[0], a.floats[1]); }},
    {"PixelFilter", "s:filter f:xwidth f:ywidth",
     [](H& h, const A& a) { h.pixelFilter(a.loc, a.strings[0], a.floats[0], a.floats[1]); }},
    {"Exposure", "f:gain f:gamma",
     [](H& h, const A& a) { h.exposure(a.loc, a.floats[0], a.floats[1]); }},
    {"Quantize", "s:type i:one i:min i:max f:ditheramplitude",
     [](H& h, const A& a) {
         h.quantize(a.loc, a.strings[0], a.ints[0], a.ints[1], a.ints[2], a.floats[0]);
     }},
    {"Display", "s:name s:type s:mode ...",
     [](H& h, const A& a) {
         h.display(a.loc, a.strings[0], a.strings[1], a.strings[2], a.params);
     }},
    {"Option", "s:name ...", [](H& h, const A& a) { h.option(a.loc, a.strings[0], a.params); }},

    // Transformations.
    {"Identity", "", [](H& h, const A& a) { h.identity(a.loc); }},
    {"Transform", "m:transform",
     [](H& h, const A& a) { h.transform(a.loc, std::span<const float, 16>(a.floats.data(), 16)); }},
    {"ConcatTransform", "m:transform",
     [](H& h, const A& a) {
         h.concatTransform(a.loc, std::span<const float, 16>(a.floats.data(), 16));
     }},
    {"Translate", "f:dx f:dy f:dz",
     [](H& h, const A& a) { h.translate(a.loc, a.floats[0], a.floats[1], a.floats[2]); }},
    {"Rotate", "f:angle f:dx f:dy f:dz",
     [](H& h, const A& a) { h.rotate(a.loc, a.floats[0], a.floats[1], a.floats[2], a.floats[3]); }},
    {"Scale", "f:sx f:sy f:sz",
     [](H& h, const A& a) { h.scale(a.loc, a.floats[0], a.floats[1], a.floats[2]); }},
    {"Skew", "(f:angle f:dx1 f:dy1 f:dz1 f:dx2 f:dy2 f:dz2)",
     [](H& h, const A& a) {
         const auto& f = a.floats;
         h.skew(a.loc, f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
     }},
    {"Perspective", "f:fov", [](H& h, const A& a) { h.perspective(a.loc, a.floats[0]); }},

    // Attributes, shading and lights.
    {"Color", "c:color", [](H& h, const A& a) { h.color(a.loc, three(a, 0)); }},
    {"Opacity", "c:opacity", [](H& h, const A& a) { h.opacity(a.loc, three(a, 0)); }},
    {"Surface", "s:shadername ...",
     [](H& h, const A& a) { h.surface(a.loc, a.strings[0], a.params); }},
    {"LightSource", "s:shadername i:sequencenumber ...",
     [](H& h, const A& a) { h.lightSource(a.loc, a.strings[0], a.ints[0], a.params); }},
    {"AreaLightSource", "s:shadername i:sequencenumber ...",
     [](H& h, const A& a) { h.areaLightSource(a.loc, a.strings[0], a.ints[0], a.params); }},
    {"Illuminate", "i:sequencenumber i:onoff",
     [](H& h, const A& a) { h.illuminate(a.loc, a.ints[0], a.ints[1] != 0); }},
    {"Sides", "i:sides", [](H& h, const A& a) { h.sides(a.loc, a.ints[0]); }},
    {"Orientation", "s:orientation", [](H& h, const A& a) { h.orientation(a.loc, a.strings[0]); }},
    {"ReverseOrientation", "", [](H& h, const A& a) { h.reverseOrientation(a.loc); }},
    {"Attribute", "s:name ...",
     [](H& h, const A& a) { h.attribute(a.loc, a.strings[0], a.params); }},

    // Geometry.
    {"Sphere", "(f:radius f:zmin f:zmax f:thetamax) ...",
     [](H& h, const A& a) {
         const auto& f = a.floats;
         h.sphere(a.loc, f[0], f[1], f[2], f[3], a.params);
     },
     VaryingItems::Four},
    {"Cylinder", "(f:radius f:zmin f:zmax f:thetamax) ...",
     [](H& h, const A& a) {
         const auto& f = a.floats;
         h.cylinder(a.loc, f[0], f[1], f[2], f[3], a.params);
     },
     VaryingItems::Four},
    {"Cone", "(f:height f:radius f:thetamax) ...",
     [](H& h, const A& a) {
         const auto& f = a.floats;
         h.cone(a.loc, f[0], f[1], f[2], a.params);
     },
     VaryingItems::Four},
    {"Disk", "(f:height f:radius f:thetamax) ...",
     [](H& h, const A& a) {
         const auto& f = a.floats;
         h.disk(a.loc, f[0], f[1], f[2], a.params);
     },
     VaryingItems::Four},
    {"Hyperboloid", "(f:x1 f:y1 f:z1 f:x2 f:y2 f:z2 f:thetamax) ...",
     [](H& h, const A& a) {
         h.hyperboloid(a.loc, three(a, 0), three(a, 3), a.floats[6], a.params);
     },
     VaryingItems::Four},
    {"Paraboloid", "(f:rmax f:zmin f:zmax f:thetamax) ...",
     [](H& h, const A& a) {
         const auto& f = a.floats;
         h.paraboloid(a.loc, f[0], f[1], f[2], f[3], a.params);
     },
     VaryingItems::Four},
    {"Torus", "(f:majorradius f:minorradius f:phimin f:phimax f:thetamax) ...",
     [](H& h, const A& a) {
         const auto& f = a.floats;
         h.torus(a.loc, f[0], f[1], f[2], f[3], f[4], a.params);
     },
     VaryingItems::Four},
    {"Polygon", "...", [](H& h, const A& a) { h.polygon(a.loc, a.params); },
     VaryingItems::PerVertex},

    // The rest of the standard: recognised, skipped.
    {"Atmosphere", "", nullptr},
    {"Basis", "", nullptr},
    {"Blobby", "", nullptr},
    {"Bound", "", nullptr},
    {"ClippingPlane", "", nullptr},
    {"ColorSamples", "", nullptr},
    {"CoordinateSystem", "", nullptr},
    {"CoordSysTransform", "", nullptr},
    {"CropWindow", "", nullptr},
    {"Curves", "", nullptr},
    {"DepthOfField", "", nullptr},
    {"Detail", "", nullptr},
    {"DetailRange", "", nullptr},
    {"Displacement", "", nullptr},
    {"Exterior", "", nullptr},
    {"GeneralPolygon", "", nullptr},
    {"GeometricApproximation", "", nullptr},
    {"Geometry", "", nullptr},
    {"Hider", "", nullptr},
    {"Imager", "", nullptr},
    {"Interior", "", nullptr},
    {"MakeBump", "", nullptr},
    {"MakeCubeFaceEnvironment", "", nullptr},
    {"MakeLatLongEnvironment", "", nullptr},
    {"MakeShadow", "", nullptr},
    {"MakeTexture", "", nullptr},
    {"Matte", "", nullptr},
    {"NuPatch", "", nullptr},
    {"Patch", "", nullptr},
    {"PatchMesh", "", nullptr},
    {"PixelVariance", "", nullptr},
    {"Points", "", nullptr},
    {"PointsGeneralPolygons", "", nullptr},
    {"PointsPolygons", "", nullptr},
    {"Procedural", "", nullptr},
    {"ReadArchive", "", nullptr},
    {"RelativeDetail", "", nullptr},
    {"ShadingInterpolation", "", nullptr},
    {"ShadingRate", "", nullptr},
    {"Shutter", "", nullptr},
    {"SubdivisionMesh", "", nullptr},
    {"TextureCoordinates", "", nullptr},
    {"TrimCurve", "", nullptr},
};

std::vector<ArgStep> compile(std::string_view pattern, bool& takesParams) {
    std::vector<ArgStep> steps;
    bool inGroup = false;
    std::size_t i = 0;
    while (i < pattern.size()) {
        if (pattern[i] == ' ') {
            ++i;
            continue;
        }
        std::size_t end = pattern.find(' ', i);
        if (end == std::string_view::npos) end = pattern.size();
        std::string_view item = pattern.substr(i, end - i);
        i = end;
        if (item == "...") {
            takesParams = true;
            continue;
        }
        bool opens = false, closes = false;
        if (item.front() == '(') {
            opens = true;
            item.remove_prefix(1);
        }
        if (item.back() == ')') {
            closes = true;
            item.remove_suffix(1);
        }
        const char code = item[0];
        const std::string_view name = item.substr(2);
        if (opens) {
            steps.push_back({ArgKind::Group, 0, {}});
            inGroup = true;
        }
        if (inGroup) {
            steps.back().count++;
            steps.back().names.push_back(name);
        } else {
            switch (code) {
                case 'f':
                    steps.push_back({ArgKind::Float, 1, {name}});
                    break;
                case 'i':
                    steps.push_back({ArgKind::Int, 1, {name}});
                    break;
                case 's':
                    steps.push_back({ArgKind::String, 1, {name}});
                    break;
                case 'c':
                    steps.push_back({ArgKind::Color, 3, {name}});
                    break;
                case 'm':
                    steps.push_back({ArgKind::Matrix, 16, {name}});
                    break;
                case 'a':
                    steps.push_back({ArgKind::FloatArray, 0, {name}});
                    break;
                default:
                    break;
            }
        }
        if (closes) inGroup = false;
    }
    return steps;
}

// Request names are short: FNV-1a over their bytes into an open table some five times larger
// than the set finds each in a probe or two, several times faster than std::hash and a map.
constexpr std::size_t kSlots = 512;

std::size_t slotOf(std::string_view name) {
    std::uint32_t h = 2166136261u;
    for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h & (kSlots - 1);
}

struct Table {
    std::vector<RequestSpec> specs;
    std::array<const RequestSpec*, kSlots> slots{};

    const RequestSpec* find(std::string_view name) const {
        for (std::size_t i = slotOf(name);; i = (i + 1) & (kSlots - 1)) {
            const RequestSpec* spec = slots[i];
            if (spec == nullptr || spec->name == name) return spec;
        }
    }

    Table() {
        for (const Row& row : kRows) {
            RequestSpec spec;
            spec.name = row.name;
            spec.steps = compile(row.pattern, spec.takesParams);
            spec.varying = row.varying;
            spec.role = row.role;
            spec.dispatch = row.dispatch;
            spec.index = specs.size();
            specs.push_back(std::move(spec));
        }
        // Filled once specs is complete, so the pointers into it stay valid.
        static_assert(std::size(kRows) < kSlots / 2);
        for (const RequestSpec& spec : specs) {
            std::size_t i = slotOf(spec.name);
            while (slots[i] != nullptr) i = (i + 1) & (kSlots - 1);
            slots[i] = &spec;
        }
    }
};

const Table& table() {
    static const Table t;
    return t;
}

}  // namespace

const RequestSpec* findRequest(std::string_view name) { return table().find(name); }

std::size_t requestCount() { return table().specs.size(); }

}  // namespace rgl
