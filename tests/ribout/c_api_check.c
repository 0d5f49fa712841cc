/* Proves the interface is C: built as C99, makes Ri calls into a file, checks the text. */
#include <ri.h>
#include <stdio.h>
#include <string.h>

/* Declared ahead of their definitions; they are not static, so callers outside this file can link
   to them. */
int ribCApiCheck(char *path, char *failure, size_t failureSize);
int ribCApiCheckMore(char *path, char *failure, size_t failureSize);

/* The exact text ribCApiCheck must produce, header and version included. strcmp compares it byte
   for byte. */
static const char kExpected[] =
    "##RenderMan RIB-Structure 1.0\n"
    "version 3.03\n"
    "Format 320 240 1\n"
    "Projection \"perspective\" \"fov\" [45]\n"
    "LightSource \"distantlight\" 1 \"intensity\" [0.75]\n"
    "Translate 0 0 5\n"
    "WorldBegin\n"
    "Illuminate 1 0\n"
    "Surface \"paintedplastic\" \"texturename\" [\"grid.tex\"]\n"
    "Color 0.25 0.5 1\n"
    "SolidBegin \"difference\"\n"
    "SolidBegin \"primitive\"\n"
    "Sphere 1 -1 1 360\n"
    "SolidEnd\n"
    "SolidBegin \"primitive\"\n"
    "Cylinder 0.25 -2 2 360\n"
    "Disk 2 0.25 360\n"
    "Disk -2 0.25 -360\n"
    "SolidEnd\n"
    "SolidEnd\n"
    "Hyperboloid 0 0 0 1 0 1 360\n"
    "WorldEnd\n";

/* Returns 1 when constants, types and stream all match. Otherwise it writes a message into failure
   (snprintf keeps it within failureSize) and returns 0. The checks run in order: constants, then
   the error state after RiEnd, then the file text. */
