#pragma once

#include <QByteArray>
#include <QString>

// Values supplied with a deployment (service hosts, product token, shared
// secret, metadata keys, ...). They are never compiled in: they are read at
// run time from an INI file, looked up in this order:
//   1. "deployment.ini" next to the executable,
//   2. "deployment.ini" in the per-user folder (~/.VEDavaza).
// A missing file or key gives an empty value.
class DeploymentSettings
{
public:
    // Text value of "group/key"; empty when absent.
    static QString value(const QString &key);
    // Raw bytes of a value written as hexadecimal text; empty when absent or
    // not valid hexadecimal.
    static QByteArray hexValue(const QString &key);

    // The file in use (empty when none was found).
    static QString path();

    // Tests point the lookup at their own file (empty: back to the normal
    // lookup). Takes effect at once.
    static void setPathOverride(const QString &path);
};
