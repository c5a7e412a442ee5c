#pragma once

#include <QStringList>

// Registers the fonts compiled into the resources (DejaVu Sans, Ubuntu,
// Public Sans) with Qt's font database, so that style sheets and scenes
// naming them get them and not a fallback. Needs the application object;
// returns the families registered.
QStringList registerResourceFonts();
