#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

// Outcome of one run of SnapshotAsyncCancelable.
struct SnapshotResult
{
    QString path;
    QString hash; // 64 lower-case hex characters; empty when missing or cancelled
    QStringList changedDirs;
    qint64 elapsedMs = 0;
    bool ok = false;
    bool cancelled = false;
    QString error;
};
Q_DECLARE_METATYPE(SnapshotResult)

// The two-phase directory snapshot on Qt's global thread pool, with progress
// and cancellation; progress and finished arrive on this object's thread.
//
// The cancel flag and the link back to this object live in a state shared
// with every running computation, so the object may be destroyed while one
// runs: the destructor raises the flag and cuts the link, the computation
// stops at its next check, and nothing is delivered any more.
class SnapshotAsyncCancelable : public QObject
{
    Q_OBJECT

public:
    explicit SnapshotAsyncCancelable(QObject *parent = nullptr);
    ~SnapshotAsyncCancelable() override;

    void start(const QString &path);
    void cancel();

signals:
    void progress(QString path, int done, int total);
    void finished(SnapshotResult r);

public:
    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};
