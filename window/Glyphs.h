// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QImage>
#include <QRect>
#include <QSize>

class QPainter;

// The pictures of the speed buttons, drawn pixel by pixel so they stay crisp at their small size.
enum class Glyph
{
    Play,
    Pause,
    Stop,
    Previous,
    Rewind,
    Forward,
    Next,
    Eject,
    TrackElapsed,
    TrackRemaining,
    DiscElapsed,
    DiscRemaining,
    TrackOnce,
    TrackRepeat,
    CDOnce,
    CDRepeat,
    Catalog,
    Volume,
    Power,
};

enum class GlyphStyle
{
    Normal,
    DisabledLight,  // the white copy under a disabled picture
    DisabledShadow, // the grey picture of a disabled button
};

// 16 x 12 for the small buttons, 20 x 20 for the flat ones.
QSize GlyphSize(Glyph glyph);
void DrawGlyph(QPainter& painter, Glyph glyph, const QRect& box, GlyphStyle style);
// A compact disc, for the window and the desktop: the window's icon, and at build time the
// desktop's icons (tools/make-icons.cpp).
QIcon WindowIcon();
QImage WindowIconImage(int size);
