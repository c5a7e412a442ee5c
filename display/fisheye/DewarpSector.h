#pragma once

#include <QPoint>

// One computed sector of a fisheye picture: where its first column starts,
// the rim points of its two edges and of its middle, the direction in which
// every column walks from the rim into the picture, and how far each column
// turns, moves along the chord and starts from the rim. Angles are in
// radians unless the name says degrees.
struct DewarpSector
{
    float startAngleDegrees = 0;
    float viewDirection = 0;
    float midAngle = 0;
    float firstEdgeAngle = 0;
    float lastEdgeAngle = 0;
    QPoint firstEdge;
    QPoint mid;
    int midDistance = 0;
    QPoint lastEdge;
    int chordLength = 0;
    float directionCos = 0;
    float directionSin = 0;
    // The per-column values computed with it, so that a sector handed back
    // later unwraps as it was computed, whatever was computed since.
    float degreesPerColumn = 0;
    float chordPerColumn = 0;
    int depth = 0;
    int tiltOffset = 0;

    bool operator==(const DewarpSector &) const = default;
};
