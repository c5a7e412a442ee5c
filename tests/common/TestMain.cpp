// GoogleTest entry point with a QApplication, so that tests may use widgets,
// timers, queued signals and QML. Without a display the offscreen platform is
// used.
#include <QApplication>

#include <gtest/gtest.h>

#include <curl/curl.h>

// Sanitizer settings of every test program, also when it is run by hand:
// leaks are reported, except those inside the system libraries that
// tests/lsan.supp names; the first error ends the program.
#define VZ_ASAN_OPTIONS "detect_leaks=1:abort_on_error=1"
#define VZ_LSAN_OPTIONS "suppressions=" VZ_SOURCE_DIR "/tests/lsan.supp:print_suppressions=0"
#define VZ_UBSAN_OPTIONS "print_stacktrace=1:halt_on_error=1"

extern "C" {
const char *__asan_default_options() { return VZ_ASAN_OPTIONS; }
const char *__lsan_default_options() { return VZ_LSAN_OPTIONS; }
const char *__ubsan_default_options() { return VZ_UBSAN_OPTIONS; }
}

int main(int argc, char **argv)
{
    // The programs a test starts (the sample generator, crash victims) are
    // built with the same sanitizers and read the settings from here.
    if (qEnvironmentVariableIsEmpty("ASAN_OPTIONS"))
        qputenv("ASAN_OPTIONS", VZ_ASAN_OPTIONS);
    if (qEnvironmentVariableIsEmpty("LSAN_OPTIONS"))
        qputenv("LSAN_OPTIONS", VZ_LSAN_OPTIONS);
    if (qEnvironmentVariableIsEmpty("UBSAN_OPTIONS"))
        qputenv("UBSAN_OPTIONS", VZ_UBSAN_OPTIONS);
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    curl_global_init(CURL_GLOBAL_DEFAULT);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
