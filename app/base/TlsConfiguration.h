#pragma once

#include <QSslConfiguration>

// TLS settings for the program's HTTPS requests made with Qt's network
// module: the system's trusted authorities plus, when the deployment setting
// "tls/ca_file" names a PEM bundle, the authorities in it. Certificate and
// host-name verification stay as Qt does them by default (on).
QSslConfiguration tlsClientConfiguration();
