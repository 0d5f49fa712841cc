/*
 * ri.h: the RenderMan Interface procedural API, as written by libribout.
 *
 * Every call is turned into one ASCII RIB request on the stream of the active context. No call
 * returns a status: problems go to the current error handler (RiErrorHandler) with a code and a
 * severity from the lists below. Unless stated otherwise a rejected call writes nothing.
 *
 * Compiles as C (C99) and as C++. In C++, RtToken and RtString are `const char *`, so that string
 * literals can be passed as in C; the calls are the same symbols either way.
 *
 * This header follows the RenderMan Interface Specification 3.2. "RenderMan" is a registered
 * trademark of its owner.
 */
#ifndef LIBRIBOUT_INCLUDE_RI_H
#define LIBRIBOUT_INCLUDE_RI_H

#if defined(__GNUC__) || defined(__clang__)
#define RIBOUT_EXPORT __attribute__((visibility("default")))
#else
#define RIBOUT_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Types ---------------------------------------------------------------------------------- */

typedef short RtBoolean;
typedef int RtInt;
typedef float RtFloat;
#ifdef __cplusplus
typedef const char *RtToken;
typedef const char *RtString;
#else
typedef char *RtToken;
typedef char *RtString;
#endif
typedef RtFloat RtColor[3];
typedef RtFloat RtPoint[3];
typedef RtFloat RtVector[3];
typedef RtFloat RtNormal[3];
typedef RtFloat RtHpoint[4];
typedef RtFloat RtMatrix[4][4]; /* row-major; points are row vectors */
typedef RtFloat RtBasis[4][4];
typedef RtFloat RtBound[6]; /* xmin, xmax, ymin, ymax, zmin, zmax */
typedef void *RtPointer;
#define RtVoid void
typedef RtPointer RtLightHandle;   /* opaque; light number 1 is the first light of a context */
typedef RtPointer RtObjectHandle;  /* opaque; object number 1 is the first object of a context */
typedef RtPointer RtContextHandle; /* opaque */
typedef RtFloat (*RtFilterFunc)(RtFloat x, RtFloat y, RtFloat xwidth, RtFloat ywidth);
typedef RtVoid (*RtErrorHandler)(RtInt code, RtInt severity, char *message);
typedef RtVoid (*RtProcSubdivFunc)(RtPointer data, RtFloat detail);
typedef RtVoid (*RtProcFreeFunc)(RtPointer data);
typedef RtVoid (*RtArchiveCallback)(RtToken type, char *format, ...);

/* ---- Constants ------------------------------------------------------------------------------ */

#define RI_FALSE 0
#define RI_TRUE (!RI_FALSE)
#define RI_INFINITY 1.0e38
#define RI_EPSILON 1.0e-10
#define RI_NULL ((RtToken)0)

/* ---- Global data ---------------------------------------------------------------------------- */

/* The standard basis matrices and their step sizes. */
extern RIBOUT_EXPORT RtBasis RiBezierBasis, RiBSplineBasis, RiCatmullRomBasis, RiHermiteBasis,
    RiPowerBasis;
#define RI_BEZIERSTEP ((RtInt)3)
#define RI_BSPLINESTEP ((RtInt)1)
#define RI_CATMULLROMSTEP ((RtInt)1)
#define RI_HERMITESTEP ((RtInt)2)
#define RI_POWERSTEP ((RtInt)4)

/* ---- Error codes and severities ------------------------------------------------------------- */

#define RIE_NOERROR 0
#define RIE_NOMEM 1        /* out of memory */
#define RIE_SYSTEM 2       /* miscellaneous system error (pipe, spawn, write, close) */
#define RIE_NOFILE 3       /* file does not exist (previewer not found, RIB file not creatable) */
#define RIE_BADFILE 4      /* bad file format */
#define RIE_VERSION 5      /* file version mismatch */
#define RIE_DISKFULL 6     /* target disk full */
#define RIE_INCAPABLE 11   /* optional feature not provided */
#define RIE_UNIMPLEMENT 12 /* feature not implemented (e.g. a filter function with no RIB name) */
#define RIE_LIMIT 13       /* arbitrary program limit (more than 65535 lights or objects) */
#define RIE_BUG 14         /* probably a bug in the library */
#define RIE_NOTSTARTED 23  /* a call outside RiBegin/RiEnd */
#define RIE_NESTING 24     /* bad begin-end nesting */
#define RIE_NOTOPTIONS 25  /* an option inside the world block */
#define RIE_NOTATTRIBS 26  /* an attribute inside an object block */
#define RIE_NOTPRIMS 27    /* a primitive or solid outside a world or object block */
#define RIE_ILLSTATE 28    /* other invalid state (an Ri call from inside an error handler) */
#define RIE_BADMOTION 29   /* badly formed motion block */
#define RIE_BADSOLID 30    /* badly formed solid block */
#define RIE_BADTOKEN 41    /* invalid or undeclared token */
#define RIE_RANGE 42       /* parameter out of range, or not a finite number */
#define RIE_CONSISTENCY 43 /* parameters inconsistent */
#define RIE_BADHANDLE 44   /* bad light or object handle */
#define RIE_NOSHADER 45    /* cannot load the requested shader */
#define RIE_MISSINGDATA 46 /* required data missing (a null string, a polygon without "P") */
#define RIE_SYNTAX 47      /* syntax error in a declaration */
#define RIE_MATH 61        /* division by zero, matrix not invertible */

#define RIE_INFO 0    /* information */
#define RIE_WARNING 1 /* something looks wrong but may be fine; the request is written */
#define RIE_ERROR 2   /* a real problem; the request (or the bad part of it) is not written */
#define RIE_SEVERE 3  /* so bad that stopping is advisable; the default handler ends the process */

/* The code of the last error reported, stored by the library and the three standard handlers. */
extern RIBOUT_EXPORT RtInt RiLastError;

/* ---- Token constants ------------------------------------------------------------------------ */

