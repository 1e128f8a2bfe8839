/*
 * Turns an icon size step into a pixel edge based on the widget style and applies it to the
 * toolbar only when the step changes.
 */
#include "document/MainWindowUi.h"

#include <QSize>
#include <QStyle>
#include <QToolBar>
#include <QWidget>

int scaledIconSize(const QWidget* widget, int iconSize)
{
    const int metric = widget->style()->pixelMetric(QStyle::PM_ButtonIconSize);
    // Multiplying before halving keeps the half step: a metric of 16 gives 16, 24 and 32 for steps
    // 0, 1 and 2.
    return metric * (int(qint8(iconSize)) + 2) / 2;
}

void MainWindowUi::setIconSize(int value)
{
    if (qint8(value) == iconSize)
        return;
    iconSize = qint8(value);
    const int edge = scaledIconSize(toolBar, iconSize);
    toolBar->setIconSize(QSize(edge, edge));
    toolBar->update();
}
