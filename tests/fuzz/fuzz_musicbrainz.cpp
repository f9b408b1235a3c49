// Feeds arbitrary bytes to the reader of MusicBrainz answers and checks what must always hold:
// names come back only for a medium with exactly the disc's number of tracks.
#include "MusicBrainzAnswer.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const QByteArray answer(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const int tracks : {1, 3, 99, 500}) {
        for (const QString& discId : {QString(), QStringLiteral("@DISCID@")}) {
            const auto names = parseMusicBrainzAnswer(answer, discId, tracks);
            if (names && names->trackTitles.size() != tracks)
                std::abort();
        }
    }
    return 0;
}