extern RIBOUT_EXPORT RtToken RI_PERSPECTIVE, RI_ORTHOGRAPHIC, RI_FOV;
extern RIBOUT_EXPORT RtToken RI_PRIMITIVE, RI_UNION, RI_DIFFERENCE, RI_INTERSECTION;
extern RIBOUT_EXPORT RtToken RI_FILE, RI_FRAMEBUFFER;
extern RIBOUT_EXPORT RtToken RI_RGB, RI_RGBA, RI_RGBZ, RI_RGBAZ, RI_A, RI_Z, RI_AZ;
extern RIBOUT_EXPORT RtToken RI_INTENSITY, RI_LIGHTCOLOR, RI_FROM, RI_TO;
extern RIBOUT_EXPORT RtToken RI_CONEANGLE, RI_CONEDELTAANGLE, RI_BEAMDISTRIBUTION;
extern RIBOUT_EXPORT RtToken RI_KA, RI_KD, RI_KS, RI_KR, RI_ROUGHNESS;
extern RIBOUT_EXPORT RtToken RI_SPECULARCOLOR, RI_TEXTURENAME;
extern RIBOUT_EXPORT RtToken RI_P, RI_PZ, RI_PW, RI_N, RI_NP;
extern RIBOUT_EXPORT RtToken RI_CS, RI_OS, RI_S, RI_T, RI_ST;
extern RIBOUT_EXPORT RtToken RI_AMBIENTLIGHT, RI_POINTLIGHT, RI_DISTANTLIGHT, RI_SPOTLIGHT;
extern RIBOUT_EXPORT RtToken RI_MATTE, RI_METAL, RI_SHINYMETAL, RI_PLASTIC, RI_PAINTEDPLASTIC;
extern RIBOUT_EXPORT RtToken RI_HIDDEN, RI_PAINT, RI_CONSTANT, RI_SMOOTH, RI_FLATNESS;
extern RIBOUT_EXPORT RtToken RI_DEPTHCUE, RI_FOG, RI_BUMPY, RI_MINDISTANCE, RI_MAXDISTANCE,
    RI_BACKGROUND, RI_DISTANCE, RI_AMPLITUDE;
extern RIBOUT_EXPORT RtToken RI_RASTER, RI_SCREEN, RI_CAMERA, RI_WORLD, RI_OBJECT;
extern RIBOUT_EXPORT RtToken RI_INSIDE, RI_OUTSIDE, RI_LH, RI_RH;
extern RIBOUT_EXPORT RtToken RI_BILINEAR, RI_BICUBIC, RI_PERIODIC, RI_NONPERIODIC, RI_CLAMP,
    RI_BLACK;
extern RIBOUT_EXPORT RtToken RI_IGNORE, RI_PRINT, RI_ABORT;
extern RIBOUT_EXPORT RtToken RI_COMMENT, RI_STRUCTURE, RI_VERBATIM, RI_IDENTIFIER, RI_NAME,
    RI_SHADINGGROUP, RI_WIDTH;
extern RIBOUT_EXPORT RtToken RI_LINEAR, RI_CUBIC, RI_HANDLER, RI_CONSTANTWIDTH;

/*
 * Calls. Parameter lists ("...") are (RtToken, RtPointer) pairs ended by RI_NULL; each pointer
 * points to an array whose length follows the token's declaration (predeclared standard token,
 * RiDeclare, or an in-line declaration such as "uniform float Kd"). In every parameter list an
 * undeclared token or a bad in-line declaration is reported (RIE_BADTOKEN / RIE_SYNTAX, error) and
 * only that pair is dropped; a null value pointer drops the pair (RIE_MISSINGDATA). Any float
 * argument or value that is not finite is RIE_RANGE (error) and the request is not written.
 * Every call other than RiErrorHandler, RiOption, RiGetContext and RiContext made with no
 * active context is RIE_NOTSTARTED (error) and does nothing.
 */

/* ---- Context and blocks --------------------------------------------------------------------- */

/* Opens the context and writes the RIB header. RI_NULL or "-": standard output; "rgl": starts the
   previewer rgl (searched on PATH, then beside the running program) with a pipe to its standard
   input; any other name: creates that RIB file. The new context becomes the active one; a
   context that was active stays open, to be made active again with RiContext. RIE_NOFILE or
   RIE_SYSTEM (severe) if the destination cannot be opened, after which the context exists but
   discards its output. */
RIBOUT_EXPORT RtVoid RiBegin(RtToken name);
/* Closes the active context: closes open blocks (RIE_NESTING, error), writes what is buffered,
   closes the destination and waits for the previewer to end. A previewer that failed or was
   killed is RIE_SYSTEM (warning). Returns in every case; afterwards no context is active. */
RIBOUT_EXPORT RtVoid RiEnd(void);
/* The active context, or NULL if there is none. Each context has its own stream, blocks,
   declarations, coordinate systems, and light and object numbers. */
RIBOUT_EXPORT RtContextHandle RiGetContext(void);
/* Makes an open context the active one (NULL: none). A handle of no open context is
   RIE_BADHANDLE (error) and changes nothing. */
RIBOUT_EXPORT RtVoid RiContext(RtContextHandle handle);
/* Opens a frame block (FrameBegin). RIE_NESTING (error) if any block is open. */
RIBOUT_EXPORT RtVoid RiFrameBegin(RtInt frame);
/* Closes the frame block (FrameEnd). RIE_NESTING (error) if the innermost block is not a frame. */
RIBOUT_EXPORT RtVoid RiFrameEnd(void);
/* Opens the world block (WorldBegin). RIE_NESTING (error) inside a world or any block but a
   frame. */
RIBOUT_EXPORT RtVoid RiWorldBegin(void);
/* Closes the world block (WorldEnd) and flushes the stream. RIE_NESTING (error) if the innermost
   block is not the world. */
RIBOUT_EXPORT RtVoid RiWorldEnd(void);
/* Opens an attribute block (AttributeBegin). */
RIBOUT_EXPORT RtVoid RiAttributeBegin(void);
/* Closes an attribute block (AttributeEnd). RIE_NESTING (error) if the innermost block differs. */
RIBOUT_EXPORT RtVoid RiAttributeEnd(void);
/* Opens a transform block (TransformBegin). */
RIBOUT_EXPORT RtVoid RiTransformBegin(void);
/* Closes a transform block (TransformEnd). RIE_NESTING (error) if the innermost block differs. */
RIBOUT_EXPORT RtVoid RiTransformEnd(void);
/* Opens a solid block (SolidBegin) of operation RI_PRIMITIVE, RI_UNION, RI_INTERSECTION or
   RI_DIFFERENCE. Another operation is RIE_BADTOKEN (error); outside a world or object block
   RIE_NOTPRIMS (error); inside a "primitive" solid RIE_BADSOLID (error). */
