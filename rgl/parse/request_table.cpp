#include "parse/request_table.h"

#include <cstdint>
#include <span>
#include <utility>

#include "parse/request_signature.h"

namespace rgl {

namespace {

// Request names are short: FNV-1a over their bytes into an open table some five times larger
// than the set finds each in a probe or two, several times faster than std::hash and a map.
std::size_t slotOf(std::string_view name, std::size_t slots) {
    std::uint32_t h = 2166136261u;
    for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h & (slots - 1);
}

}  // namespace

RequestTable::RequestTable(std::vector<RequestSpec> specs) : specs_(std::move(specs)) {
    for (std::size_t i = 0; i < specs_.size(); ++i) specs_[i].index = i;
    // Filled once specs_ is complete, so the pointers into it stay valid.
    for (const RequestSpec& spec : specs_) {
        std::size_t i = slotOf(spec.name, kSlots);
        while (slots_[i] != nullptr) i = (i + 1) & (kSlots - 1);
        slots_[i] = &spec;
    }
}

const RequestSpec* RequestTable::find(std::string_view name) const {
    for (std::size_t i = slotOf(name, kSlots);; i = (i + 1) & (kSlots - 1)) {
        const RequestSpec* spec = slots_[i];
        if (spec == nullptr || spec->name == name) return spec;
    }
}

const RequestTable& standardRequests() {
    using H = RequestHandler;
    constexpr VaryingItems kFour = VaryingItems::Four;
    static const RequestTable table({
        // Structure.
        request<&H::version>("version", {"version"}),
        request<&H::declare>("Declare", {"name", "declaration"}, VaryingItems::Any,
                             RequestRole::Declare),
        request<&H::errorHandler>("ErrorHandler", {"name"}),
        request<&H::frameBegin>("FrameBegin", {"frame"}),
        request<&H::frameEnd>("FrameEnd"),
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
        parserRequest<std::span<const float>>("MotionBegin", {"times"}, RequestRole::MotionBegin),
        parserRequest<>("MotionEnd", RequestRole::MotionEnd),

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

        // Transformations.
        request<&H::identity>("Identity"),
        request<&H::transform>("Transform", {"transform"}),
        request<&H::concatTransform>("ConcatTransform", {"transform"}),
        request<&H::translate>("Translate", {"dx", "dy", "dz"}),
        request<&H::rotate>("Rotate", {"angle", "dx", "dy", "dz"}),
        request<&H::scale>("Scale", {"sx", "sy", "sz"}),
        groupedRequest<&H::skew>("Skew", {"angle", "dx1", "dy1", "dz1", "dx2", "dy2", "dz2"}),
        request<&H::perspective>("Perspective", {"fov"}),

        // Attributes, shading and lights.
        request<&H::color>("Color", {"color"}),
        request<&H::opacity>("Opacity", {"opacity"}),
        request<&H::surface>("Surface", {"shadername"}),
        request<&H::lightSource>("LightSource", {"shadername", "sequencenumber"}),
        request<&H::areaLightSource>("AreaLightSource", {"shadername", "sequencenumber"}),
        request<&H::illuminate>("Illuminate", {"sequencenumber", "onoff"}),
        request<&H::sides>("Sides", {"sides"}),
        request<&H::orientation>("Orientation", {"orientation"}),
        request<&H::reverseOrientation>("ReverseOrientation"),
        request<&H::attribute>("Attribute", {"name"}),

        // Geometry.
        groupedRequest<&H::sphere>("Sphere", {"radius", "zmin", "zmax", "thetamax"}, kFour),
        groupedRequest<&H::cylinder>("Cylinder", {"radius", "zmin", "zmax", "thetamax"}, kFour),
        groupedRequest<&H::cone>("Cone", {"height", "radius", "thetamax"}, kFour),
        groupedRequest<&H::disk>("Disk", {"height", "radius", "thetamax"}, kFour),
        groupedRequest<&H::hyperboloid>("Hyperboloid",
                                        {"x1", "y1", "z1", "x2", "y2", "z2", "thetamax"}, kFour),
        groupedRequest<&H::paraboloid>("Paraboloid", {"rmax", "zmin", "zmax", "thetamax"}, kFour),
        groupedRequest<&H::torus>(
            "Torus", {"majorradius", "minorradius", "phimin", "phimax", "thetamax"}, kFour),
        request<&H::polygon>("Polygon", VaryingItems::PerVertex),

        // The rest of the standard: recognised, skipped.
        skippedRequest("Atmosphere"),
        skippedRequest("Basis"),
        skippedRequest("Blobby"),
        skippedRequest("Bound"),
        skippedRequest("ClippingPlane"),
        skippedRequest("ColorSamples"),
        skippedRequest("CoordinateSystem"),
        skippedRequest("CoordSysTransform"),
        skippedRequest("CropWindow"),
        skippedRequest("Curves"),
        skippedRequest("DepthOfField"),
        skippedRequest("Detail"),
        skippedRequest("DetailRange"),
        skippedRequest("Displacement"),
        skippedRequest("Exterior"),
        skippedRequest("GeneralPolygon"),
        skippedRequest("GeometricApproximation"),
        skippedRequest("Geometry"),
        skippedRequest("Hider"),
        skippedRequest("Imager"),
        skippedRequest("Interior"),
        skippedRequest("MakeBump"),
        skippedRequest("MakeCubeFaceEnvironment"),
        skippedRequest("MakeLatLongEnvironment"),
        skippedRequest("MakeShadow"),
        skippedRequest("MakeTexture"),
        skippedRequest("Matte"),
        skippedRequest("NuPatch"),
        skippedRequest("Patch"),
        skippedRequest("PatchMesh"),
        skippedRequest("PixelVariance"),
        skippedRequest("Points"),
        skippedRequest("PointsGeneralPolygons"),
        skippedRequest("PointsPolygons"),
        skippedRequest("Procedural"),
        skippedRequest("ReadArchive"),
        skippedRequest("RelativeDetail"),
        skippedRequest("ShadingInterpolation"),
        skippedRequest("ShadingRate"),
        skippedRequest("Shutter"),
        skippedRequest("SubdivisionMesh"),
        skippedRequest("TextureCoordinates"),
        skippedRequest("TrimCurve"),
    });
    return table;
}

}  // namespace rgl
