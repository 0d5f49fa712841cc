/* A DynamicLoad procedural for the tests: the parameter string is "radius r g b"; Subdivide
   draws a ball of that radius and colour. Its Ri calls are resolved in the program that loads
   it. */
#include <stdio.h>
#include <stdlib.h>

#include "ri.h"

typedef struct {
    float radius;
    RtColor color;
} Ball;

RtPointer ConvertParameters(char *params) {
    Ball *ball = malloc(sizeof *ball);
    if (ball == NULL) return NULL;
    ball->radius = 1;
    ball->color[0] = ball->color[1] = ball->color[2] = 1;
    sscanf(params, "%f %f %f %f", &ball->radius, &ball->color[0], &ball->color[1], &ball->color[2]);
    return ball;
}

RtVoid Subdivide(RtPointer data, RtFloat detail) {
    Ball *ball = data;
    (void)detail;
    RiColor(ball->color);
    RiSphere(ball->radius, -ball->radius, ball->radius, 360, RI_NULL);
}

RtVoid Free(RtPointer data) { free(data); }