RIBOUT_EXPORT RtVoid RiSolidBegin(RtToken operation);
/* Closes a solid block (SolidEnd). RIE_NESTING (error) if the innermost block is not a solid; a
   difference with fewer than two operands is RIE_BADSOLID (warning, still written). */
RIBOUT_EXPORT RtVoid RiSolidEnd(void);
/* Opens an object definition (ObjectBegin n) and returns its handle. RIE_NESTING (error) inside
   another object; RIE_LIMIT (error) past 65535 objects. Returns NULL when rejected. */
RIBOUT_EXPORT RtObjectHandle RiObjectBegin(void);
/* Closes the object definition (ObjectEnd). RIE_NESTING (error) if the innermost block differs. */
RIBOUT_EXPORT RtVoid RiObjectEnd(void);
/* Instances a defined object (ObjectInstance n). RIE_BADHANDLE (error) for an unknown handle;
   RIE_NOTPRIMS (error) outside a world or object block. */
RIBOUT_EXPORT RtVoid RiObjectInstance(RtObjectHandle handle);
/* Opens a motion block (MotionBegin [t0 ... tn-1]) of n increasing times, given as n RtFloat
   arguments (RiMotionBegin) or an array (RiMotionBeginV). The block must hold exactly n requests
   of one kind: transformations, geometry, or Color, Opacity, the shaders and light sources. Any
   other request inside it, a request of another kind or one past the n-th is RIE_BADMOTION
   (error, not written). n < 1 or times that do not increase are RIE_RANGE; a motion block inside
   another is RIE_NESTING (errors). Only the first request counts for RiTransformPoints. */
RIBOUT_EXPORT RtVoid RiMotionBegin(RtInt n, ...);
RIBOUT_EXPORT RtVoid RiMotionBeginV(RtInt n, RtFloat times[]);
/* Closes the motion block (MotionEnd). RIE_NESTING (error) if the innermost block differs;
   fewer than n requests is RIE_BADMOTION (error; MotionEnd is still written). */
RIBOUT_EXPORT RtVoid RiMotionEnd(void);

/* ---- Options (RIE_NOTOPTIONS, error, inside the world block) -------------------------------- */

/* Sets the image resolution and pixel aspect ratio (Format). */
RIBOUT_EXPORT RtVoid RiFormat(RtInt xresolution, RtInt yresolution, RtFloat pixelaspectratio);
/* Sets the frame aspect ratio (FrameAspectRatio). RIE_RANGE (error) unless positive. */
RIBOUT_EXPORT RtVoid RiFrameAspectRatio(RtFloat frameaspectratio);
/* Sets the screen window (ScreenWindow). */
RIBOUT_EXPORT RtVoid RiScreenWindow(RtFloat left, RtFloat right, RtFloat bottom, RtFloat top);
/* Sets the clipping planes (Clipping). RIE_RANGE (error) unless RI_EPSILON <= near < far. */
RIBOUT_EXPORT RtVoid RiClipping(RtFloat near, RtFloat far);
/* Sets the projection (Projection), e.g. RI_PERSPECTIVE with RI_FOV. RI_NULL has no RIB form:
   RIE_MISSINGDATA (error). */
RIBOUT_EXPORT RtVoid RiProjection(RtToken name, ...);
RIBOUT_EXPORT RtVoid RiProjectionV(RtToken name, RtInt n, RtToken tokens[], RtPointer parms[]);
/* Sets the samples per pixel (PixelSamples). */
RIBOUT_EXPORT RtVoid RiPixelSamples(RtFloat xsamples, RtFloat ysamples);
/* Sets the pixel filter (PixelFilter "name" xwidth ywidth). Only the five standard filter
   functions have RIB names; any other is RIE_UNIMPLEMENT (error). */
RIBOUT_EXPORT RtVoid RiPixelFilter(RtFilterFunc filterfunc, RtFloat xwidth, RtFloat ywidth);
/* The standard filters: evaluate the filter at (x, y) for the given widths. Usable anywhere. */
RIBOUT_EXPORT RtFloat RiBoxFilter(RtFloat x, RtFloat y, RtFloat xwidth, RtFloat ywidth);
RIBOUT_EXPORT RtFloat RiTriangleFilter(RtFloat x, RtFloat y, RtFloat xwidth, RtFloat ywidth);
RIBOUT_EXPORT RtFloat RiCatmullRomFilter(RtFloat x, RtFloat y, RtFloat xwidth, RtFloat ywidth);
RIBOUT_EXPORT RtFloat RiGaussianFilter(RtFloat x, RtFloat y, RtFloat xwidth, RtFloat ywidth);
RIBOUT_EXPORT RtFloat RiSincFilter(RtFloat x, RtFloat y, RtFloat xwidth, RtFloat ywidth);
/* Sets gain and gamma (Exposure). */
RIBOUT_EXPORT RtVoid RiExposure(RtFloat gain, RtFloat gamma);
/* Sets quantisation (Quantize). RIE_BADTOKEN (error) unless type is "rgba" or "z". */
RIBOUT_EXPORT RtVoid RiQuantize(RtToken type, RtInt one, RtInt min, RtInt max,
                                RtFloat ditheramplitude);
/* Names the output image (Display "name" "type" "mode"). Null strings: RIE_MISSINGDATA (error). */
RIBOUT_EXPORT RtVoid RiDisplay(RtString name, RtToken type, RtToken mode, ...);
RIBOUT_EXPORT RtVoid RiDisplayV(RtString name, RtToken type, RtToken mode, RtInt n,
                                RtToken tokens[], RtPointer parms[]);
/* Sets an implementation option (Option). Before RiBegin it is kept and written at the start of
   the next context's stream. */
