// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>
#include <QPixmap>
#include <QString>
#include <memory>
#include <vector>

// A text label of the dark display panels. It looks exactly like a QLabel, but keeps a picture
// of each of its last few texts that comes back: the marquee steps through six texts five times
// a second, and each step then copies a picture instead of laying out and drawing the text
// again. A text seen once (the clock's) is drawn as a QLabel draws it. The label paints its
// whole face itself (background included), so nothing under it is painted first.
//
// Screen readers read a panel label as the text it shows, with its description (the hint) told
// apart. A label that changes every second or faster (a time, the clock, the marquee) can be
// made quiet: readers still read its text when they ask, but are not told of each change.
class PanelLabel : public QLabel
{
    Q_OBJECT
public:
    explicit PanelLabel(const QString& text, QWidget* parent = nullptr);
    ~PanelLabel() override;

    void setQuiet(bool quiet);
    bool isQuiet() const { return m_quiet; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Face
    {
        QString text;
        Qt::Alignment alignment;
        int margin;
        int indent;
        bool wordWrap;
        qreal ratio;
        QPixmap picture;
    };
    // The picture of the current text, when the text has been shown before; null otherwise.
    const QPixmap* face();
    bool fits(const Face& face) const;

    std::vector<Face> m_faces; // the most recently shown last; no picture yet when shown once
    // A hidden twin that draws the faces: a label may not paint itself from its own paint event.
    std::unique_ptr<QLabel> m_stamp;
    bool m_quiet = false;
};
