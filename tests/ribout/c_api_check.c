/* Proves the interface is C: built as C99, makes Ri calls into a file, checks the text. */
#include <ri.h>
#include <stdio.h>
#include <string.h>

int ribCApiCheck(char *path, char *failure, size_t failureSize);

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

int ribCApiCheck(char *path, char *failure, size_t failureSize) {
    /* Every standard type, so that a wrong or missing typedef fails to compile. */
    RtBoolean yes = RI_TRUE;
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
    RtLightHandle light;
    RtObjectHandle object = NULL;
    RtContextHandle context = NULL;
    RtToken tokens[1];
    RtPointer values[1];
    char text[2048];
    size_t length;
    FILE *file;

    if (RiBezierBasis[0][0] != -1 || RiPowerBasis[3][3] != 1 || RiBSplineBasis[3][1] <= 0.6f ||
        RiCatmullRomBasis[3][1] != 1 || RiHermiteBasis[0][0] != 2 || RI_INFINITY < 1e37 ||
        RI_EPSILON > 1e-9 || frame != 3 || RI_CATMULLROMSTEP != 1 || RI_HERMITESTEP != 2 ||
        RI_POWERSTEP != 4 || RI_BSPLINESTEP != 1 || !yes || RIE_SEVERE != 3 || RIE_BADSOLID != 30 ||
        vector[2] != 1 || normal[1] != 1 || hpoint[3] != 1 || pointer == NULL || object != NULL ||
        context != NULL || filter(0, 0, 2, 2) != 1) {
        snprintf(failure, failureSize, "a constant or type has the wrong value");
        return 0;
    }
    RiErrorHandler(handler);
    RiLastError = RIE_NOERROR;

    RiBegin(path);
    RiFormat(320, 240, 1);
    RiProjection(projection, RI_FOV, &fov, RI_NULL);
    light = RiLightSource(RI_DISTANTLIGHT, RI_INTENSITY, &intensity, RI_NULL);
    RiTranslate(0, 0, 5);
    RiWorldBegin();
    RiIlluminate(light, RI_FALSE);
    tokens[0] = RI_TEXTURENAME;
    values[0] = &texture;
    RiSurfaceV(RI_PAINTEDPLASTIC, 1, tokens, values);
    RiColor(color);
    RiSolidBegin(RI_DIFFERENCE);
    RiSolidBegin(RI_PRIMITIVE);
    RiSphere(1, -1, 1, 360, RI_NULL);
    RiSolidEnd();
    RiSolidBegin(RI_PRIMITIVE);
    RiCylinder(0.25f, -2, 2, 360, RI_NULL);
    RiDisk(2, 0.25f, 360, RI_NULL);
    RiDisk(-2, 0.25f, -360, RI_NULL);
    RiSolidEnd();
    RiSolidEnd();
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
    length = fread(text, 1, sizeof text - 1, file);
    fclose(file);
    text[length] = '\0';
    if (strcmp(text, kExpected) != 0) {
        snprintf(failure, failureSize, "unexpected stream:\n%s", text);
        return 0;
    }
    return 1;
}
