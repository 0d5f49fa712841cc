/*
 * Builds a ball with three drilled holes as a RenderMan solid: a difference whose first operand is
 * a sphere of radius 0.3 and whose second is a nested union of three holes. Each hole is a union
 * of a capped cylinder shaft and a capped cone tip, placed by the rotations issued before it.
 */
#include "drilled_ball.h"

#include <ri.h>

static RtColor ballColor = {0.2f, 0.5f, 0.9f};
static RtColor holeColor = {1.0f, 1.0f, 0.9f};

void drawScene() { drawBall(); }

void drawBall() {
    RiSolidBegin(RI_DIFFERENCE);

    RiAttributeBegin();
    RiSolidBegin(RI_PRIMITIVE);
    RiColor(ballColor);
    RiSphere(0.3f, -0.3f, 0.3f, 360.0f, RI_NULL);
    RiSolidEnd();
    RiAttributeEnd();

    RiSolidBegin(RI_UNION);
    RiColor(holeColor);
    RiRotate(170.0f, 1.0f, 0.0f, 0.0f);
    drawHole();
    RiSolidBegin(RI_UNION);
    RiRotate(30.0f, -1.0f, 1.0f, 0.0f);
    drawHole();
    RiRotate(30.0f, 1.0f, 0.0f, 0.0f);
    drawHole();
    RiSolidEnd();
    RiSolidEnd();

    RiSolidEnd();
}

void drawHole() {
    RiSolidBegin(RI_UNION);
    drawShaft(0.03, -0.3, -0.15);
    // Puts the cone's base at z = -0.315; with height 0.075 it spans -0.315 to -0.24, which
    // overlaps the shaft's -0.3 to -0.15, so the union is one piece.
    RiTranslate(0.0f, 0.0f, -0.315f);
    drawTip(0.075, 0.045);
    RiSolidEnd();
}

void drawShaft(double radius, double zmin, double zmax) {
    RiSolidBegin(RI_PRIMITIVE);
    RiCylinder(static_cast<RtFloat>(radius), static_cast<RtFloat>(zmin), static_cast<RtFloat>(zmax),
               360.0f, RI_NULL);
    RiDisk(static_cast<RtFloat>(zmax), static_cast<RtFloat>(radius), 360.0f, RI_NULL);
    RiDisk(static_cast<RtFloat>(zmin), static_cast<RtFloat>(radius), 360.0f, RI_NULL);
    RiSolidEnd();
}

void drawTip(double height, double radius) {
    RiSolidBegin(RI_PRIMITIVE);
    RiCone(static_cast<RtFloat>(height), static_cast<RtFloat>(radius), 360.0f, RI_NULL);
    RiDisk(0.0f, static_cast<RtFloat>(radius), 360.0f, RI_NULL);
    RiSolidEnd();
}
