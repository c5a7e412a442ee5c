#pragma once

// The manifest target's invariant on the files an entry names, apart from
// the fuzz driver so that a test can replay an input through it.

#include <QJsonObject>
#include <QString>

namespace fuzz {

// What is wrong with `path`, resolved from a manifest entry of `day`, or an
// empty string when it names nothing or a file inside the day. `what` names
// the entry's field in the message.
QString manifestPathFault(const QString &path, const QString &day, const char *what);

// The first fault of the files the entry's "path" and "absolutepath" resolve
// to through IntegrityCheck, or an empty string.
QString manifestEntryFault(const QJsonObject &entry, const QString &day);

} // namespace fuzz
