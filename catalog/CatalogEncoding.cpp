// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalog/CatalogEncoding.h"

#include "catalog/IniFile.h"
#include "record/Cp1254.h"

#include <QString>

namespace {

const QByteArray kLittleEndianMark("\xFF\xFE", 2);
const QByteArray kBigEndianMark("\xFE\xFF", 2);

// One 16-bit unit in the INI reader's form: the shape of UTF-8, applied to each unit on its own
// so that no unit, not even half of a surrogate pair, is lost. Hand-written because no codec
// keeps unpaired surrogates.
void appendUnit(QByteArray& out, char16_t unit)
{
    if (unit < 0x80) {
        out.append(char(unit));
    } else if (unit < 0x800) {
        out.append(char(0xC0 | (unit >> 6)));
        out.append(char(0x80 | (unit & 0x3F)));
    } else {
        out.append(char(0xE0 | (unit >> 12)));
        out.append(char(0x80 | ((unit >> 6) & 0x3F)));
        out.append(char(0x80 | (unit & 0x3F)));
    }
}

bool isContinuation(const QByteArray& text, qsizetype at)
{
    return at < text.size() && (uchar(text[at]) & 0xC0) == 0x80;
}

// The units of text in the INI reader's form. A sequence cut short (the reader cuts long values)
// gives its bytes as units of their own.
QString unitsOf(const QByteArray& text)
{
    QString units;
    units.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const uchar lead = uchar(text[i]);
        if ((lead & 0xE0) == 0xC0 && isContinuation(text, i + 1)) {
            units.append(QChar(char16_t(((lead & 0x1F) << 6) | (uchar(text[i + 1]) & 0x3F))));
            i += 2;
        } else if ((lead & 0xF0) == 0xE0 && isContinuation(text, i + 1) &&
                   isContinuation(text, i + 2)) {
            units.append(QChar(char16_t(((lead & 0x0F) << 12) | ((uchar(text[i + 1]) & 0x3F) << 6) |
                                        (uchar(text[i + 2]) & 0x3F))));
            i += 3;
        } else {
            units.append(QChar(char16_t(lead)));
            ++i;
        }
    }
    return units;
}

QByteArray iniFormOf(const QString& units)
{
    QByteArray out;
    out.reserve(units.size());
    for (QChar unit : units)
        appendUnit(out, unit.unicode());
    return out;
}

} // namespace

CatalogEncoding::CatalogEncoding(const QByteArray& file)
{
    if (file.startsWith(kLittleEndianMark))
        m_kind = Kind::Utf16LittleEndian;
    else if (file.startsWith(kBigEndianMark))
        m_kind = Kind::Utf16BigEndian;
    if (isUtf16() && file.size() % 2 != 0)
        m_oddByte = file.right(1);
}

QByteArray CatalogEncoding::toIni(QByteArray file) const
{
    if (!isUtf16())
        return file;
    const bool little = m_kind == Kind::Utf16LittleEndian;
    QByteArray out;
    out.reserve(file.size() / 2);
    for (qsizetype i = 2; i + 1 < file.size(); i += 2) {
        const uchar first = uchar(file[i]);
        const uchar second = uchar(file[i + 1]);
        appendUnit(out, little ? char16_t(first | (second << 8)) : char16_t((first << 8) | second));
    }
    return out;
}

QByteArray CatalogEncoding::fromIni(const QByteArray& ini) const
{
    if (!isUtf16())
        return ini;
    const bool little = m_kind == Kind::Utf16LittleEndian;
    const QString units = unitsOf(ini);
    QByteArray out = little ? kLittleEndianMark : kBigEndianMark;
    out.reserve(2 + units.size() * 2 + m_oddByte.size());
    for (QChar unit : units) {
        const char low = char(unit.unicode() & 0xFF);
        const char high = char(unit.unicode() >> 8);
        out.append(little ? low : high);
        out.append(little ? high : low);
    }
    return out + m_oddByte;
}

qsizetype CatalogEncoding::iniValueLimit() const
{
    return isUtf16() ? 3 * qsizetype(IniFile::MaxValueLength) : IniFile::MaxValueLength;
}

QByteArray CatalogEncoding::toCodePage(const QByteArray& iniValue) const
{
    if (!isUtf16())
        return iniValue;
    // The ANSI reader reads the UTF-16 value and converts what fits into its buffer: whole
    // units, never part of one. A value cut at iniValueLimit() still holds that many units whole.
    return Cp1254::encode(unitsOf(iniValue).left(IniFile::MaxValueLength));
}

QByteArray CatalogEncoding::fromCodePage(const QByteArray& value) const
{
    return isUtf16() ? iniFormOf(Cp1254::decode(value)) : value;
}
