/*
 * Runs one Python script as two servers, plain and TLS, around a shared temporary folder for
 * certificates and logs. Call ok() before url(), which dereferences the server pointers unchecked.
 */
#pragma once

#include "tests/common/LocalHttpServer.h"
#include "tests/common/PythonServer.h"
#include "tests/common/TestSupport.h"

#include <QTemporaryDir>

#include <memory>

namespace exporttest {

// The download test server (download_server.py) over HTTP and over HTTPS
// with a test CA made at test time; the deployment settings name that CA.
struct DownloadServers
{
    DownloadServers()
    {
        // On failure both pointers stay null, which ok() turns into false.
        if (!testsupport::makeTestCertificates(dir.path()))
            return;
        const QString script = QString(VZ_SOURCE_DIR) + "/tests/export/download_server.py";
        http = std::make_unique<testsupport::PythonServer>(script, QStringList{"--log", dir.filePath("http.log")});
        https = std::make_unique<testsupport::PythonServer>(
            script, QStringList{"--log", dir.filePath("https.log"), "--cert", dir.filePath("server.pem"), "--key",
                                dir.filePath("server.key")});
    }
    bool ok() const { return http && https && http->port() != 0 && https->port() != 0; }
    void trustTestCa() const
    {
        testsupport::writeDeploymentSettings(dir.path(), {{"tls/ca_file", dir.filePath("ca.pem")}});
    }
    QString url(const QString &path, bool tls = false) const
    {
        return QString("%1://127.0.0.1:%2%3")
            .arg(tls ? "https" : "http")
            .arg(tls ? https->port() : http->port())
            .arg(path);
    }

    // Declared first so it is destroyed last: the server objects go before the folder with their
    // logs and keys.
    QTemporaryDir dir;
    std::unique_ptr<testsupport::PythonServer> http;
    std::unique_ptr<testsupport::PythonServer> https;
};

} // namespace exporttest
