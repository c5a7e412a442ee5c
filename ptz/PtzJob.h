#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

// Extra HTTP request headers of a PTZ job, as (name, value) pairs in the
// order they are sent.
using PtzHeaders = QList<std::pair<QString, QString>>;

// One HTTP request of a PTZ driver.
struct PtzJob
{
    int type = 0;     // 0 GET, 1 PUT, 2 POST
    QString url;      // complete, query included
    QByteArray data;  // body of PUT and POST
    QString username; // empty: no HTTP authentication
    QString password;
    QString command;     // the driver's command name, handed back with the result
    QString contentType; // may be empty
    PtzHeaders headers;
};

// The outcome of one transfer.
struct PtzJobResult
{
    bool ok = false;
    QString response;   // body of a completed transfer, as UTF-8
    QString error;      // error text of a failed one
    int httpStatus = 0; // status code of a completed transfer (0 when none was read)
};
