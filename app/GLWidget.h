// Stand-in for the 3D view at the centre of the main window until the GL
// widget of viewer/ joins the build: a plain widget that paints the view's
// background and has the view's painting switch, so the commands and their
// painting guards work the same with both. The viewer replaces this file
// with its own GLWidget.
#pragma once

#include <QWidget>

class GLWidget : public QWidget {
    Q_OBJECT

public:
    explicit GLWidget(QWidget* parent);

    // A nesting count: the first suspension turns the widget's updates off,
    // the last resumption turns them on again (and repaints).
    void suspendPainting();
    void resumePainting();
    int suspendCount() const { return suspended_; }

signals:
    // Emitted by the real view; declared here so the window's connections
    // are the same.
    void slowRendering(float seconds);
    void showOptions(int page);

private:
    int suspended_ = 0;
};
