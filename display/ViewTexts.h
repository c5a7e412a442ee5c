#pragma once

#include <QString>

// The texts of the video view that follow fixed rules: the data rate, the
// point size of its status and band texts, the status text itself.
namespace viewtexts {

// "%1 %2" of the rate in bits per second: b under 1024 bits, kb under
// 1048576, Mb above; three significant digits (four between 1000 and 1024,
// so that 1008 b is not shown as 1.01e+03).
QString formatDataRate(double bytesPerSecond);

// The data rate as the time-stamp report gives it: bits per second, divided
// by 1024 from 1024 up to 1048575 bits, truncated.
QString reportedDataRate(const QString &bytesPerSecondText);

// The point size of the band and status texts: the fixed size, or with the
// automatic size the height (the image's, the widget's when the image has
// none) / 20, rounded, limited to 6..18.
int pointSize(bool autoSize, int fixedSize, int imageHeight, int widgetHeight);

// A status made only of letters, digits and "_" is shown with blanks for the
// underscores ("NO_SIGNAL" reads "NO SIGNAL"); others unchanged.
QString statusText(const QString &message);

} // namespace viewtexts
