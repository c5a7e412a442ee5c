#pragma once

#include <QHash>
#include <QString>
#include <QtGlobal>

// Camera id -> display name. Passed by value (implicitly shared): every
// operation that fills it takes a table and returns it with the new cameras
// added; an id already present keeps its first name.
using CameraNameTable = QHash<qint32, QString>;
