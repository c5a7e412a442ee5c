/*
 * Makes short-lived TLS files by running openssl steps in order and stopping at the first that
 * fails. makeTestCertificates creates the self-signed CA and then calls makeSignedCertificate for
 * the server; the latter reads ca.pem and ca.key from the same folder, so the CA has to exist
 * first.
 */
#include "tests/common/TestCertificates.h"

#include "tests/common/TestSupport.h"

#include <QFile>
#include <QStringList>

namespace testsupport {

namespace {

bool runOpenssl(const QList<QStringList> &steps)
{
    for (const QStringList &args : steps) {
        if (runProgram("openssl", args) != 0)
            return false;
    }
    return true;
}

} // namespace

bool makeTestCertificates(const QString &dir)
{
    const QString ca = dir + "/ca.pem", caKey = dir + "/ca.key";
    return runOpenssl({{"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", caKey, "-out", ca, "-days", "2",
                        "-subj", "/CN=Test CA"}}) &&
           makeSignedCertificate(dir, "server", "127.0.0.1", "IP:127.0.0.1,DNS:localhost");
}

bool makeSignedCertificate(const QString &dir, const QString &name, const QString &commonName, const QString &altNames)
{
    const QString base = dir + "/" + name;
    QFile ext(base + ".ext");
    if (!ext.open(QIODevice::WriteOnly))
        return false;
    // The request carries only the common name; the alternative names enter at the signing step
    // through this file. CA:FALSE marks the result as unable to issue certificates.
    ext.write(("subjectAltName=" + altNames + "\nbasicConstraints=CA:FALSE\n").toUtf8());
    ext.close();
    return runOpenssl({
        {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", base + ".key", "-out", base + ".csr", "-subj",
         "/CN=" + commonName},
        {"x509", "-req", "-in", base + ".csr", "-CA", dir + "/ca.pem", "-CAkey", dir + "/ca.key", "-CAcreateserial",
         "-out", base + ".pem", "-days", "2", "-extfile", base + ".ext"},
    });
}

} // namespace testsupport
