// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// The catalog's code page. Windows maps the bytes CP1254 leaves undefined (0x81, 0x8D,
// 0x8E, 0x8F, 0x90, 0x9D, 0x9E) to the C1 controls of the same number; we do the same so every
// byte of a Windows file decodes and encodes back to itself.
namespace Cp1254 {

QString decode(const QByteArray& bytes);
// Text as Windows' WideCharToMultiByte writes it in the code page (best fit allowed): each 16-bit
// unit as the code page's own character, else its best fit, else '?'. So "Dvořák" is "Dvorák",
// a character beyond 16 bits (an emoji) is "??", and a letter followed by a combining mark is
// the letter and the mark's own best fit, never one composed letter. Every unit gives one byte.
QByteArray encode(const QString& text);
bool canEncode(QChar c);

// The byte Microsoft's best-fit table gives a character the code page lacks (ā → a, ł → l,
// β → ß, a wide space → a blank), or -1.
int bestFit(char16_t unit);

} // namespace Cp1254
