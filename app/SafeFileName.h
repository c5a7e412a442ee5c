#pragma once

#include <QString>

// Cleaning of a name the user (or a time stamp) proposes for a file the
// program writes: the name may not leave the folder it is written into nor
// hold characters that file systems refuse.
//
// Every "\", "/", ":", "*", "?", '"', "<", ">" and "|" becomes "_", then
// trailing blanks and dots are removed one at a time. The result may be
// empty (a name of dots and blanks only); each caller decides what an empty
// name means for it.
QString cleanFileName(const QString &name);
