// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/DriveDiscText.h"

#include <cdio/cdio.h>
#include <cdio/cdtext.h>
#include <memory>

namespace {

struct RawDeleter
{
    void operator()(std::uint8_t* data) const { cdio_free(data); }
};
struct TextDeleter
{
    void operator()(cdtext_t* text) const { cdtext_destroy(text); }
};

// libcdio hands CD-Text out as UTF-8, converted from the code page the disc declares, which is
// ISO-8859-1 for every disc this player meets. Turkish discs are mastered with code page 1254
// bytes under that declaration (and some with UTF-8 bytes), so the disc's own bytes are taken
// back and decoded the way cue sheets are.
QString decodeField(const cdtext_t* text, cdtext_field_t field, track_t track)
{
    return decodeCdTextField(cdtext_get_const(text, field, track));
}

} // namespace

QString decodeCdTextField(const char* value)
{
    if (!value)
        return {};
    const QString converted = QString::fromUtf8(value);
    for (const QChar c : converted) {
        if (c.unicode() > 0xFF)
            return converted; // a double-byte block: libcdio's reading is the disc's
    }
    return DiscText::decode(converted.toLatin1());
}

DiscText readDriveDiscText(CdIo_t* cdio, int firstTrack, int trackCount)
{
    DiscText result;
    // Read afresh every time: the text libcdio keeps with the handle outlives a change of disc.
    const std::unique_ptr<std::uint8_t, RawDeleter> raw(cdio ? cdio_get_cdtext_raw(cdio) : nullptr);
    if (!raw)
        return result;
    // The drive's answer: a 2-byte length that counts what follows it, 2 reserved bytes, packs.
    const std::size_t length = std::size_t(raw.get()[0]) << 8 | raw.get()[1];
    if (length <= 2)
        return result;
    const std::unique_ptr<cdtext_t, TextDeleter> owned(cdtext_init());
    if (!owned || cdtext_data_init(owned.get(), raw.get() + 4, length - 2) != 0)
        return result;
    const cdtext_t* text = owned.get();
    result.title = decodeField(text, CDTEXT_FIELD_TITLE, 0);
    result.performer = decodeField(text, CDTEXT_FIELD_PERFORMER, 0);
    for (int i = 0; i < trackCount; ++i)
        result.trackTitles << decodeField(text, CDTEXT_FIELD_TITLE, track_t(firstTrack + i));
    return result;
}
