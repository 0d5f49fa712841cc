/*
 * ri.h: the RenderMan Interface procedural API (the CSG/quadric subset), as written by libribout.
 *
 * Every call is turned into one ASCII RIB request on the stream opened by RiBegin. No call returns
 * a status: problems go to the current error handler (RiErrorHandler) with a code and a severity
 * from the lists below. Unless stated otherwise a rejected call writes nothing.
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

/* ---- Constants ------------------------------------------------------------------------------ */

#define RI_FALSE 0
#define RI_TRUE (!RI_FALSE)
#define RI_INFINITY 1.0e38
#define RI_EPSILON 1.0e-10
#define RI_NULL ((RtToken)0)

/* Basis matrices and their step sizes (not used by any call of this subset). */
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
 * Every call other than RiErrorHandler and RiOption made outside RiBegin/RiEnd is
 * RIE_NOTSTARTED (error) and does nothing.
 */

/* ---- Context and blocks --------------------------------------------------------------------- */

/* Opens the context and writes the RIB header. RI_NULL or "-": standard output; "rgl": starts the
   previewer rgl (searched on PATH, then beside the running program) with a pipe to its standard
   input; any other name: creates that RIB file. Raises RIE_NESTING (error) if a context is open;
   RIE_NOFILE or RIE_SYSTEM (severe) if the destination cannot be opened, after which the context
   exists but discards its output. */
RIBOUT_EXPORT RtVoid RiBegin(RtToken name);
/* Closes the context: closes open blocks (RIE_NESTING, error), writes what is buffered, closes
   the destination and waits for the previewer to end. A previewer that failed or was killed is
   RIE_SYSTEM (warning). Returns in every case. */
RIBOUT_EXPORT RtVoid RiEnd(void);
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

/* A procedural primitive's subdivide and free functions. */
typedef RtVoid (*RtProcSubdivFunc)(RtPointer data, RtFloat detail);
typedef RtVoid (*RtProcFreeFunc)(RtPointer data);
/* Writes Procedural "DelayedReadArchive" [file] [bound], "RunProgram" [program data] [bound] or
   "DynamicLoad" [object parameters] [bound] when subdividefunc is one of the built-ins below
   (data is an RtString array of 1, 2 and 2 strings). Any other function is called at once with
   detail RI_INFINITY, its requests written inside an attribute block. Then freefunc, if any, is
   called with data. A null bound or data is RIE_MISSINGDATA (error). */
RIBOUT_EXPORT RtVoid RiProcedural(RtPointer data, RtBound bound, RtProcSubdivFunc subdividefunc,
                                  RtProcFreeFunc freefunc);
/* The built-in procedurals, recognised by RiProcedural. Called directly, DelayedReadArchive
   writes ReadArchive "file"; the other two cannot run in a RIB client and report RIE_INCAPABLE
   (error). */
RIBOUT_EXPORT RtVoid RiProcDelayedReadArchive(RtPointer data, RtFloat detail);
RIBOUT_EXPORT RtVoid RiProcRunProgram(RtPointer data, RtFloat detail);
RIBOUT_EXPORT RtVoid RiProcDynamicLoad(RtPointer data, RtFloat detail);
/* Frees data allocated with malloc; the free function to pair with the built-ins. */
RIBOUT_EXPORT RtVoid RiProcFree(RtPointer data);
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
   NULL restores the default, RiErrorPrint. Legal at any time. A handler must not make Ri calls:
   such a call is refused with a line on standard error. */
RIBOUT_EXPORT RtVoid RiErrorHandler(RtErrorHandler handler);
/* Stores code in RiLastError and does nothing else. */
RIBOUT_EXPORT RtVoid RiErrorIgnore(RtInt code, RtInt severity, char *message);
/* Stores code in RiLastError, prints one line on standard error; ends the process with a
   non-zero status if severity is RIE_SEVERE. The default handler. */
RIBOUT_EXPORT RtVoid RiErrorPrint(RtInt code, RtInt severity, char *message);
/* Stores code in RiLastError, prints one line on standard error; ends the process with a
   non-zero status if severity is RIE_ERROR or worse. */
RIBOUT_EXPORT RtVoid RiErrorAbort(RtInt code, RtInt severity, char *message);

#ifdef __cplusplus
}
#endif

#endif /* LIBRIBOUT_INCLUDE_RI_H */
