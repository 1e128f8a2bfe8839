/*
 * Fills itself white and counts suspensions: after two suspends and one resume the count is 1 and
 * updates stay off.
 */
#include "app/GLWidget.h"

#include <QPalette>

GLWidget::GLWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("glWidget"));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    setMinimumSize(64, 64);
}

void GLWidget::suspendPainting()
{
    if (suspended_++ == 0)
        setUpdatesEnabled(false);
}

void GLWidget::resumePainting()
{
    // A resume without a suspend leaves the count at zero.
    if (suspended_ == 0)
        return;
    if (--suspended_ == 0)
        setUpdatesEnabled(true);
}