int ribCApiCheck(char *path, char *failure, size_t failureSize) {
    /* Every standard type, so that a wrong or missing typedef fails to compile. */
    RtBoolean yes = RI_TRUE;
    /* frame holds RI_BEZIERSTEP and is compared with 3 in the check below. */
    RtInt frame = RI_BEZIERSTEP;
    RtFloat fov = 45.0f, intensity = 0.75f;
    RtToken projection = RI_PERSPECTIVE;
    RtString texture = "grid.tex";
    RtColor color = {0.25f, 0.5f, 1.0f};
    RtPoint p1 = {0, 0, 0}, p2 = {1, 0, 1};
    RtVector vector = {0, 0, 1};
    RtNormal normal = {0, 1, 0};
    RtHpoint hpoint = {0, 0, 0, 1};
    RtMatrix matrix = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    RtBound bound = {-1, 1, -1, 1, -1, 1};
    RtPointer pointer = &bound;
    RtFilterFunc filter = RiGaussianFilter;
    RtErrorHandler handler = RiErrorPrint;
    /* Set by RiLightSource and passed to RiIlluminate; the expected stream shows this light as 1
       in both lines. */
    RtLightHandle light;
    RtObjectHandle object = NULL;
    RtContextHandle context = NULL;
    RtToken tokens[1];
    RtPointer values[1];
    /* fread reads at most 2047 bytes, leaving room for the terminator; a longer stream would be
       cut short and then fail the strcmp. */
    char text[2048];
    size_t length;
    FILE *file;

    /* One condition covers the basis entries, step constants, error codes, typedef values and a
       filter sample. Any mismatch gives the same message, before any stream is written. */
    if (RiBezierBasis[0][0] != -1 || RiPowerBasis[3][3] != 1 || RiBSplineBasis[3][1] <= 0.6f ||
        RiCatmullRomBasis[3][1] != 1 || RiHermiteBasis[0][0] != 2 || RI_INFINITY < 1e37 ||
        RI_EPSILON > 1e-9 || frame != 3 || RI_CATMULLROMSTEP != 1 || RI_HERMITESTEP != 2 ||
        RI_POWERSTEP != 4 || RI_BSPLINESTEP != 1 || !yes || RIE_SEVERE != 3 || RIE_BADSOLID != 30 ||
        vector[2] != 1 || normal[1] != 1 || hpoint[3] != 1 || pointer == NULL || object != NULL ||
        context != NULL || filter(0, 0, 2, 2) != 1) {
        snprintf(failure, failureSize, "a constant or type has the wrong value");
        return 0;
    }
    /* The handler and RiLastError are set before RiBegin, so the check after RiEnd covers every
       call from RiBegin on. */
    RiErrorHandler(handler);
    RiLastError = RIE_NOERROR;

    RiBegin(path);
    RiFormat(320, 240, 1);
    /* fov is passed by address as a one-value array, written "fov" [45]. */
    RiProjection(projection, RI_FOV, &fov, RI_NULL);
    light = RiLightSource(RI_DISTANTLIGHT, RI_INTENSITY, &intensity, RI_NULL);
    RiTranslate(0, 0, 5);
    RiWorldBegin();
    RiIlluminate(light, RI_FALSE);
    /* The V form takes parallel arrays of tokens and values. values[0] points at an RtString, so
       the value is a one-string array, written ["grid.tex"]. */
    tokens[0] = RI_TEXTURENAME;
    values[0] = &texture;
    RiSurfaceV(RI_PAINTEDPLASTIC, 1, tokens, values);
    RiColor(color);
    /* Solid blocks nest: each SolidBegin is closed by its own SolidEnd, and the expected text
       keeps that nesting. */
    RiSolidBegin(RI_DIFFERENCE);
    RiSolidBegin(RI_PRIMITIVE);
    RiSphere(1, -1, 1, 360, RI_NULL);
    RiSolidEnd();
    RiSolidBegin(RI_PRIMITIVE);
    RiCylinder(0.25f, -2, 2, 360, RI_NULL);
    RiDisk(2, 0.25f, 360, RI_NULL);
    /* The negative height and sweep are written as given. */
    RiDisk(-2, 0.25f, -360, RI_NULL);
    RiSolidEnd();
    RiSolidEnd();
    /* The two points are written as six numbers, followed by the sweep. */
    RiHyperboloid(p1, p2, 360, RI_NULL);
    RiWorldEnd();
    RiEnd();
    (void)matrix;

    if (RiLastError != RIE_NOERROR) {
        snprintf(failure, failureSize, "an error was reported: %d", (int)RiLastError);
        return 0;
    }
    file = fopen(path, "rb");
    if (file == NULL) {
        snprintf(failure, failureSize, "cannot open %s", path);
        return 0;
    }
    /* The terminator goes at length, so strcmp sees only the bytes actually read. */
    length = fread(text, 1, sizeof text - 1, file);
    fclose(file);
    text[length] = '\0';
    if (strcmp(text, kExpected) != 0) {
        /* The message carries the whole stream read; snprintf cuts it to failureSize. */
        snprintf(failure, failureSize, "unexpected stream:\n%s", text);
        return 0;
    }
    return 1;
}

/* The calls beyond the first stream, each once, with the text each writes. */
static const char kMoreExpected[] =
    "##RenderMan RIB-Structure 1.0\n"
    "version 3.03\n"
    "##Creator c_api_check\n"
    "CropWindow 0 0.5 0 1\n"
    "ClippingPlane 0 0 1 0 0 -1\n"
    "DepthOfField 2 1 10\n"
    "Shutter 0 1\n"
    "PixelVariance 0.5\n"
    "Imager \"background\"\n"
    "Imager \"null\"\n"
    "Hider \"hidden\"\n"
    "Hider \"hidden\"\n"
    "ColorSamples [1 0 0 0 1 0 0 0 1] [1 0 0 0 1 0 0 0 1]\n"
    "RelativeDetail 0.5\n"
    "PixelFilter \"sinc\" 4 4\n"
    "MakeTexture \"a.tif\" \"a.tex\" \"periodic\" \"black\" \"box\" 1 1\n"
    "MakeTexture \"a.tif\" \"a.tex\" \"clamp\" \"clamp\" \"triangle\" 1 1\n"
    "MakeLatLongEnvironment \"s.tif\" \"s.env\" \"catmull-rom\" 2 2\n"
    "MakeLatLongEnvironment \"s.tif\" \"s.env\" \"gaussian\" 2 2\n"
    "MakeCubeFaceEnvironment \"1\" \"2\" \"3\" \"4\" \"5\" \"6\" \"c.env\" 90 \"box\" 1 1\n"
    "MakeCubeFaceEnvironment \"1\" \"2\" \"3\" \"4\" \"5\" \"6\" \"c.env\" 90 \"box\" 1 1\n"
    "MakeShadow \"z.tif\" \"z.shd\"\n"
    "MakeShadow \"z.tif\" \"z.shd\"\n"
    "Perspective 60\n"
    "CoordinateSystem \"eye\"\n"
    "CoordSysTransform \"eye\"\n"
    "AreaLightSource \"area\" 1\n"
    "AreaLightSource \"area\" 2\n"
    "WorldBegin\n"
    "TextureCoordinates 0 0 1 0 0 1 1 1\n"
    "Displacement \"bumpy\"\n"
    "Displacement \"bumpy\"\n"
    "Atmosphere \"fog\"\n"
    "Atmosphere \"fog\"\n"
    "Interior \"null\"\n"
    "Interior \"null\"\n"
    "Exterior \"null\"\n"
    "Exterior \"null\"\n"
    "ShadingRate 1\n"
    "ShadingInterpolation \"smooth\"\n"
    "Matte 1\n"
    "Bound -1 1 -1 1 -1 1\n"
    "Detail -1 1 -1 1 -1 1\n"
    "DetailRange 0 0 10 20\n"
    "GeometricApproximation \"flatness\" 0.5\n"
    "MotionBegin [0 1]\n"
    "Sphere 1 -1 1 360\n"
    "Sphere 2 -2 2 360\n"
    "MotionEnd\n"
    "MotionBegin [0 1]\n"
    "Translate 1 0 0\n"
    "Translate 2 0 0\n"
    "MotionEnd\n"
    "ReadArchive \"part.rib\"\n"
    "ReadArchive \"part.rib\"\n"
    "ReadArchive \"part.rib\"\n"
    "WorldEnd\n";

