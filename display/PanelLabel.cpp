// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/PanelLabel.h"

#include <QAccessibleWidget>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

namespace {
// The marquee's six texts and the label's previous text or two.
constexpr std::size_t kFacesKept = 8;

// Named by the text shown, whatever accessibleName holds (see setQuiet).
class AccessiblePanelLabel : public QAccessibleWidget
{
public:
    explicit AccessiblePanelLabel(PanelLabel* label)
        : QAccessibleWidget(label, QAccessible::StaticText)
    {}

    QString text(QAccessible::Text t) const override
    {
        const auto* label = static_cast<const PanelLabel*>(widget());
        if (t == QAccessible::Name)
            return label->text();
        if (t == QAccessible::Description)
            return label->accessibleDescription().isEmpty() ? label->toolTip()
                                                            : label->accessibleDescription();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* panelLabelFactory(const QString& className, QObject* object)
{
    // Null leaves the object to Qt's other factories. The cast below rests on the class name
    // matching.
    if (className == QLatin1String("PanelLabel") && object && object->isWidgetType())
        return new AccessiblePanelLabel(static_cast<PanelLabel*>(object));
    return nullptr;
}

} // namespace

PanelLabel::PanelLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    // A function-local static, so the first label made installs the factory and later ones don't
    // add it again.
    static const bool installed = [] {
        QAccessible::installFactory(panelLabelFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // Qt no longer clears the area before a paint, so both ways through paintEvent must cover the
    // background.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PanelLabel::setQuiet(bool quiet)
{
    m_quiet = quiet;
    // QLabel tells readers of a new text only while the label has no accessible name of its own;
    // the name readers get is still the text shown (AccessiblePanelLabel).
    setAccessibleName(quiet ? QStringLiteral("\u200b") : QString());
}

PanelLabel::~PanelLabel() = default;

// Font, palette, enabled state and size aren't compared, because a change to them empties the list
// in changeEvent or resizeEvent.
bool PanelLabel::fits(const Face& face) const
{
    return face.text == text() && face.alignment == alignment() && face.margin == margin() &&
           face.indent == indent() && face.wordWrap == wordWrap() &&
           face.ratio == devicePixelRatioF();
}

// The first paint of a text records it and returns null, the second draws its picture, later ones
// reuse that. A plain repaint of an unchanged text counts too. The pointer leads into m_faces and
// holds only until the list next changes.
const QPixmap* PanelLabel::face()
{
    auto seen =
        std::find_if(m_faces.begin(), m_faces.end(), [this](const Face& f) { return fits(f); });
    if (seen == m_faces.end()) {
        if (m_faces.size() == kFacesKept)
            m_faces.erase(m_faces.begin());
        m_faces.push_back(
            {text(), alignment(), margin(), indent(), wordWrap(), devicePixelRatioF(), QPixmap()});
        return nullptr;
    }
    // Keeps the least recently shown at the front, where the next one to discard is taken: A B C D
    // with B found becomes A C D B.
    std::rotate(seen, seen + 1, m_faces.end());
    Face& face = m_faces.back();
    if (!face.picture.isNull())
        return &face.picture;
    if (!m_stamp) {
        // Dressed as this label; a change of look (changeEvent, resizeEvent) makes a new one.
        m_stamp = std::make_unique<QLabel>();
        m_stamp->setFixedSize(size());
        m_stamp->setContentsMargins(contentsMargins());
        m_stamp->setFrameStyle(frameStyle());
        m_stamp->setLineWidth(lineWidth());
        m_stamp->setFont(font());
        m_stamp->setPalette(palette());
        m_stamp->setForegroundRole(foregroundRole());
        m_stamp->setLayoutDirection(layoutDirection());
        m_stamp->setEnabled(isEnabled());
    }
    // These settings can change without changeEvent dropping the twin, so they are brought up to
    // date before each new picture.
    if (m_stamp->textFormat() != textFormat())
        m_stamp->setTextFormat(textFormat());
    if (m_stamp->alignment() != alignment())
        m_stamp->setAlignment(alignment());
    if (m_stamp->margin() != margin())
        m_stamp->setMargin(margin());
    if (m_stamp->indent() != indent())
        m_stamp->setIndent(indent());
    if (m_stamp->wordWrap() != wordWrap())
        m_stamp->setWordWrap(wordWrap());
    m_stamp->setText(text());

    const qreal ratio = devicePixelRatioF();
    // Sized in device pixels: a 200 by 20 label at ratio 1.5 gets 300 by 30, drawn back over 200
    // by 20.
    QPixmap picture(size() * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(palette().color(backgroundRole()));
    // Empty flags leave out the window background, so the fill above supplies what lies behind the
    // text.
    m_stamp->render(&picture, QPoint(), QRegion(), QWidget::RenderFlags());
    face.picture = std::move(picture);
    return &face.picture;
}

void PanelLabel::paintEvent(QPaintEvent* event)
{
    if (const QPixmap* picture = face()) {
        QPainter painter(this);
        painter.drawPixmap(0, 0, *picture);
        return;
    }
    {
        // The scope ends this painter before QLabel opens its own on the same widget.
        QPainter painter(this);
        painter.fillRect(event->rect(), palette().brush(backgroundRole()));
    }
    QLabel::paintEvent(event);
}

void PanelLabel::changeEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::EnabledChange:
    case QEvent::StyleChange:
    case QEvent::LayoutDirectionChange:
        // The pictures show the old look and the twin was dressed in it; face() makes both again
        // when needed.
        m_faces.clear();
        m_stamp.reset();
        break;
    default:
        break;
    }
    QLabel::changeEvent(event);
}

void PanelLabel::resizeEvent(QResizeEvent* event)
{
    // Each picture spans the whole label and the twin's size is fixed, so neither suits the new
    // size.
    m_faces.clear();
    m_stamp.reset();
    QLabel::resizeEvent(event);
}
