#pragma once

#include <QObject>
#include <QString>

// The application context: fixed facts of the program and a few shared
// run-time settings. One process-wide object, reached through instance().
class Http_singleton : public QObject
{
    Q_OBJECT
public:
    static Http_singleton *instance();

    QString displayProductName() const;
    QString appFolderName() const;
    QString logFileName() const;
    QString version() const;
    QString devBuildNumber() const;
    bool isDevBuild() const;

signals:
    void motion_draw();

private:
    Http_singleton() = default;
};
