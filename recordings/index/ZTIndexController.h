#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

// Runs the day index generation for a recording root (every day folder in
// it) or for one day folder: one worker thread and one ZTIndexManager per
// day, all at once, with one allFinished when every one has ended. A second
// run while one is active is refused.
//
// Lives on the GUI thread; every field is touched only there (the managers'
// notifications arrive queued).
class ZTIndexController : public QObject
{
    Q_OBJECT

public:
    explicit ZTIndexController(QObject *parent);
    ~ZTIndexController() override;

    void background_generation(const QString &path);
    // Why a run on path would be refused now, in French ("" when it would
    // start): one already running, or a missing path.
    QString refusalReason(const QString &path) const;

public slots:
    void onManagerFinished();

signals:
    void allFinished();
    void errorOccurred(QString message);

private:
    qint32 m_expected_count = 0;
    qint32 m_finished_count = 0;
    bool m_running = false;
    QList<QPointer<QThread>> m_threads;
};
