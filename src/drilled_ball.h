// The scene: a ball with three drilled holes, as constructive solid geometry.
#ifndef SRC_DRILLED_BALL_H
#define SRC_DRILLED_BALL_H

// Issues the scene contents into the open world block: the drilled ball.
void drawScene();

// Issues the ball: the sphere minus the union of the three holes.
void drawBall();

// Issues one hole: a closed shaft joined to a closed cone tip.
void drawHole();

// Issues a cylinder of the given radius from zmin to zmax, closed by a disk at each end.
void drawShaft(double radius, double zmin, double zmax);

// Issues a cone of the given height and base radius, closed by its base disk at z = 0.
void drawTip(double height, double radius);

#endif  // SRC_DRILLED_BALL_H
