#pragma once

#include <QObject>
#include <QString>

// Where the program lies, for the QML scenes (context property "AppInfo"):
// the player opens a recording export by itself when it is started from
// inside one. Every property is computed when read; none changes.
class AppInfo : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString appDir READ appDir CONSTANT)
    Q_PROPERTY(QString workingDir READ workingDir CONSTANT)
    Q_PROPERTY(QString parentAppDir READ parentAppDir CONSTANT)
    Q_PROPERTY(QString parentMirevoDir READ parentMirevoDir CONSTANT)

public:
    explicit AppInfo(QObject *parent = nullptr);

    QString appDir() const;
    QString workingDir() const;
    QString parentAppDir() const;
    QString parentMirevoDir() const;

    // The nearest folder at or above `path` whose own name is an export root
    // ("mirevo_" and four groups of four hexadecimal digits, any case), as an
    // absolute path; a null text when there is none. An empty path starts
    // from the executable's folder; a path that is not a folder starts from
    // the folder that contains it.
    static QString findMirevoRootDir(const QString &path);

    // parentAppDir for an application folder: one level up, two when the
    // folder itself is named "bin".
    static QString parentAppDirOf(const QString &appDir);
};