/* Calls not made by ribCApiCheck, often in both the varargs and the V form. The expected text
   shows each pair writing the same line twice. */
int ribCApiCheckMore(char *path, char *failure, size_t failureSize) {
    RtFloat samples[] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    RtFloat times[] = {0, 1};
    RtBound bound = {-1, 1, -1, 1, -1, 1};
    RtPoint points[1] = {{1, 2, 3}};
    RtString archive[] = {"part.rib"};
    RtString faces[] = {"1", "2", "3", "4", "5", "6"};
    /* ReadArchive is called with no callback. */
    RtArchiveCallback callback = NULL;
    /* The procedural functions are held through their typedefs, so their types must match;
       subdivide is called before RiEnd and freeData after it. */
    RtProcSubdivFunc subdivide = RiProcDelayedReadArchive;
    RtProcFreeFunc freeData = RiProcFree;
    RtContextHandle context, other;
    RtPoint *moved;
    char text[4096];
    size_t length;
    FILE *file;

    RiErrorHandler(RiErrorPrint);
    RiLastError = RIE_NOERROR;
    /* No context may exist before RiBegin; this is checked before the stream is opened. */
    if (RiGetContext() != NULL) {
        snprintf(failure, failureSize, "a context is active before RiBegin");
        return 0;
    }
    RiBegin(path);
    context = RiGetContext();
    /* After RiContext(NULL), RiGetContext must return NULL (other is checked at the end). The
       context is restored before any request, so the rest goes to this stream. */
    RiContext(NULL);
    other = RiGetContext();
    RiContext(context);
    /* Written as "##Creator c_api_check": the format string is filled in and the line starts with
       "##". */
    RiArchiveRecord(RI_STRUCTURE, "Creator %s", "c_api_check");
    RiCropWindow(0, 0.5f, 0, 1);
    RiClippingPlane(0, 0, 1, 0, 0, -1);
    RiDepthOfField(2, 1, 10);
    RiShutter(0, 1);
    RiPixelVariance(0.5f);
    RiImager(RI_BACKGROUND, RI_NULL);
    /* A null name is written as "null". */
    RiImagerV(RI_NULL, 0, NULL, NULL);
    RiHider(RI_HIDDEN, RI_NULL);
    RiHiderV(RI_HIDDEN, 0, NULL, NULL);
    /* The same nine values serve as both matrices for three samples. */
    RiColorSamples(3, samples, samples);
    RiRelativeDetail(0.5f);
    /* The filter function is written by its name, "sinc". */
    RiPixelFilter(RiSincFilter, 4, 4);
    RiMakeTexture("a.tif", "a.tex", RI_PERIODIC, RI_BLACK, RiBoxFilter, 1, 1, RI_NULL);
    RiMakeTextureV("a.tif", "a.tex", RI_CLAMP, RI_CLAMP, RiTriangleFilter, 1, 1, 0, NULL, NULL);
    RiMakeLatLongEnvironment("s.tif", "s.env", RiCatmullRomFilter, 2, 2, RI_NULL);
    RiMakeLatLongEnvironmentV("s.tif", "s.env", RiGaussianFilter, 2, 2, 0, NULL, NULL);
    RiMakeCubeFaceEnvironment(faces[0], faces[1], faces[2], faces[3], faces[4], faces[5], "c.env",
                              90, RiBoxFilter, 1, 1, RI_NULL);
    RiMakeCubeFaceEnvironmentV(faces[0], faces[1], faces[2], faces[3], faces[4], faces[5], "c.env",
                               90, RiBoxFilter, 1, 1, 0, NULL, NULL);
    RiMakeShadow("z.tif", "z.shd", RI_NULL);
    RiMakeShadowV("z.tif", "z.shd", 0, NULL, NULL);
    RiPerspective(60);
    RiCoordinateSystem("eye");
    RiCoordSysTransform("eye");
    /* The check at the end requires the returned pointer to be points itself, and points[0][0] to
       stay within 0.0001 of 1. */
    moved = RiTransformPoints("eye", RI_OBJECT, 1, points);
    RiAreaLightSource("area", RI_NULL);
    RiAreaLightSourceV("area", 0, NULL, NULL);
    RiWorldBegin();
    RiTextureCoordinates(0, 0, 1, 0, 0, 1, 1, 1);
    RiDisplacement(RI_BUMPY, RI_NULL);
    RiDisplacementV(RI_BUMPY, 0, NULL, NULL);
    RiAtmosphere(RI_FOG, RI_NULL);
    RiAtmosphereV(RI_FOG, 0, NULL, NULL);
    /* A null name writes "null", as with Imager. */
    RiInterior(RI_NULL, RI_NULL);
    RiInteriorV(RI_NULL, 0, NULL, NULL);
    RiExterior(RI_NULL, RI_NULL);
    RiExteriorV(RI_NULL, 0, NULL, NULL);
    RiShadingRate(1);
    RiShadingInterpolation(RI_SMOOTH);
    RiMatte(RI_TRUE);
    RiBound(bound);
    RiDetail(bound);
    RiDetailRange(0, 0, 10, 20);
    RiGeometricApproximation(RI_FLATNESS, 0.5f);
    /* The varargs form takes the count and then the times as doubles; both forms write [0 1]. */
    RiMotionBegin(2, 0.0, 1.0);
    RiSphere(1, -1, 1, 360, RI_NULL);
    RiSphere(2, -2, 2, 360, RI_NULL);
    RiMotionEnd();
    RiMotionBeginV(2, times);
    RiTranslate(1, 0, 0);
    RiTranslate(2, 0, 0);
    RiMotionEnd();
    RiReadArchive("part.rib", callback, RI_NULL);
    RiReadArchiveV("part.rib", callback, 0, NULL, NULL);
    /* Called directly, this writes the third "ReadArchive \"part.rib\"" line of the expected text. */
    subdivide(archive, RI_INFINITY);
    RiWorldEnd();
    RiEnd();
    /* RiProcFree is reached through its RtProcFreeFunc pointer, with NULL, after RiEnd. */
    freeData(NULL);
    (void)RiProcRunProgram;
    (void)RiProcDynamicLoad;

    /* One condition covers the error state, both context results and the transformed point. */
    if (RiLastError != RIE_NOERROR || context == NULL || other != NULL || moved != points ||
        points[0][0] > 1.0001f || points[0][0] < 0.9999f) {
        snprintf(failure, failureSize, "an error (%d), a context or a moved point is wrong",
                 (int)RiLastError);
        return 0;
    }
    file = fopen(path, "rb");
    if (file == NULL) {
        snprintf(failure, failureSize, "cannot open %s", path);
        return 0;
    }
    /* The buffer is 4096 here because this stream is longer; a longer file would fail the strcmp. */
    length = fread(text, 1, sizeof text - 1, file);
    fclose(file);
    text[length] = '\0';
    if (strcmp(text, kMoreExpected) != 0) {
        snprintf(failure, failureSize, "unexpected stream:\n%s", text);
        return 0;
    }
    return 1;
}

