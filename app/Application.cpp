/*
 * Runs the program from start-up to exit code and passes model names to the main window from two
 * sources, the command line and file-open events. runQuorvane keeps a fixed order: the GL platform
 * variable and the default surface format are set before the application object exists, and the
 * window is handed over only once it is built. An event that comes earlier is answered but loads
 * nothing.
 */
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
    fileOpenName_ = loadFromFileOpenEvent(*static_cast<QFileOpenEvent*>(event), mainWindow_);
    return true;
}

QString loadFromFileOpenEvent(const QFileOpenEvent& event, Quorvane* window)
{
    const QString name = event.file();
    if (!name.isEmpty() && window != nullptr)
        window->loadModelFile(name);
    return name;
}

QString firstModelArgument(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '-')
            return QString::fromLocal8Bit(argv[i]);
    }
    return QString();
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
    const QString model = firstModelArgument(argc, argv);
    if (!model.isEmpty())
        window.loadModelFile(model);
    window.setFocus(Qt::OtherFocusReason);
    scheduleScreenshotIfAsked(window);
    const int code = application.exec();
    // The window is declared after the application and so is destroyed first; clearing the pointer
    // here means a late file-open event finds null.
    application.setMainWindow(nullptr);
    return code;
}
