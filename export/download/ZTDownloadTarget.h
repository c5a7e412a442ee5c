#pragma once

#include <QFile>
#include <QString>

// What a download worker needs of the row that owns it: the local path of
// the item being downloaded and the row's output file, which the worker
// opens, writes, reads back and removes on its own thread while it runs. The
// row keeps the path unchanged and leaves the file alone until the worker has
// ended.
class ZTDownloadTarget
{
public:
    virtual ~ZTDownloadTarget() = default;
    virtual QString fileName() const = 0;
    virtual QFile &outputFile() = 0;
};
