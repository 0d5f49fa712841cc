/* A cube as one PointsPolygons mesh, with a colour per face, then a holed square as
   PointsGeneralPolygons and a GeneralPolygon. Usage: mesh FILE.rib */
#include <ri.h>

int main(int argc, char *argv[]) {
    RtInt nvertices[6] = {4, 4, 4, 4, 4, 4};
    /* Each group of four indexes one face. The corner index has its x in bit 0, its y in bit 1 and
       its z in bit 2; for example, 3 is (1, 1, -1). */
    RtInt vertices[24] = {0, 1, 3, 2, 4, 6, 7, 5, 0, 4, 5, 1, 2, 3, 7, 6, 0, 2, 6, 4, 1, 5, 7, 3};
    RtPoint corners[8] = {{-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, -1},
                          {-1, -1, 1},  {1, -1, 1},  {-1, 1, 1},  {1, 1, 1}};
    /* Declared uniform, so there is one colour per face: six colours for six polygons. */
    RtColor faces[6] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}};
    /* One polygon with two loops of four vertices. The outer square is 0 to 3, and the inner
       square 4 to 7 runs the other way round and is the hole. */
    RtInt nloops[1] = {2};
    RtInt loopVertices[2] = {4, 4};
    RtInt loopIndices[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    RtPoint frame[8] = {{-2, -2, 0}, {2, -2, 0}, {2, 2, 0}, {-2, 2, 0},
                        {-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}};
    /* A GeneralPolygon with a single loop of three vertices, a plain triangle. */
    RtInt triangle[1] = {3};
    RtPoint tri[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    RtFloat fov = 40;

    RiBegin(argc > 1 ? argv[1] : RI_NULL);
    RiFormat(160, 120, 1);
    /* The field of view is passed by address, as a one-float parameter value. */
    RiProjection(RI_PERSPECTIVE, RI_FOV, &fov, RI_NULL);
    RiTranslate(0, 0, 8);
    RiWorldBegin();
    RiLightSource(RI_DISTANTLIGHT, RI_NULL);
    RiAttributeBegin();
    RiRotate(30, 1, 1, 0);
    RiPointsPolygons(6, nvertices, vertices, RI_P, (RtPointer)corners, "uniform color Cs",
                     (RtPointer)faces, RI_NULL);
    RiAttributeEnd();
    RiTranslate(0, 0, 3);
    RiPointsGeneralPolygons(1, nloops, loopVertices, loopIndices, RI_P, (RtPointer)frame, RI_NULL);
    RiGeneralPolygon(1, triangle, RI_P, (RtPointer)tri, RI_NULL);
    RiWorldEnd();
    RiEnd();
    return RiLastError == RIE_NOERROR ? 0 : 1;
}