/* Declared before its definition, like the two functions above. */
int ribCApiCheckRest(char *path, char *failure, size_t failureSize);

/* Lines that appear twice come from the varargs and V forms of the same call. The Polygon pair,
   two Attribute lines and two NuPatch lines each come from such a pair. */
static const char kRestExpected[] =
    "##RenderMan RIB-Structure 1.0\n"
    "version 3.03\n"
    "ErrorHandler \"ignore\"\n"
    "ErrorHandler \"abort\"\n"
    "ErrorHandler \"print\"\n"
    "Declare \"gain\" \"uniform float\"\n"
    "Option \"render\" \"gain\" [0.5]\n"
    "FrameBegin 1\n"
    "FrameAspectRatio 1.5\n"
    "ScreenWindow -1 1 -1 1\n"
    "Clipping 0.5 100\n"
    "PixelSamples 2 2\n"
    "Exposure 1 2.2\n"
    "Quantize \"rgba\" 255 0 255 0.5\n"
    "Display \"out.tif\" \"file\" \"rgba\" \"origin\" [1 2]\n"
    "Projection \"orthographic\"\n"
    "LightSource \"pointlight\" 1 \"intensity\" [0.5]\n"
    "WorldBegin\n"
    "AttributeBegin\n"
    "Identity\n"
    "Transform [1 0 0 0 0 1 0 0 0 0 1 0 1 2 3 1]\n"
    "ConcatTransform [1 0 0 0 0 1 0 0 0 0 1 0 1 2 3 1]\n"
    "Scale 2 2 2\n"
    "Skew 45 0 1 0 1 0 0\n"
    "TransformBegin\n"
    "TransformEnd\n"
    "Opacity 0.5 0.5 0.5\n"
    "Surface \"matte\" \"Kd\" [0.5]\n"
    "Sides 1\n"
    "Orientation \"lh\"\n"
    "ReverseOrientation\n"
    "Attribute \"identifier\" \"name\" [\"part\"]\n"
    "Attribute \"identifier\" \"name\" [\"part\"]\n"
    "Polygon \"P\" [0 0 0 1 0 0 0 1 0]\n"
    "Polygon \"P\" [0 0 0 1 0 0 0 1 0]\n"
    "GeneralPolygon [3] \"P\" [0 0 0 1 0 0 0 1 0]\n"
    "PointsPolygons [3] [0 1 2] \"P\" [0 0 0 1 0 0 0 1 0]\n"
    "PointsGeneralPolygons [1] [3] [0 1 2] \"P\" [0 0 0 1 0 0 0 1 0]\n"
    "Cone 1 0.5 360\n"
    "Cone 1 0.5 360\n"
    "Cylinder 1 -1 1 360\n"
    "Disk 0 1 360\n"
    "Hyperboloid 0 0 0 1 0 0 360\n"
    "Paraboloid 1 0 1 360\n"
    "Paraboloid 1 0 1 360\n"
    "Torus 1 0.25 0 360 360\n"
    "Torus 1 0.25 0 360 360\n"
    "Sphere 1 -1 1 360\n"
    "Patch \"bilinear\" \"P\" [0 0 0 1 0 0 0 1 0 1 1 0]\n"
    "PatchMesh \"bilinear\" 2 \"nonperiodic\" 2 \"nonperiodic\" \"P\" [0 0 0 1 0 0 0 1 0 1 1 0]\n"
    "NuPatch 2 2 [0 0 1 1] 0 1 2 2 [0 0 1 1] 0 1 \"P\" [0 0 0 1 0 0 0 1 0 1 1 0]\n"
    "NuPatch 2 2 [0 0 1 1] 0 1 2 2 [0 0 1 1] 0 1 \"P\" [0 0 0 1 0 0 0 1 0 1 1 0]\n"
    "TrimCurve [1] [2] [0 0 1 1] [0] [1] [2] [0 1] [0 1] [1 1]\n"
    "SubdivisionMesh \"catmull-clark\" [4 4] [0 1 4 3 1 2 5 4] [] [] [] [] \"P\" "
    "[0 0 0 1 0 0 2 0 0 0 1 0 1 1 0 2 1 0]\n"
    "SubdivisionMesh \"catmull-clark\" [4 4] [0 1 4 3 1 2 5 4] [] [] [] [] \"P\" "
    "[0 0 0 1 0 0 2 0 0 0 1 0 1 1 0 2 1 0]\n"
    "Points \"P\" [0 0 0 1 0 0 0 1 0]\n"
    "Curves \"linear\" [3] \"nonperiodic\" \"P\" [0 0 0 1 0 0 0 1 0]\n"
    "Blobby 1 [1001 0] [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1] []\n"
    "Geometry \"teapot\"\n"
    "AttributeEnd\n"
    "ObjectBegin 1\n"
    "Sphere 1 -1 1 360\n"
    "ObjectEnd\n"
    "ObjectInstance 1\n"
    "WorldEnd\n"
    "FrameEnd\n";

