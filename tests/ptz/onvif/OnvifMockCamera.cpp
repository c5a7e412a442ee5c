/*
 * Runs the mock camera script as a child process and turns the JSON lines it prints into
 * SoapRequest records. The constructor writes the configuration to a temporary file and keeps the
 * port the script reports; a port of 0 means it is not running. Each query first drains the
 * process output into one growing history, so earlier requests stay visible.
 */
#include "OnvifMockCamera.h"

#include "OnvifTestData.h"
#include "tests/common/TestSupport.h"

#include <QFile>
#include <QJsonDocument>

namespace onviftest {

OnvifMockCamera::OnvifMockCamera(QJsonObject config)
{
    if (!config.contains(QLatin1String("replies_dir")))
        config.insert(QStringLiteral("replies_dir"), QStringLiteral(VZ_ONVIF_TESTDATA "/replies"));
    if (!config.contains(QLatin1String("user")))
        config.insert(QStringLiteral("user"), QStringLiteral("operator"));
    if (!config.contains(QLatin1String("password")))
        config.insert(QStringLiteral("password"), QStringLiteral("s3cret&<pass>"));
    const QString path = m_dir.filePath(QStringLiteral("camera.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(config).toJson()) < 0)
        return;
    // Closing flushes the buffered text, which the script must find complete when it opens the
    // file.
    file.close();
    m_port = testsupport::startPythonServer(m_process, script(QStringLiteral("mock_onvif_camera.py")),
                                            {QStringLiteral("--config"), path});
}

OnvifMockCamera::~OnvifMockCamera()
{
    m_process.kill();
    // Wait for the end here, before the members go and the temporary directory is removed.
    m_process.waitForFinished();
}

void OnvifMockCamera::readLines()
{
    // A half-received line stays in the process buffer until a later call.
    while (m_process.canReadLine()) {
        const QJsonObject line = QJsonDocument::fromJson(m_process.readLine()).object();
        m_requests.append({line.value(QLatin1String("op")).toString(), line.value(QLatin1String("path")).toString(),
                           line.value(QLatin1String("auth")).toString(),
                           line.value(QLatin1String("content_type")).toString(),
                           line.value(QLatin1String("body")).toString()});
    }
}

QList<SoapRequest> OnvifMockCamera::requests()
{
    readLines();
    return m_requests;
}

QStringList OnvifMockCamera::ops()
{
    QStringList out;
    for (const SoapRequest &request : requests())
        out.append(request.op);
    return out;
}

SoapRequest OnvifMockCamera::waitFor(const QString &op, int count)
{
    SoapRequest found;
    testsupport::waitUntil([&] {
        // Counted anew on each poll because the whole history is scanned again; requests from
        // before the call count too.
        int seen = 0;
        for (const SoapRequest &request : requests()) {
            if (request.op == op && ++seen == count) {
                found = request;
                return true;
            }
        }
        return false;
    });
    return found;
}

} // namespace onviftest