RIBOUT_EXPORT RtVoid RiOption(RtToken name, ...);
RIBOUT_EXPORT RtVoid RiOptionV(RtToken name, RtInt n, RtToken tokens[], RtPointer parms[]);
/* Sets the crop window in NDC (CropWindow). RIE_RANGE (error) unless 0 <= min < max <= 1. */
RIBOUT_EXPORT RtVoid RiCropWindow(RtFloat xmin, RtFloat xmax, RtFloat ymin, RtFloat ymax);
/* Adds a clipping plane through (x, y, z), clipping the side (nx, ny, nz) points to
   (ClippingPlane). A zero normal is RIE_RANGE (error). */
RIBOUT_EXPORT RtVoid RiClippingPlane(RtFloat x, RtFloat y, RtFloat z, RtFloat nx, RtFloat ny,
                                     RtFloat nz);
/* Sets depth of field (DepthOfField); RI_INFINITY as fstop is a pinhole. RIE_RANGE (error)
   unless each is positive. */
RIBOUT_EXPORT RtVoid RiDepthOfField(RtFloat fstop, RtFloat focallength, RtFloat focaldistance);
/* Sets the shutter times (Shutter). RIE_RANGE (error) if min > max. */
RIBOUT_EXPORT RtVoid RiShutter(RtFloat min, RtFloat max);
/* Sets the allowed pixel variance (PixelVariance). RIE_RANGE (error) if negative. */
RIBOUT_EXPORT RtVoid RiPixelVariance(RtFloat variation);
/* Sets the imager shader (Imager "name" ...); RI_NULL is "null", none. */
RIBOUT_EXPORT RtVoid RiImager(RtToken name, ...);
RIBOUT_EXPORT RtVoid RiImagerV(RtToken name, RtInt n, RtToken tokens[], RtPointer parms[]);
/* Sets the hidden-surface method (Hider "type" ...), e.g. RI_HIDDEN or "null". A null type is
   RIE_MISSINGDATA (error). */
RIBOUT_EXPORT RtVoid RiHider(RtToken type, ...);
RIBOUT_EXPORT RtVoid RiHiderV(RtToken type, RtInt n, RtToken tokens[], RtPointer parms[]);
/* Sets n colour samples with the n x 3 matrix nRGB to RGB and the 3 x n matrix RGBn from RGB
   (ColorSamples [nRGB] [RGBn]). From then on, in this context until the enclosing frame ends,
   every colour (RiColor, RiOpacity, color parameters) has n components. RIE_RANGE (error) for
   n < 1, RIE_MISSINGDATA (error) for a null matrix. */
RIBOUT_EXPORT RtVoid RiColorSamples(RtInt n, RtFloat nRGB[], RtFloat RGBn[]);
/* Scales every level-of-detail computation (RelativeDetail). RIE_RANGE (error) if negative. */
RIBOUT_EXPORT RtVoid RiRelativeDetail(RtFloat relativedetail);

/* ---- Transformations (legal anywhere in a context) ------------------------------------------ */

/* Sets the current transformation to the identity (Identity). */
RIBOUT_EXPORT RtVoid RiIdentity(void);
/* Replaces the current transformation (Transform [16 numbers]). */
RIBOUT_EXPORT RtVoid RiTransform(RtMatrix transform);
/* Premultiplies the current transformation (ConcatTransform [16 numbers]). */
RIBOUT_EXPORT RtVoid RiConcatTransform(RtMatrix transform);
/* Translates (Translate dx dy dz). */
RIBOUT_EXPORT RtVoid RiTranslate(RtFloat dx, RtFloat dy, RtFloat dz);
/* Rotates by angle degrees about the axis (dx, dy, dz) (Rotate). */
RIBOUT_EXPORT RtVoid RiRotate(RtFloat angle, RtFloat dx, RtFloat dy, RtFloat dz);
/* Scales (Scale sx sy sz). */
RIBOUT_EXPORT RtVoid RiScale(RtFloat sx, RtFloat sy, RtFloat sz);
/* Skews (Skew angle dx1 dy1 dz1 dx2 dy2 dz2). */
RIBOUT_EXPORT RtVoid RiSkew(RtFloat angle, RtFloat dx1, RtFloat dy1, RtFloat dz1, RtFloat dx2,
                            RtFloat dy2, RtFloat dz2);
/* Premultiplies a perspective of fov degrees (Perspective fov). RIE_RANGE (error) unless
   0 < fov < 180. */
RIBOUT_EXPORT RtVoid RiPerspective(RtFloat fov);
/* Names the current coordinate system (CoordinateSystem "space"). A null name is
   RIE_MISSINGDATA (error). */
RIBOUT_EXPORT RtVoid RiCoordinateSystem(RtToken space);
/* Makes a named coordinate system the current transformation (CoordSysTransform "space"):
   "world", "camera", "screen", "raster", "NDC", or a name given to RiCoordinateSystem in this
   context; any other is RIE_BADTOKEN (error). */
RIBOUT_EXPORT RtVoid RiCoordSysTransform(RtToken space);
/* Transforms the n points in place from fromspace to tospace and returns points; writes
   nothing. Spaces: "object" or "current" (the current transformation), "world" (the one at the
   last RiWorldBegin, the camera's before it), "camera", and names given to RiCoordinateSystem in
   this context. Returns NULL (points unchanged) for another name (RIE_BADTOKEN), a singular
   transformation (RIE_MATH), n < 0 (RIE_RANGE) or null points (RIE_MISSINGDATA). */
RIBOUT_EXPORT RtPoint *RiTransformPoints(RtToken fromspace, RtToken tospace, RtInt n,
                                         RtPoint points[]);

/* ---- Attributes (RIE_NOTATTRIBS, error, inside an object definition) ------------------------ */

/* Sets the current colour (Color r g b). A null pointer is RIE_MISSINGDATA (error). */
RIBOUT_EXPORT RtVoid RiColor(RtColor color);
/* Sets the current opacity (Opacity r g b). RIE_RANGE (error) unless each is in [0, 1]. */
RIBOUT_EXPORT RtVoid RiOpacity(RtColor color);
/* Sets the surface shader (Surface "name" ...). A null name is RIE_MISSINGDATA (error). */
RIBOUT_EXPORT RtVoid RiSurface(RtToken shadername, ...);
RIBOUT_EXPORT RtVoid RiSurfaceV(RtToken shadername, RtInt n, RtToken tokens[], RtPointer parms[]);
/* Creates a light, switched on (LightSource "name" n ...), and returns its handle; lights are
   numbered from 1 in each context. A null name is RIE_MISSINGDATA (error), past 65535 lights
   RIE_LIMIT (error); both return NULL. */
