#include "app/Application.h"

#include <QFileOpenEvent>
#include <QSurfaceFormat>

#include "app/MainWindow.h"
#include "app/Screenshot.h"
#include "resources/Resources.h"

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::event(QEvent* event)
{
    if (event->type() != QEvent::FileOpen)
        return QApplication::event(event);
    fileOpenName_ = static_cast<QFileOpenEvent*>(event)->file();
    if (!fileOpenName_.isEmpty() && mainWindow_ != nullptr)
        mainWindow_->loadModelFile(fileOpenName_);
    return true;
}

int runQuorvane(int argc, char** argv)
{
    registerResources();
    // GLEW loads its entry points in a GLX context but not under EGL.
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "xcb_glx");
    // Qt's default format (a compatibility context on Mesa) with a depth
    // buffer, before the application object exists.
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setDepthBufferSize(24);
    QSurfaceFormat::setDefaultFormat(format);

    Application application(argc, argv);
    Quorvane window;
    application.setMainWindow(&window);
    window.show();
    QObject::connect(&application, &QGuiApplication::lastWindowClosed, &application, &QCoreApplication::quit);
    // The first argument that does not begin with '-' names a model; the
    // others are never interpreted.
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '-') {
            window.loadModelFile(QString::fromLocal8Bit(argv[i]));
            break;
        }
    }
    window.setFocus(Qt::OtherFocusReason);
    scheduleScreenshotIfAsked(window);
    const int code = application.exec();
    application.setMainWindow(nullptr);
    return code;
}
