// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

// A notice for screen readers alone, never drawn: each announce() shows it to them as a
// desktop notification with the text as its name, which Orca speaks wherever the focus is.
// Qt 6.4 has no announcement event (QAccessibleAnnouncementEvent came with 6.8), and the name
// changes it sends carry the object rather than its new name, which Orca cannot speak.
class ScreenReaderNotice : public QWidget
{
    Q_OBJECT
public:
    explicit ScreenReaderNotice(QWidget* parent);

    void announce(const QString& text);
    QString text() const { return m_text; }

private:
    QString m_text;
};
