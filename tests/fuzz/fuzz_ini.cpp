// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the catalog's reader and writer and checks what must always hold: a
// file comes back byte for byte when nothing is changed (UTF-16 files included), a written key
// reads back as written, and a write never loses the text in front of its section.
#include "catalog/CatalogEncoding.h"
#include "catalog/IniFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    // The last bytes choose the value; the rest is the file.
    const size_t valueSize = size < 16 ? size : 16;
    const QByteArray file(reinterpret_cast<const char*>(data), qsizetype(size - valueSize));
    const QByteArray value(reinterpret_cast<const char*>(data + size - valueSize),
                           qsizetype(valueSize));

    const CatalogEncoding encoding(file);
    const QByteArray content = encoding.toIni(file);
    if (encoding.fromIni(content) != file)
        std::abort();

    IniFile ini(content);
    for (const char* key : {"CDADI", "SANATCI", "Track1", "Track10"})
        (void)encoding.toCodePage(ini.readString("0405", key));

    IniFile expected;
    expected.writeString("0405", "Track1", value);
    const QByteArray want = expected.readString("0405", "Track1");

    const bool hadSection = content.contains("0405");
    const QByteArray stored = encoding.fromCodePage(value);
    ini.writeStrings("0405", {{"CDADI", stored}, {"Track1", stored}});
    if (encoding.toCodePage(ini.readString("0405", "Track1")) != want ||
        encoding.toCodePage(ini.readString("0405", "cdadi")) != want)
        std::abort();

    // The file written reads as the same kind of file, with everything in front of the section.
    const QByteArray written = encoding.fromIni(ini.content());
    if (CatalogEncoding(written).isUtf16() != encoding.isUtf16())
        std::abort();
    const QByteArray front = encoding.isUtf16() && file.size() % 2 != 0 ? file.chopped(1) : file;
    if (!hadSection && !written.startsWith(front))
        std::abort();
    return 0;
}
