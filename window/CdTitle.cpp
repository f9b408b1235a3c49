// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/CdTitle.h"

#include "desktop/InstanceGuard.h"
#include "window/Cd.h"

#include <QCoreApplication>
#include <QWindow>

QString DesktopWindowTitle(const QString& caption, const QString& applicationTitle)
{
    if (applicationTitle.isEmpty())
        return caption;
    // The prefix is for other copies, which ask for the whole application title themselves.
    const QLatin1String prefix(InstanceGuard::TitlePrefix);
    QString title = applicationTitle;
    if (title.startsWith(prefix)) {
        title.remove(0, prefix.size());
        if (title.startsWith(u':'))
            title.remove(0, 1);
    }
    title = title.trimmed();
    // "NN MM.SS" and the name after it, when there is one.
    const qsizetype nameStart = title.indexOf(u' ', title.indexOf(u' ') + 1);
    const QString name = nameStart < 0 ? QString() : title.mid(nameStart + 1);
    if (caption.isEmpty() || caption == name)
        return title;
    return title + QStringLiteral(" \u2014 ") + caption;
}

QString TCDForm::applicationTitle() const
{
    return m_applicationTitle.isEmpty() ? QCoreApplication::applicationName() : m_applicationTitle;
}

// The application title stands beside this window's caption only. Qt would append an
// application display name to every window's title, the dialogs' too, so none is set and the
// desktop gets the two side by side from here.
void TCDForm::showApplicationTitle()
{
    QWindow* window = windowHandle();
    if (!window)
        return;
    const bool discLoaded = !m_model.DiscId.isEmpty();
    window->setTitle(
        DesktopWindowTitle(windowTitle(), discLoaded ? m_applicationTitle : QString()));
}
