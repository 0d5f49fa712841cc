/*
 * Builds the tables the parser uses to look up requests by name. The RequestTable constructor
 * numbers each RequestSpec, plans its quick read with planQuick, and then hashes every name into a
 * fixed open-addressed slot array that holds a pointer to its row. find in the header and findLong
 * here probe that array linearly until they reach a match or an empty slot. standardRequests
 * builds the standard set once, from rows made by the helpers in request_signature.h, and adjusts
 * a few rows after they are made.
 */
#include "parse/request_table.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <stdexcept>
#include <utility>

#include "parse/request_signature.h"

namespace rgl {

namespace {

// The values of a request that the parser may read without its value stores, if it is one.
void planQuick(RequestSpec& spec) {
    // This is cleared first so that every early return below leaves the plan empty, and the parser
    // then reads the request the general way.
    spec.quickValues = 0;
    // optionalFrom defaults to the largest size_t, so this returns only for a request with
    // optional trailing steps, such as SubdivisionMesh with optionalFrom 3.
    if (spec.optionalFrom < spec.steps.size()) return;
    // n counts the planned values so far, and strings counts the string steps seen so far.
    std::size_t n = 0, strings = 0;
    for (std::size_t i = 0; i < spec.steps.size(); ++i) {
        const ArgStep& step = spec.steps[i];
        const bool string = step.kind == ArgKind::String;
        // Only Float, String and Group steps can be planned; any other kind of step, such as an
        // Int, an array, a colour, a basis or a handle, leaves the plan empty.
        if (!string && step.kind != ArgKind::Float && step.kind != ArgKind::Group) return;
        // A string step yields one value, and any other planned step yields step.count values, so
        // a Group of 4 adds four entries.
        const std::size_t count = string ? 1 : step.count;
        strings += string;
        // A step with a zero count, or a plan over 16 values or 4 strings, is abandoned; the
        // entries already written are ignored because quickValues is still 0.
        if (count == 0 || n + count > RequestSpec::kQuickValues ||
            strings > RequestSpec::kQuickStrings)
            return;
        // Since n stays at most 16 and every planned step adds at least one value, the step index
        // and the position within the step both fit in uint8_t.
        for (std::size_t k = 0; k < count; ++k)
            spec.quick[n++] = {string, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(k)};
    }
    // This is set only after every step has fit.
    spec.quickValues = static_cast<std::uint8_t>(n);
    // The walk goes backward so that each entry's run counts the numbers from it to the next
    // string or the end. For float, float, string, float the runs come out as 2, 1, 0, 1.
    for (std::size_t v = n, run = 0; v-- > 0;) {
        run = spec.quick[v].string ? 0 : run + 1;
        spec.quick[v].run = static_cast<std::uint8_t>(run);
    }
}

// The row, marked as one that may stand in a motion block.
RequestSpec moving(RequestSpec spec) {
    // The row is taken and returned by value so that the call can wrap a row expression inside the
    // initializer list.
    spec.moves = true;
    return spec;
}

}  // namespace

RequestTable::RequestTable(std::vector<RequestSpec> specs, bool quickReads)
    : specs_(std::move(specs)) {
    // With 512 slots this throws at 256 requests. Keeping the table under half full guarantees an
    // empty slot, which is what stops the probe loops in find and findLong.
    if (specs_.size() >= kSlots / 2) throw std::length_error("too many requests for the name table");
    for (std::size_t i = 0; i < specs_.size(); ++i) {
        // The index equals the row's position, so per-request bookkeeping can use an array of
        // size() entries.
        specs_[i].index = i;
        // When quickReads is false, every plan is left empty so the general reader can be checked
        // against the quick one.
        if (quickReads)
            planQuick(specs_[i]);
        else
            specs_[i].quickValues = 0;
    }
    // Filled once specs_ is complete, so the pointers into it stay valid.
    for (const RequestSpec& spec : specs_) {
        const NameWords words = wordsOf(spec.name);
        // A taken slot moves the search to the next slot, wrapping by the mask because kSlots is a
        // power of two; find follows the same sequence.
        std::size_t i = slotOf(words, spec.name.size());
        while (slots_[i].spec != nullptr) i = (i + 1) & (kSlots - 1);
        // The words and length are stored with the pointer so that find for a name of up to 24
        // bytes can match without reading the row.
        slots_[i] = {words.first, words.middle, words.last, spec.name.size(), &spec};
    }
}

// This handles names over 24 bytes, whose three words cover only part of the name: the words
// choose the start slot, and the full name is then compared against each row.
const RequestSpec* RequestTable::findLong(std::string_view name) const {
    const NameWords words = wordsOf(name);
    for (std::size_t i = slotOf(words, name.size());; i = (i + 1) & (kSlots - 1)) {
        const RequestSpec* spec = slots_[i].spec;
        // Reaching an empty slot means there is no such request; rows of other names that landed
        // in the probe sequence are passed over.
        if (spec == nullptr || spec->name == name) return spec;
    }
}

// The table is a function-local static, built on the first call and returned by reference to every
// later call.
const RequestTable& standardRequests() {
    using H = RequestHandler;
    using S = std::string_view;
    using FA = std::span<const float>;
    using PL = ParamList;
    constexpr VaryingItems kFour = VaryingItems::Four;
    // The array constructor moves the rows into a vector and checks at compile time that there are
    // fewer than kSlots / 2 of them.
    static const RequestTable table({
        // Structure.
        request<&H::version>("version", {"version"}),
        request<&H::declare>("Declare", {"name", "declaration"}, VaryingItems::Any,
                             RequestRole::Declare),
        request<&H::errorHandler>("ErrorHandler", {"name"}),
        request<&H::frameBegin>("FrameBegin", {"frame"}, VaryingItems::Any, RequestRole::FrameBegin),
        [] {
            RequestSpec s = request<&H::frameEnd>("FrameEnd");
            // The role is set on the finished row because this call passes no role.
            s.role = RequestRole::FrameEnd;
            return s;
        }(),
        request<&H::worldBegin>("WorldBegin"),
        request<&H::worldEnd>("WorldEnd"),
        request<&H::attributeBegin>("AttributeBegin"),
        request<&H::attributeEnd>("AttributeEnd"),
        request<&H::transformBegin>("TransformBegin"),
        request<&H::transformEnd>("TransformEnd"),
        request<&H::solidBegin>("SolidBegin", {"operation"}),
        request<&H::solidEnd>("SolidEnd"),
        request<&H::objectBegin>("ObjectBegin", {"handle"}),
        request<&H::objectEnd>("ObjectEnd"),
        request<&H::objectInstance>("ObjectInstance", {"handle"}),
        request<&H::motionBegin>("MotionBegin", {"times"}, VaryingItems::Any,
                                 RequestRole::MotionBegin),
        [] {
            RequestSpec s = request<&H::motionEnd>("MotionEnd");
            // As with FrameEnd, the role is set after the row is built.
            s.role = RequestRole::MotionEnd;
            return s;
        }(),

        // Options.
        request<&H::format>("Format", {"xresolution", "yresolution", "pixelaspectratio"}),
        request<&H::frameAspectRatio>("FrameAspectRatio", {"frameaspectratio"}),
        groupedRequest<&H::screenWindow>("ScreenWindow", {"left", "right", "bottom", "top"}),
        request<&H::clipping>("Clipping", {"near", "far"}),
        request<&H::projection>("Projection", {"name"}),
        request<&H::pixelSamples>("PixelSamples", {"xsamples", "ysamples"}),
        request<&H::pixelFilter>("PixelFilter", {"filter", "xwidth", "ywidth"}),
        request<&H::exposure>("Exposure", {"gain", "gamma"}),
        request<&H::quantize>("Quantize", {"type", "one", "min", "max", "ditheramplitude"}),
        request<&H::display>("Display", {"name", "type", "mode"}),
        request<&H::option>("Option", {"name"}),
        groupedRequest<&H::cropWindow>("CropWindow", {"xmin", "xmax", "ymin", "ymax"}),
        // The interface's own RIB binding prints it so.
        groupedRequest<&H::cropWindow>("Cropwindow", {"xmin", "xmax", "ymin", "ymax"}),
        [] {
            // Without arguments it asks for a pinhole camera.
            RequestSpec s =
                skippedGroup("DepthOfField", {"fstop", "focallength", "focaldistance"}, true);
            // This replaces the row's dispatch, so DepthOfField reaches the handler even though it
            // was made as a skipped group.
            s.dispatch = [](RequestHandler& h, const RequestArgs& a) {
                // floats holds three values when the group was written; otherwise the request came
                // without arguments.
                if (a.floats.size() == 3) {
                    h.depthOfField(a.loc, a.floats[0], a.floats[1], a.floats[2]);
                } else {
                    // Without arguments, an infinite fstop with zero focal length and distance
                    // asks the handler for a pinhole camera.
                    h.depthOfField(a.loc, std::numeric_limits<float>::infinity(), 0, 0);
                }
            };
            return s;
        }(),
        request<&H::shutter>("Shutter", {"min", "max"}),
        request<&H::imager>("Imager", {"shadername"}),

        // Transformations.
        moving(request<&H::identity>("Identity")),
        moving(request<&H::transform>("Transform", {"transform"})),
        moving(request<&H::concatTransform>("ConcatTransform", {"transform"})),
        moving(request<&H::translate>("Translate", {"dx", "dy", "dz"})),
        moving(request<&H::rotate>("Rotate", {"angle", "dx", "dy", "dz"})),
        moving(request<&H::scale>("Scale", {"sx", "sy", "sz"})),
        moving(
            groupedRequest<&H::skew>("Skew", {"angle", "dx1", "dy1", "dz1", "dx2", "dy2", "dz2"})),
        request<&H::perspective>("Perspective", {"fov"}),
        request<&H::coordinateSystem>("CoordinateSystem", {"space"}),
        request<&H::coordSysTransform>("CoordSysTransform", {"space"}),

        // Attributes, shading and lights.
        moving(request<&H::color>("Color", {"color"})),
        moving(request<&H::opacity>("Opacity", {"opacity"})),
        moving(request<&H::surface>("Surface", {"shadername"})),
        request<&H::lightSource>("LightSource", {"shadername", "sequencenumber"}),
        request<&H::areaLightSource>("AreaLightSource", {"shadername", "sequencenumber"}),
        request<&H::illuminate>("Illuminate", {"sequencenumber", "onoff"}),
        request<&H::sides>("Sides", {"sides"}),
        request<&H::orientation>("Orientation", {"orientation"}),
        request<&H::reverseOrientation>("ReverseOrientation"),
        request<&H::attribute>("Attribute", {"name"}),
        request<&H::atmosphere>("Atmosphere", {"shadername"}),

        // Geometry.
        moving(groupedRequest<&H::sphere>("Sphere", {"radius", "zmin", "zmax", "thetamax"}, kFour)),
        moving(groupedRequest<&H::cylinder>("Cylinder", {"radius", "zmin", "zmax", "thetamax"},
                                            kFour)),
        moving(groupedRequest<&H::cone>("Cone", {"height", "radius", "thetamax"}, kFour)),
        moving(groupedRequest<&H::disk>("Disk", {"height", "radius", "thetamax"}, kFour)),
        moving(groupedRequest<&H::hyperboloid>(
            "Hyperboloid", {"x1", "y1", "z1", "x2", "y2", "z2", "thetamax"}, kFour)),
        moving(groupedRequest<&H::paraboloid>("Paraboloid", {"rmax", "zmin", "zmax", "thetamax"},
                                              kFour)),
        moving(groupedRequest<&H::torus>(
            "Torus", {"majorradius", "minorradius", "phimin", "phimax", "thetamax"}, kFour)),
        moving(request<&H::polygon>("Polygon", VaryingItems::PerVertex)),
        request<&H::curves>("Curves", {"type", "nvertices", "wrap"}, VaryingItems::Mesh),
        request<&H::points>("Points", VaryingItems::PerVertex),
        request<&H::blobby>("Blobby", {"nleaf", "code", "floats", "strings"}),
        request<&H::generalPolygon>("GeneralPolygon", {"nvertices"}, VaryingItems::Mesh),
        request<&H::pointsPolygons>("PointsPolygons", {"nvertices", "vertices"},
                                    VaryingItems::Mesh),
        request<&H::pointsGeneralPolygons>("PointsGeneralPolygons",
                                           {"nloops", "nvertices", "vertices"}, VaryingItems::Mesh),
        [] {
            // Writers often leave the four tag arrays out when there are no tags.
            RequestSpec s = request<&H::subdivisionMesh>(
                "SubdivisionMesh",
                {"scheme", "nvertices", "vertices", "tags", "nargs", "intargs", "floatargs"},
                VaryingItems::Mesh);
            // Steps 3 onward (tags, nargs, intargs, floatargs) may be left out together. Because
            // planQuick runs later in the constructor, this optional tail also gives the row no
            // quick plan.
            s.optionalFrom = 3;
            return s;
        }(),

        // Patches, whose counts per class only the handler knows.
        request<&H::basis>("Basis", {"ubasis", "ustep", "vbasis", "vstep"}),
        request<&H::patch>("Patch", {"type"}, VaryingItems::Mesh),
        request<&H::patchMesh>("PatchMesh", {"type", "nu", "uwrap", "nv", "vwrap"},
                               VaryingItems::Mesh),
        request<&H::nuPatch>(
            "NuPatch",
            {"nu", "uorder", "uknot", "umin", "umax", "nv", "vorder", "vknot", "vmin", "vmax"},
            VaryingItems::Mesh),
        request<&H::trimCurve>("TrimCurve",
                               {"ncurves", "order", "knot", "min", "max", "n", "u", "v", "w"}),

        // Archives and procedurals.
        request<&H::readArchive>("ReadArchive", {"filename"}),
        request<&H::procedural>("Procedural", {"name", "args", "bound"}),

        // The rest of the standard: read and checked, then skipped.
        skippedGroup("Bound", {"xmin", "xmax", "ymin", "ymax", "zmin", "zmax"}),
        skippedRequest<float, float, float, float, float, float>("ClippingPlane",
                                                                 {"x", "y", "z", "nx", "ny", "nz"}),
        parserRequest<FA, FA>("ColorSamples", {"nRGB", "RGBn"}, RequestRole::ColorSamples),
        skippedGroup("Detail", {"xmin", "xmax", "ymin", "ymax", "zmin", "zmax"}),
        skippedGroup("DetailRange",
                     {"minvisible", "lowertransition", "uppertransition", "maxvisible"}),
        skippedRequest<S, PL>("Displacement", {"shadername"}),
        skippedRequest<S, PL>("Exterior", {"shadername"}),
        skippedRequest<S, float>("GeometricApproximation", {"type", "value"}),
        skippedRequest<S, PL>("Geometry", {"type"}),
        skippedRequest<S, PL>("Hider", {"type"}),
        skippedRequest<S, PL>("Interior", {"shadername"}),
        skippedRequest<S, S, S, S, S, float, float, PL>(
            "MakeBump",
            {"picturename", "texturename", "swrap", "twrap", "filter", "swidth", "twidth"}),
        skippedRequest<S, S, S, S, S, S, S, float, S, float, float, PL>(
            "MakeCubeFaceEnvironment", {"px", "nx", "py", "ny", "pz", "nz", "texturename", "fov",
                                        "filter", "swidth", "twidth"}),
        skippedRequest<S, S, S, float, float, PL>(
            "MakeLatLongEnvironment", {"picturename", "texturename", "filter", "swidth", "twidth"}),
        skippedRequest<S, S, PL>("MakeShadow", {"picturename", "texturename"}),
        skippedRequest<S, S, S, S, S, float, float, PL>(
            "MakeTexture",
            {"picturename", "texturename", "swrap", "twrap", "filter", "swidth", "twidth"}),
        skippedRequest<int>("Matte", {"onoff"}),
        skippedRequest<float>("PixelVariance", {"variation"}),
        skippedRequest<float>("RelativeDetail", {"relativedetail"}),
        skippedRequest<S>("ShadingInterpolation", {"type"}),
        skippedRequest<float>("ShadingRate", {"size"}),
        skippedGroup("TextureCoordinates", {"s1", "t1", "s2", "t2", "s3", "t3", "s4", "t4"}),
    });
    // The reference stays valid for the rest of the program, because the table is static.
    return table;
}

}  // namespace rgl
