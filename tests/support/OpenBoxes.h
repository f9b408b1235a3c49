#pragma once

#include <QApplication>
#include <QList>
#include <QMessageBox>

// The message boxes showing now, for tests of the error box.
inline QList<QMessageBox*> openBoxes()
{
    QList<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            boxes << box;
    return boxes;
}
