// GoogleTest entry point with a QApplication, so that tests may use widgets,
// timers, queued signals and QML. Without a display the offscreen platform is
// used.
#include <QApplication>

#include <gtest/gtest.h>

#include <curl/curl.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    curl_global_init(CURL_GLOBAL_DEFAULT);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