RIBOUT_EXPORT RtLightHandle RiLightSource(RtToken shadername, ...);
RIBOUT_EXPORT RtLightHandle RiLightSourceV(RtToken shadername, RtInt n, RtToken tokens[],
                                           RtPointer parms[]);
/* Switches a light on or off (Illuminate n 0|1). RIE_BADHANDLE (error) for an unknown light or
   one whose frame or world block has ended. */
RIBOUT_EXPORT RtVoid RiIlluminate(RtLightHandle light, RtBoolean onoff);
/* Sets one- or two-sided surfaces (Sides). RIE_RANGE (error) unless 1 or 2. */
RIBOUT_EXPORT RtVoid RiSides(RtInt sides);
/* Sets the orientation (Orientation): "outside", "inside", "lh" or "rh", else RIE_BADTOKEN. */
RIBOUT_EXPORT RtVoid RiOrientation(RtToken orientation);
/* Flips the current orientation (ReverseOrientation). */
RIBOUT_EXPORT RtVoid RiReverseOrientation(void);
/* Sets an implementation attribute (Attribute "name" ...). */
RIBOUT_EXPORT RtVoid RiAttribute(RtToken name, ...);
RIBOUT_EXPORT RtVoid RiAttributeV(RtToken name, RtInt n, RtToken tokens[], RtPointer parms[]);
/* Creates an area light, numbered with the lights (AreaLightSource "name" n ...), and returns
   its handle; as RiLightSource. */
RIBOUT_EXPORT RtLightHandle RiAreaLightSource(RtToken shadername, ...);
RIBOUT_EXPORT RtLightHandle RiAreaLightSourceV(RtToken shadername, RtInt n, RtToken tokens[],
                                               RtPointer parms[]);
/* Sets the texture coordinates of a surface's four corners (TextureCoordinates). */
RIBOUT_EXPORT RtVoid RiTextureCoordinates(RtFloat s1, RtFloat t1, RtFloat s2, RtFloat t2,
                                          RtFloat s3, RtFloat t3, RtFloat s4, RtFloat t4);
/* Set the displacement, atmosphere, interior and exterior shaders (Displacement "name" ...,
   Atmosphere, Interior, Exterior); RI_NULL is "null", none. */
RIBOUT_EXPORT RtVoid RiDisplacement(RtToken name, ...);
RIBOUT_EXPORT RtVoid RiDisplacementV(RtToken name, RtInt n, RtToken tokens[], RtPointer parms[]);
RIBOUT_EXPORT RtVoid RiAtmosphere(RtToken name, ...);
RIBOUT_EXPORT RtVoid RiAtmosphereV(RtToken name, RtInt n, RtToken tokens[], RtPointer parms[]);
RIBOUT_EXPORT RtVoid RiInterior(RtToken name, ...);
RIBOUT_EXPORT RtVoid RiInteriorV(RtToken name, RtInt n, RtToken tokens[], RtPointer parms[]);
RIBOUT_EXPORT RtVoid RiExterior(RtToken name, ...);
RIBOUT_EXPORT RtVoid RiExteriorV(RtToken name, RtInt n, RtToken tokens[], RtPointer parms[]);
/* Sets the shading rate in pixels (ShadingRate). RIE_RANGE (error) unless positive. */
RIBOUT_EXPORT RtVoid RiShadingRate(RtFloat size);
/* Sets shading interpolation (ShadingInterpolation): "constant" or "smooth", else RIE_BADTOKEN. */
RIBOUT_EXPORT RtVoid RiShadingInterpolation(RtToken type);
/* Makes the following surfaces mattes or not (Matte 0|1). */
RIBOUT_EXPORT RtVoid RiMatte(RtBoolean onoff);
/* Sets the bound of the following geometry (Bound xmin xmax ymin ymax zmin zmax), or the box
   whose raster size sets the level of detail (Detail). A null bound is RIE_MISSINGDATA. */
RIBOUT_EXPORT RtVoid RiBound(RtBound bound);
RIBOUT_EXPORT RtVoid RiDetail(RtBound bound);
/* Sets the detail range (DetailRange). RIE_RANGE (error) unless
   minvisible <= lowertransition <= uppertransition <= maxvisible. */
RIBOUT_EXPORT RtVoid RiDetailRange(RtFloat minvisible, RtFloat lowertransition,
                                   RtFloat uppertransition, RtFloat maxvisible);
/* Sets a geometric approximation criterion (GeometricApproximation "type" value), e.g.
   RI_FLATNESS. A null type is RIE_MISSINGDATA, a negative value RIE_RANGE (errors). */
RIBOUT_EXPORT RtVoid RiGeometricApproximation(RtToken type, RtFloat value);

/*
 * ---- Geometry --------------------------------------------------------------------------------
 * Each is legal only in a world or object block (else RIE_NOTPRIMS, error) and not directly in a
 * union, intersection or difference solid (RIE_BADSOLID, error). Quadrics take 1 value for
 * constant and uniform parameters and 4 for varying and vertex ones. Degenerate dimensions are
 * written as given: the renderer defines their result. Each parameter takes as many values as its
 * class has on the primitive (constant always 1; facevarying, where a primitive has no faces, as
 * many as varying). A negative or null count or array argument is RIE_RANGE or RIE_MISSINGDATA;
 * every rejected call writes nothing.
 */

/* Writes Sphere radius zmin zmax thetamax. */
RIBOUT_EXPORT RtVoid RiSphere(RtFloat radius, RtFloat zmin, RtFloat zmax, RtFloat thetamax, ...);
RIBOUT_EXPORT RtVoid RiSphereV(RtFloat radius, RtFloat zmin, RtFloat zmax, RtFloat thetamax,
                               RtInt n, RtToken tokens[], RtPointer parms[]);
