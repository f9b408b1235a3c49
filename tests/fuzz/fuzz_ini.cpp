// Feeds arbitrary bytes to the INI reader and writer and checks what must always hold: a written
// key reads back as written, and a write never loses the text in front of its section.
#include "IniFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    // The last bytes choose the value; the rest is the file.
    const size_t valueSize = size < 16 ? size : 16;
    const QByteArray content(reinterpret_cast<const char*>(data), qsizetype(size - valueSize));
    const QByteArray value(reinterpret_cast<const char*>(data + size - valueSize),
                           qsizetype(valueSize));

    IniFile ini(content);
    for (const char* key : {"CDADI", "SANATCI", "Track1", "Track10"})
        (void)ini.readString("0405", key);

    IniFile expected;
    expected.writeString("0405", "Track1", value);
    const QByteArray want = expected.readString("0405", "Track1");

    const bool hadSection = ini.content().contains("0405");
    ini.writeStrings("0405", {{"CDADI", value}, {"Track1", value}});
    if (ini.readString("0405", "Track1") != want || ini.readString("0405", "cdadi") != want)
        std::abort();
    if (!hadSection && !ini.content().startsWith(content))
        std::abort();
    return 0;
}
