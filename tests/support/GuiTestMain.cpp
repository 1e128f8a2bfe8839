// Entry point of the test programs that need a QApplication (widgets, the
// OpenGL view). tools/test.sh runs them under Xvfb.
//
// Listing the tests (--gtest_list_tests, which CTest asks for before it runs
// any test) makes no QApplication: it needs no display, so a filtered run on
// a machine without one (ctest -R Name) still finds every program's tests.
//
// Each run keeps the program's settings in a folder of its own, so parallel
// test programs never share (or touch the user's) settings store, and gets the
// same GL set-up as the program: GLX (GLEW cannot load entry points under
// EGL) and Qt's default surface format with a 24-bit depth buffer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSurfaceFormat>
#include <QTemporaryDir>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

    QTemporaryDir configDir;
    if (!configDir.isValid())
        return 2;
    qputenv("XDG_CONFIG_HOME", configDir.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "xcb_glx");
    if (qEnvironmentVariableIsEmpty("QUORVANE_NO_UPDATE_CHECK"))
        qputenv("QUORVANE_NO_UPDATE_CHECK", "1");

    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setDepthBufferSize(24);
    QSurfaceFormat::setDefaultFormat(format);

    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