/* Writes Cylinder radius zmin zmax thetamax. */
RIBOUT_EXPORT RtVoid RiCylinder(RtFloat radius, RtFloat zmin, RtFloat zmax, RtFloat thetamax, ...);
RIBOUT_EXPORT RtVoid RiCylinderV(RtFloat radius, RtFloat zmin, RtFloat zmax, RtFloat thetamax,
                                 RtInt n, RtToken tokens[], RtPointer parms[]);
/* Writes Cone height radius thetamax. */
RIBOUT_EXPORT RtVoid RiCone(RtFloat height, RtFloat radius, RtFloat thetamax, ...);
RIBOUT_EXPORT RtVoid RiConeV(RtFloat height, RtFloat radius, RtFloat thetamax, RtInt n,
                             RtToken tokens[], RtPointer parms[]);
/* Writes Disk height radius thetamax. */
RIBOUT_EXPORT RtVoid RiDisk(RtFloat height, RtFloat radius, RtFloat thetamax, ...);
RIBOUT_EXPORT RtVoid RiDiskV(RtFloat height, RtFloat radius, RtFloat thetamax, RtInt n,
                             RtToken tokens[], RtPointer parms[]);
/* Writes Hyperboloid x1 y1 z1 x2 y2 z2 thetamax. Null points are RIE_MISSINGDATA (error). */
RIBOUT_EXPORT RtVoid RiHyperboloid(RtPoint point1, RtPoint point2, RtFloat thetamax, ...);
RIBOUT_EXPORT RtVoid RiHyperboloidV(RtPoint point1, RtPoint point2, RtFloat thetamax, RtInt n,
                                    RtToken tokens[], RtPointer parms[]);
/* Writes Paraboloid rmax zmin zmax thetamax. */
RIBOUT_EXPORT RtVoid RiParaboloid(RtFloat rmax, RtFloat zmin, RtFloat zmax, RtFloat thetamax, ...);
RIBOUT_EXPORT RtVoid RiParaboloidV(RtFloat rmax, RtFloat zmin, RtFloat zmax, RtFloat thetamax,
                                   RtInt n, RtToken tokens[], RtPointer parms[]);
/* Writes Torus majorradius minorradius phimin phimax thetamax. */
RIBOUT_EXPORT RtVoid RiTorus(RtFloat majorradius, RtFloat minorradius, RtFloat phimin,
                             RtFloat phimax, RtFloat thetamax, ...);
RIBOUT_EXPORT RtVoid RiTorusV(RtFloat majorradius, RtFloat minorradius, RtFloat phimin,
                              RtFloat phimax, RtFloat thetamax, RtInt n, RtToken tokens[],
                              RtPointer parms[]);
/* Writes Polygon "P" [...] ...; vertex and varying parameters take nvertices values. RIE_RANGE
   (error) for fewer than 3 vertices, RIE_MISSINGDATA (error) without "P". */
RIBOUT_EXPORT RtVoid RiPolygon(RtInt nvertices, ...);
RIBOUT_EXPORT RtVoid RiPolygonV(RtInt nvertices, RtInt n, RtToken tokens[], RtPointer parms[]);

/* Writes GeneralPolygon [nvertices] ...: one planar polygon of nloops loops, the first the outer
   boundary and the rest holes; varying and vertex parameters take the sum of nvertices. "P" is
   required (RIE_MISSINGDATA); a loop of fewer than 3 vertices is RIE_CONSISTENCY (error). */
RIBOUT_EXPORT RtVoid RiGeneralPolygon(RtInt nloops, RtInt nvertices[], ...);
RIBOUT_EXPORT RtVoid RiGeneralPolygonV(RtInt nloops, RtInt nvertices[], RtInt n, RtToken tokens[],
                                       RtPointer parms[]);
/* Writes PointsPolygons [nvertices] [vertices] ...: npolys convex polygons sharing vertices by
   0-based index. Uniform parameters take npolys values, varying and vertex ones
   max(vertices) + 1, facevarying ones the sum of nvertices. A negative index is RIE_RANGE. */
RIBOUT_EXPORT RtVoid RiPointsPolygons(RtInt npolys, RtInt nvertices[], RtInt vertices[], ...);
RIBOUT_EXPORT RtVoid RiPointsPolygonsV(RtInt npolys, RtInt nvertices[], RtInt vertices[], RtInt n,
                                       RtToken tokens[], RtPointer parms[]);
/* Writes PointsGeneralPolygons [nloops] [nvertices] [vertices] ...: as RiPointsPolygons, each
   polygon of nloops[i] loops. */
RIBOUT_EXPORT RtVoid RiPointsGeneralPolygons(RtInt npolys, RtInt nloops[], RtInt nvertices[],
                                             RtInt vertices[], ...);
RIBOUT_EXPORT RtVoid RiPointsGeneralPolygonsV(RtInt npolys, RtInt nloops[], RtInt nvertices[],
                                              RtInt vertices[], RtInt n, RtToken tokens[],
                                              RtPointer parms[]);
/* Sets the current basis matrices and steps, an attribute (Basis). The five standard matrices are
   written by name ("bezier", "b-spline", "catmull-rom", "hermite", "power"), others as 16
   numbers. A step below 1 is RIE_RANGE (error). */
RIBOUT_EXPORT RtVoid RiBasis(RtBasis ubasis, RtInt ustep, RtBasis vbasis, RtInt vstep);
/* Writes Patch type ...; type is RI_BILINEAR (4 control points) or RI_BICUBIC (16), else
   RIE_BADTOKEN. Requires "P", "Pw" or "Pz" (RIE_MISSINGDATA). */
RIBOUT_EXPORT RtVoid RiPatch(RtToken type, ...);
RIBOUT_EXPORT RtVoid RiPatchV(RtToken type, RtInt n, RtToken tokens[], RtPointer parms[]);
/* Writes PatchMesh type nu uwrap nv vwrap ...: nu x nv control points; wraps are RI_PERIODIC or
   RI_NONPERIODIC (else RIE_BADTOKEN). Bicubic meshes advance by the current basis steps: nu must be
   4 plus a multiple of the u step (nonperiodic) or a multiple of it (periodic), likewise nv;
   bilinear needs 2 or more. Other counts, and "Pz" on a periodic mesh, are RIE_CONSISTENCY. */