/* The calls neither function above makes, so that every procedure of ri.h is called from C. */
int ribCApiCheckRest(char *path, char *failure, size_t failureSize) {
    /* half serves as the Option gain value, the light intensity and the Kd value, each passed by
       address. */
    RtFloat half = 0.5f;
    RtInt origin[2] = {1, 2};
    RtFloat p3[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    RtFloat p4[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    RtFloat p6[18] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0};
    RtInt three[1] = {3};
    RtInt triangle[3] = {0, 1, 2};
    RtInt oneLoop[1] = {1};
    RtInt twoQuads[2] = {4, 4};
    RtInt quadIndices[8] = {0, 1, 4, 3, 1, 2, 5, 4};
    RtFloat knots[4] = {0, 0, 1, 1};
    RtInt blobCode[2] = {1001, 0};
    RtFloat blobFloats[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    RtInt trimCurves[1] = {1}, trimOrder[1] = {2}, trimPoints[1] = {2};
    RtFloat trimMin[1] = {0}, trimMax[1] = {1}, trimU[2] = {0, 1}, trimV[2] = {0, 1},
            trimW[2] = {1, 1};
    /* The translation sits in the last row, so the matrix is written row by row as [... 1 2 3 1]. */
    RtMatrix moved = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}};
    RtColor grey = {0.5f, 0.5f, 0.5f};
    RtString names[1] = {"part"};
    RtToken tokens[1];
    RtPointer values[1];
    RtToken gain;
    RtObjectHandle object;
    char text[4096];
    size_t length;
    FILE *file;

    /* Called directly with RIE_NOERROR before RiBegin. The check after RiEnd still requires
       RiLastError to be RIE_NOERROR. */
    RiErrorIgnore(RIE_NOERROR, RIE_INFO, "stores the code only");
    RiBegin(path);
    /* Each handler call writes a line naming its handler. Print is installed last, so it is the
       handler for the rest of the calls. */
    RiErrorHandler(RiErrorIgnore);
    RiErrorHandler(RiErrorAbort);
    RiErrorHandler(RiErrorPrint);
    /* The returned token names the Option parameter. It must not be RI_NULL (checked at the end),
       and the Declare line comes before the Option line. */
    gain = RiDeclare("gain", "uniform float");
    tokens[0] = gain;
    values[0] = &half;
    RiOptionV("render", 1, tokens, values);
    RiFrameBegin(1);
    RiFrameAspectRatio(1.5f);
    RiScreenWindow(-1, 1, -1, 1);
    RiClipping(0.5f, 100);
    RiPixelSamples(2, 2);
    RiExposure(1, 2.2f);
    RiQuantize(RI_RGBA, 255, 0, 255, 0.5f);
    /* tokens and values are shared by every V call, so each entry is set just before the call that
       reads it. */
    tokens[0] = "origin";
    values[0] = origin;
    RiDisplayV("out.tif", RI_FILE, RI_RGBA, 1, tokens, values);
    RiProjectionV(RI_ORTHOGRAPHIC, 0, NULL, NULL);
    tokens[0] = RI_INTENSITY;
    values[0] = &half;
    RiLightSourceV(RI_POINTLIGHT, 1, tokens, values);
    RiWorldBegin();
    RiAttributeBegin();
    RiIdentity();
    RiTransform(moved);
    RiConcatTransform(moved);
    RiScale(2, 2, 2);
    RiSkew(45, 0, 1, 0, 1, 0, 0);
    RiTransformBegin();
    RiTransformEnd();
    RiOpacity(grey);
    RiSurface(RI_MATTE, RI_KD, &half, RI_NULL);
    RiSides(1);
    RiOrientation(RI_LH);
    RiReverseOrientation();
    RiAttribute("identifier", RI_NAME, names, RI_NULL);
    tokens[0] = RI_NAME;
    values[0] = names;
    RiAttributeV("identifier", 1, tokens, values);
    /* tokens[0] stays RI_P through the geometry calls. values[0] switches between p3, p4 and p6 to
       give each primitive its number of points. */
    tokens[0] = RI_P;
    values[0] = p3;
    RiPolygon(3, RI_P, p3, RI_NULL);
    RiPolygonV(3, 1, tokens, values);
    RiGeneralPolygonV(1, three, 1, tokens, values);
    RiPointsPolygonsV(1, three, triangle, 1, tokens, values);
    RiPointsGeneralPolygonsV(1, oneLoop, three, triangle, 1, tokens, values);
    RiCone(1, 0.5f, 360, RI_NULL);
    RiConeV(1, 0.5f, 360, 0, NULL, NULL);
    RiCylinderV(1, -1, 1, 360, 0, NULL, NULL);
    RiDiskV(0, 1, 360, 0, NULL, NULL);
    /* The first and second points of p3 serve as the two points. */
    RiHyperboloidV(p3, p3 + 3, 360, 0, NULL, NULL);
    RiParaboloid(1, 0, 1, 360, RI_NULL);
    RiParaboloidV(1, 0, 1, 360, 0, NULL, NULL);
    RiTorus(1, 0.25f, 0, 360, 360, RI_NULL);
    RiTorusV(1, 0.25f, 0, 360, 360, 0, NULL, NULL);
    RiSphereV(1, -1, 1, 360, 0, NULL, NULL);
    values[0] = p4;
    RiPatchV(RI_BILINEAR, 1, tokens, values);
    RiPatchMeshV(RI_BILINEAR, 2, RI_NONPERIODIC, 2, RI_NONPERIODIC, 1, tokens, values);
    RiNuPatch(2, 2, knots, 0, 1, 2, 2, knots, 0, 1, RI_P, p4, RI_NULL);
    RiNuPatchV(2, 2, knots, 0, 1, 2, 2, knots, 0, 1, 1, tokens, values);
    /* The knots array is reused as the trim knot vector, written [0 0 1 1]. */
    RiTrimCurve(1, trimCurves, trimOrder, knots, trimMin, trimMax, trimPoints, trimU, trimV, trimW);
    values[0] = p6;
    /* With no tags, the four tag arrays are written empty, as [] [] [] []. */
    RiSubdivisionMesh("catmull-clark", 2, twoQuads, quadIndices, 0, NULL, NULL, NULL, NULL, RI_P,
                      p6, RI_NULL);
    RiSubdivisionMeshV("catmull-clark", 2, twoQuads, quadIndices, 0, NULL, NULL, NULL, NULL, 1,
                       tokens, values);
    values[0] = p3;
    RiPointsV(3, 1, tokens, values);
    RiCurvesV(RI_LINEAR, 1, three, RI_NONPERIODIC, 1, tokens, values);
    /* With no strings, Blobby writes an empty string array, []. */
    RiBlobbyV(1, 2, blobCode, 16, blobFloats, 0, NULL, 0, NULL, NULL);
    RiGeometryV("teapot", 0, NULL, NULL);
    RiAttributeEnd();
    /* The handle from RiObjectBegin is passed to RiObjectInstance; both appear as 1 in the stream. */
    object = RiObjectBegin();
    RiSphere(1, -1, 1, 360, RI_NULL);
    RiObjectEnd();
    RiObjectInstance(object);
    RiWorldEnd();
    RiFrameEnd();
    RiEnd();

    /* gain must be a token and object a handle; either being null fails the check, like any error
       recorded since RiBegin. */
    if (RiLastError != RIE_NOERROR || gain == RI_NULL || object == NULL) {
        snprintf(failure, failureSize, "an error (%d), a token or a handle is wrong",
                 (int)RiLastError);
        return 0;
    }
    file = fopen(path, "rb");
    if (file == NULL) {
        snprintf(failure, failureSize, "cannot open %s", path);
        return 0;
    }
    length = fread(text, 1, sizeof text - 1, file);
    fclose(file);
    text[length] = '\0';
    if (strcmp(text, kRestExpected) != 0) {
        snprintf(failure, failureSize, "unexpected stream:\n%s", text);
        return 0;
    }
    return 1;
}
