#pragma once

#include <QString>

namespace testsupport {

// Test TLS material made by openssl in dir: "ca.pem" and "ca.key" (the test
// CA), and "server.pem" / "server.key" for 127.0.0.1 and localhost, signed
// by it. Returns false when openssl failed.
bool makeTestCertificates(const QString &dir);

// A further certificate of the test CA in dir (made by makeTestCertificates):
// "<name>.pem" and "<name>.key" for the common name and the subject
// alternative names given ("DNS:elsewhere.test", "IP:127.0.0.1,DNS:localhost").
bool makeSignedCertificate(const QString &dir, const QString &name, const QString &commonName, const QString &altNames);

} // namespace testsupport