RIBOUT_EXPORT RtVoid RiPatchMesh(RtToken type, RtInt nu, RtToken uwrap, RtInt nv, RtToken vwrap,
                                 ...);
RIBOUT_EXPORT RtVoid RiPatchMeshV(RtToken type, RtInt nu, RtToken uwrap, RtInt nv, RtToken vwrap,
                                  RtInt n, RtToken tokens[], RtPointer parms[]);
/* Writes NuPatch nu uorder [uknot] umin umax nv vorder [vknot] vmin vmax ...: each knot vector
   has n + order values and must not decrease (RIE_CONSISTENCY). Requires "P" or "Pw". */
RIBOUT_EXPORT RtVoid RiNuPatch(RtInt nu, RtInt uorder, RtFloat uknot[], RtFloat umin, RtFloat umax,
                               RtInt nv, RtInt vorder, RtFloat vknot[], RtFloat vmin, RtFloat vmax,
                               ...);
RIBOUT_EXPORT RtVoid RiNuPatchV(RtInt nu, RtInt uorder, RtFloat uknot[], RtFloat umin, RtFloat umax,
                                RtInt nv, RtInt vorder, RtFloat vknot[], RtFloat vmin, RtFloat vmax,
                                RtInt n, RtToken tokens[], RtPointer parms[]);
/* Sets the trim curves of the following NuPatches, an attribute (TrimCurve [ncurves] [order]
   [knot] [min] [max] [n] [u] [v] [w]). Per curve: order, n points, a range, n + order knots that
   must not decrease; nloops 0 clears the trim. Not allowed in an object definition. */
RIBOUT_EXPORT RtVoid RiTrimCurve(RtInt nloops, RtInt ncurves[], RtInt order[], RtFloat knot[],
                                 RtFloat min[], RtFloat max[], RtInt n[], RtFloat u[], RtFloat v[],
                                 RtFloat w[]);
/* Writes SubdivisionMesh scheme [nvertices] [vertices] [tags] [nargs] [intargs] [floatargs] ...;
   scheme is "catmull-clark" (else RIE_BADTOKEN). nargs holds an integer and a float count per tag.
   "hole", "crease", "corner" and "interpolateboundary" are checked (wrong argument counts and
   creases along non-edges are RIE_CONSISTENCY, indices out of range RIE_RANGE); other tags are
   written as given. Counts as for RiPointsPolygons; "P" is required. */
RIBOUT_EXPORT RtVoid RiSubdivisionMesh(RtToken scheme, RtInt nfaces, RtInt nvertices[],
                                       RtInt vertices[], RtInt ntags, RtToken tags[], RtInt nargs[],
                                       RtInt intargs[], RtFloat floatargs[], ...);
RIBOUT_EXPORT RtVoid RiSubdivisionMeshV(RtToken scheme, RtInt nfaces, RtInt nvertices[],
                                        RtInt vertices[], RtInt ntags, RtToken tags[],
                                        RtInt nargs[], RtInt intargs[], RtFloat floatargs[],
                                        RtInt n, RtToken tokens[], RtPointer parms[]);
/* Writes Points ...: npoints particles; varying and vertex parameters take npoints values. "P" is
   required; "width" or "constantwidth" sets the diameter (default 1). */
RIBOUT_EXPORT RtVoid RiPoints(RtInt npoints, ...);
RIBOUT_EXPORT RtVoid RiPointsV(RtInt npoints, RtInt n, RtToken tokens[], RtPointer parms[]);
/* Writes Curves type [nvertices] wrap ...; type RI_LINEAR or RI_CUBIC, wrap RI_PERIODIC or
   RI_NONPERIODIC (else RIE_BADTOKEN). Cubic curves advance by the current v step, with counts as
   for a patch mesh in v (RIE_CONSISTENCY otherwise). Varying parameters take one value per
   segment end. Requires "P" or "Pw". */
RIBOUT_EXPORT RtVoid RiCurves(RtToken type, RtInt ncurves, RtInt nvertices[], RtToken wrap, ...);
RIBOUT_EXPORT RtVoid RiCurvesV(RtToken type, RtInt ncurves, RtInt nvertices[], RtToken wrap,
                               RtInt n, RtToken tokens[], RtPointer parms[]);
/* Writes Blobby nleaf [code] [flt] [str] ...: the program is checked (known opcodes, operands
   within the arrays and the earlier results, nleaf primitive fields; RIE_CONSISTENCY or
   RIE_RANGE). Varying and vertex parameters take nleaf values. */
RIBOUT_EXPORT RtVoid RiBlobby(RtInt nleaf, RtInt ncode, RtInt code[], RtInt nflt, RtFloat flt[],
                              RtInt nstr, RtString str[], ...);
RIBOUT_EXPORT RtVoid RiBlobbyV(RtInt nleaf, RtInt ncode, RtInt code[], RtInt nflt, RtFloat flt[],
                               RtInt nstr, RtString str[], RtInt n, RtToken tokens[],
                               RtPointer parms[]);

/* Writes Procedural "DelayedReadArchive" [file] [bound], "RunProgram" [program data] [bound] or
   "DynamicLoad" [object parameters] [bound] when subdividefunc is one of the built-ins below
   (data is an RtString array of 1, 2 and 2 strings). Any other function is called at once with
   detail RI_INFINITY, its requests written inside an attribute block. Then freefunc, if any, is
   called with data. A null bound or data is RIE_MISSINGDATA (error). */
RIBOUT_EXPORT RtVoid RiProcedural(RtPointer data, RtBound bound, RtProcSubdivFunc subdividefunc,
                                  RtProcFreeFunc freefunc);
/* The built-in procedurals RiProcedural recognises are declared below, with RiProcFree. */
/* Writes Geometry type ...: an implementation's own primitive. Its per-piece counts are unknown,
   so varying, vertex and facevarying parameters are RIE_CONSISTENCY (error). */
RIBOUT_EXPORT RtVoid RiGeometry(RtToken type, ...);
RIBOUT_EXPORT RtVoid RiGeometryV(RtToken type, RtInt n, RtToken tokens[], RtPointer parms[]);

/* ---- Declarations and errors ---------------------------------------------------------------- */

