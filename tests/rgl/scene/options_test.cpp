/*
 * Tests the camera-option requests in the options namespace one at a time. Each parameterized case
 * applies its request to default CameraOptions with a Report bound to a recording diagnostics
 * sink. It applies its expected changes to a second default set, then compares the two field by
 * field. A case with no message must leave the sink empty. A case with a message must yield
 * exactly one diagnostic of the given severity, at the report's line, whose text contains the
 * fragment.
 */
#include "scene/options.h"

#include <gtest/gtest.h>

#include <functional>

#include "../parse/recording_diagnostics.h"

namespace rgl {
namespace {

// One option request: applied to the default options, it either changes them as expected and
// says nothing, or leaves them as they were and reports the message.
struct OptionCase {
    const char* what;
    // The request under test: it receives the options to change and a Report tied to the recorder
    // and to the source location set up in the test body.
    std::function<void(CameraOptions&, const Report&)> apply;
    std::function<void(CameraOptions&)> expected;  // applied to the defaults: what must result
    const char* message;                           // nullptr: accepted silently
    // Defaults to Error; the unknown projection case is the one that overrides it, with Warning.
    Severity severity = Severity::Error;
};

bool same(const CameraOptions& a, const CameraOptions& b) {
    return a.xResolution == b.xResolution && a.yResolution == b.yResolution &&
           a.pixelAspect == b.pixelAspect && a.frameAspect == b.frameAspect &&
           a.screenWindow == b.screenWindow && a.projection == b.projection && a.fov == b.fov &&
           a.nearClip == b.nearClip && a.farClip == b.farClip && a.xSamples == b.xSamples &&
           a.ySamples == b.ySamples && a.filter == b.filter && a.filterXWidth == b.filterXWidth &&
           a.filterYWidth == b.filterYWidth && a.gain == b.gain && a.gamma == b.gamma &&
           a.quantizeOne == b.quantizeOne && a.quantizeMin == b.quantizeMin &&
           a.quantizeMax == b.quantizeMax && a.ditherAmplitude == b.ditherAmplitude;
}

// Declares a uniform float of one value, for the "fov" parameters built in the projection cases.
const ParamDecl kFloatDecl{ParamClass::Uniform, ParamType::Float, 1};

class OptionTest : public testing::TestWithParam<OptionCase> {};

TEST_P(OptionTest, AppliesOrReportsAndKeeps) {
    const OptionCase& c = GetParam();
    RecordingDiagnostics diag;
    const SourceLoc loc{"o.rib", 7, 0};
    // Both start as defaults, so want differs from the defaults only by what the case's expected
    // function sets.
    CameraOptions got, want;
    c.apply(got, Report{diag, loc});
    c.expected(want);
    EXPECT_TRUE(same(got, want)) << c.what;
    if (!c.message) {
        // The streamed messages[0] is evaluated only when the expectation fails, which means the
        // vector is not empty.
        EXPECT_TRUE(diag.messages.empty()) << c.what << ": " << diag.messages[0];
        return;
    }
    // Asserting the count first stops the test before messages[0] is read from an empty vector.
    ASSERT_EQ(diag.messages.size(), 1u) << c.what;
    EXPECT_EQ(diag.messages[0].severity, c.severity) << c.what;
    EXPECT_EQ(diag.messages[0].line, 7);
    // A substring match, so the full message may carry more text around the fragment.
    EXPECT_NE(diag.messages[0].text.find(c.message), std::string::npos)
        << c.what << ": " << diag.messages[0].text;
}

// Used as the expected function of rejected or no-op requests: want stays at the defaults, so got
// must not change either.
void none(CameraOptions&) {}

// Worked limits: 16385x10 fails on its side, while 16384x16384 passes the side check but is
// 268435456 pixels, past the pixel limit. Format 0, -3 keeps the default sides without a message.
// Pixel samples 0.25 become 1 while 3 stays, and 17 is past the limit of 16.
INSTANTIATE_TEST_SUITE_P(
    Requests, OptionTest,
    testing::Values(
        OptionCase{
            "format", [](auto& o, auto& r) { options::format(o, r, 320, 200, 2); },
            [](CameraOptions& o) { o.xResolution = 320, o.yResolution = 200, o.pixelAspect = 2; },
            nullptr},
        OptionCase{"format keeps defaults for sides that are not positive",
                   [](auto& o, auto& r) { options::format(o, r, 0, -3, 0); }, none, nullptr},
        OptionCase{"format beyond the side limit",
                   [](auto& o, auto& r) { options::format(o, r, 16385, 10, 1); }, none,
                   "Format: 16385x10 is beyond the limit"},
        OptionCase{"format beyond the pixel limit",
                   [](auto& o, auto& r) { options::format(o, r, 16384, 16384, 1); }, none,
                   "pixels in all; the request is ignored"},
        OptionCase{"frame aspect", [](auto& o, auto& r) { options::frameAspectRatio(o, r, 2); },
                   [](CameraOptions& o) { o.frameAspect = 2.0f; }, nullptr},
        OptionCase{"frame aspect not positive",
                   [](auto& o, auto& r) { options::frameAspectRatio(o, r, 0); }, none,
                   "FrameAspectRatio: the ratio must be positive"},
        OptionCase{"screen window without area",
                   [](auto& o, auto& r) { options::screenWindow(o, r, -1, 1, 2, 2); }, none,
                   "ScreenWindow: the window has no area"},
        OptionCase{"clipping", [](auto& o, auto& r) { options::clipping(o, r, 0.5f, 10); },
                   [](CameraOptions& o) { o.nearClip = 0.5f, o.farClip = 10; }, nullptr},
        OptionCase{"clipping far before near",
                   [](auto& o, auto& r) { options::clipping(o, r, 2, 1); }, none,
                   "Clipping: near must be at least 1e-10"},
        OptionCase{"perspective with a field of view",
                   [](auto& o, auto& r) {
                       const float fov = 40;
                       // The Param's value span points at the local fov with a count of 1. The
                       // local lives until the lambda returns, after projection has run.
                       const Param p{"fov", kFloatDecl, {}, {&fov, 1}, {}, {}};
                       options::projection(o, r, "perspective", ParamList(&p, 1));
                   },
                   [](CameraOptions& o) { o.projection = ProjectionKind::Perspective, o.fov = 40; },
                   nullptr},
        OptionCase{"perspective with a field of view of 180",
                   [](auto& o, auto& r) {
                       // A fov of 180 is outside the accepted range. The expected function still
                       // sets the projection but leaves fov at its default, and the case expects
                       // the error as well.
                       const float fov = 180;
                       const Param p{"fov", kFloatDecl, {}, {&fov, 1}, {}, {}};
                       options::projection(o, r, "perspective", ParamList(&p, 1));
                   },
                   [](CameraOptions& o) { o.projection = ProjectionKind::Perspective; },
                   "\"fov\" must lie between 0 and 180 degrees; 90 is used"},
        OptionCase{"unknown projection",
                   [](auto& o, auto& r) { options::projection(o, r, "fisheye", {}); }, none,
                   "unknown projection \"fisheye\"", Severity::Warning},
        OptionCase{"pixel samples below 1 are raised",
                   [](auto& o, auto& r) { options::pixelSamples(o, r, 0.25f, 3); },
                   [](CameraOptions& o) { o.xSamples = 1, o.ySamples = 3; }, nullptr},
        OptionCase{"pixel samples beyond the limit",
                   [](auto& o, auto& r) { options::pixelSamples(o, r, 17, 1); }, none,
                   "more than 16 samples along an axis"},
        OptionCase{"filter", [](auto& o, auto& r) { options::pixelFilter(o, r, "sinc", 4, 3); },
                   [](CameraOptions& o) {
                       // Widths of 4 and 3 are accepted; the "filter too wide" case shows that 17
                       // is refused.
                       o.filter = FilterKind::Sinc, o.filterXWidth = 4, o.filterYWidth = 3;
                   },
                   nullptr},
        OptionCase{"unknown filter",
                   [](auto& o, auto& r) { options::pixelFilter(o, r, "mitchell", 2, 2); }, none,
                   "PixelFilter: unknown filter \"mitchell\""},
        OptionCase{"filter too wide",
                   [](auto& o, auto& r) { options::pixelFilter(o, r, "box", 17, 1); }, none,
                   "at most 16 pixels"},
        OptionCase{"exposure", [](auto& o, auto& r) { options::exposure(o, r, 2, 2.2f); },
                   [](CameraOptions& o) { o.gain = 2, o.gamma = 2.2f; }, nullptr},
        OptionCase{"exposure with a gamma of 0",
                   [](auto& o, auto& r) { options::exposure(o, r, 1, 0); }, none,
                   "the gamma must be positive"},
        OptionCase{
            "quantize", [](auto& o, auto& r) { options::quantize(o, r, "rgba", 1, 0, 1, 0); },
            [](CameraOptions& o) {
                // An "rgba" request sets all four quantize fields, whereas the "z" case below is
                // accepted yet changes none of them.
                o.quantizeOne = 1, o.quantizeMin = 0, o.quantizeMax = 1, o.ditherAmplitude = 0;
            },
            nullptr},
        OptionCase{"quantize of depth is accepted and changes nothing",
                   [](auto& o, auto& r) { options::quantize(o, r, "z", 1, 0, 1, 0); }, none,
                   nullptr},
        OptionCase{"quantize with min above max",
                   [](auto& o, auto& r) { options::quantize(o, r, "rgba", 255, 10, 0, 0.5f); },
                   none, "min must not exceed max"},
        OptionCase{"quantize of an unknown type",
                   [](auto& o, auto& r) { options::quantize(o, r, "rgb", 255, 0, 255, 0.5f); },
                   none, "Quantize: unknown type \"rgb\""}),
    [](const testing::TestParamInfo<OptionCase>& info) {
        // GoogleTest parameter names must be alphanumeric or underscores, and the case
        // descriptions contain spaces, so the index names them instead.
        return "case" + std::to_string(info.index);
    });

}  // namespace
}  // namespace rgl