/* Declares a parameter's type for the rest of the context (Declare "name" "declaration") and
   returns a token for it, valid until the process ends. The declaration is
   "[class] type ['[' n ']']". A bad name is RIE_BADTOKEN, a bad declaration RIE_SYNTAX (errors,
   returning RI_NULL); a RI_NULL declaration declares nothing and returns the name. */
RIBOUT_EXPORT RtToken RiDeclare(RtString name, RtString declaration);
/* Installs the error handler (RiErrorIgnore, RiErrorPrint, RiErrorAbort or the program's own);
   NULL restores the default, RiErrorPrint. Legal at any time. While a context is open, one of the
   three standard handlers is also written (ErrorHandler "ignore", "print" or "abort"). A handler
   must not make Ri calls: such a call is refused with a line on standard error. */
RIBOUT_EXPORT RtVoid RiErrorHandler(RtErrorHandler handler);
/* Stores code in RiLastError and does nothing else. */
RIBOUT_EXPORT RtVoid RiErrorIgnore(RtInt code, RtInt severity, char *message);
/* Stores code in RiLastError, prints one line on standard error; ends the process with a
   non-zero status if severity is RIE_SEVERE. The default handler. */
RIBOUT_EXPORT RtVoid RiErrorPrint(RtInt code, RtInt severity, char *message);
/* Stores code in RiLastError, prints one line on standard error; ends the process with a
   non-zero status if severity is RIE_ERROR or worse. */
RIBOUT_EXPORT RtVoid RiErrorAbort(RtInt code, RtInt severity, char *message);

/*
 * ---- Texture maps (legal anywhere in a context) ----------------------------------------------
 * Each writes its request; the picture and map names must not be null (RIE_MISSINGDATA). The
 * filter is written by name and must be one of the five standard filter functions
 * (RIE_UNIMPLEMENT otherwise); wrap modes are "periodic", "clamp" or "black" (RIE_BADTOKEN).
 */

/* MakeTexture "picture" "texture" "swrap" "twrap" "filter" swidth twidth ... */
RIBOUT_EXPORT RtVoid RiMakeTexture(RtString picturename, RtString texturename, RtToken swrap,
                                   RtToken twrap, RtFilterFunc filterfunc, RtFloat swidth,
                                   RtFloat twidth, ...);
RIBOUT_EXPORT RtVoid RiMakeTextureV(RtString picturename, RtString texturename, RtToken swrap,
                                    RtToken twrap, RtFilterFunc filterfunc, RtFloat swidth,
                                    RtFloat twidth, RtInt n, RtToken tokens[], RtPointer parms[]);
/* MakeLatLongEnvironment "picture" "texture" "filter" swidth twidth ... */
RIBOUT_EXPORT RtVoid RiMakeLatLongEnvironment(RtString picturename, RtString texturename,
                                              RtFilterFunc filterfunc, RtFloat swidth,
                                              RtFloat twidth, ...);
RIBOUT_EXPORT RtVoid RiMakeLatLongEnvironmentV(RtString picturename, RtString texturename,
                                               RtFilterFunc filterfunc, RtFloat swidth,
                                               RtFloat twidth, RtInt n, RtToken tokens[],
                                               RtPointer parms[]);
/* MakeCubeFaceEnvironment "px" "nx" "py" "ny" "pz" "nz" "texture" fov "filter" swidth twidth ... */
RIBOUT_EXPORT RtVoid RiMakeCubeFaceEnvironment(RtString px, RtString nx, RtString py, RtString ny,
                                               RtString pz, RtString nz, RtString texturename,
                                               RtFloat fov, RtFilterFunc filterfunc, RtFloat swidth,
                                               RtFloat twidth, ...);
RIBOUT_EXPORT RtVoid RiMakeCubeFaceEnvironmentV(RtString px, RtString nx, RtString py, RtString ny,
                                                RtString pz, RtString nz, RtString texturename,
                                                RtFloat fov, RtFilterFunc filterfunc,
                                                RtFloat swidth, RtFloat twidth, RtInt n,
                                                RtToken tokens[], RtPointer parms[]);
/* MakeShadow "picture" "texture" ... */
RIBOUT_EXPORT RtVoid RiMakeShadow(RtString picturename, RtString texturename, ...);
RIBOUT_EXPORT RtVoid RiMakeShadowV(RtString picturename, RtString texturename, RtInt n,
                                   RtToken tokens[], RtPointer parms[]);

/* ---- Archives (legal anywhere in a context) ------------------------------------------------- */

/* Writes a user record: RI_COMMENT "#text", RI_STRUCTURE "##text" (each with a newline), or
   RI_VERBATIM the text as it is; text is format expanded as by printf. Another type is
   RIE_BADTOKEN; a line break in a comment or structure record is RIE_RANGE; a null format is
   RIE_MISSINGDATA (errors). */
RIBOUT_EXPORT RtVoid RiArchiveRecord(RtToken type, RtString format, ...);
/* Writes ReadArchive "name" ...: the renderer reads the file in place. The callback is for
   readers of archives and is not called here. A null name is RIE_MISSINGDATA (error). */
RIBOUT_EXPORT RtVoid RiReadArchive(RtToken name, RtArchiveCallback callback, ...);
RIBOUT_EXPORT RtVoid RiReadArchiveV(RtToken name, RtArchiveCallback callback, RtInt n,
                                    RtToken tokens[], RtPointer parms[]);

/*
 * ---- Built-in procedurals --------------------------------------------------------------------
 * Passed to RiProcedural, which writes them by name. Called directly: RiProcDelayedReadArchive
 * writes ReadArchive for its RtString[1] data; a client library cannot run a program or load an
 * object, so the other two are RIE_UNIMPLEMENT (error). RiProcFree frees data with free().
 */
RIBOUT_EXPORT RtVoid RiProcDelayedReadArchive(RtPointer data, RtFloat detail);
RIBOUT_EXPORT RtVoid RiProcRunProgram(RtPointer data, RtFloat detail);
RIBOUT_EXPORT RtVoid RiProcDynamicLoad(RtPointer data, RtFloat detail);
RIBOUT_EXPORT RtVoid RiProcFree(RtPointer data);

#ifdef __cplusplus
}
#endif

#endif /* LIBRIBOUT_INCLUDE_RI_H */
