// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

// How a catalog file holds its text. Windows reads a profile file that starts with a UTF-16
// byte order mark (FF FE, or FE FF) as UTF-16 and gives the ANSI profile functions its text in
// the code page; a write to such a file stays UTF-16. We do the same, so both programs see the
// same names. Any other file, one with a UTF-8 byte order mark included, is code page text.
//
// The INI reader works on single bytes. A UTF-16 file is handed to it with each 16-bit unit as
// one to three bytes in the manner of UTF-8 (ASCII stays one byte; every other unit becomes
// bytes of 0x80 and above), so "[", "]", "=" and line ends are found exactly as in a code page
// file, and the file's own units, unpaired surrogates and all, come back byte for byte.
class CatalogEncoding
{
public:
    // Decides from the file's first bytes; an empty or missing file is code page text.
    explicit CatalogEncoding(const QByteArray& file = {});

    bool isUtf16() const { return m_kind != Kind::CodePage; }

    // The file's text as the INI reader sees it, and back to the file's bytes. Without edits
    // in between, fromIni(toIni(file)) is the file unchanged.
    QByteArray toIni(QByteArray file) const;
    QByteArray fromIni(const QByteArray& ini) const;

    // How many bytes of a value the INI reader is to keep: a UTF-16 unit takes up to three of
    // them, and toCodePage() then cuts the value between characters.
    qsizetype iniValueLimit() const;

    // A value between the INI reader's form and the catalog's code page (1254). Read from a
    // UTF-16 file, a value is converted as the ANSI profile functions give it: characters the
    // code page lacks by Windows' best fit, else as '?' per 16-bit unit, and at most
    // IniFile::MaxValueLength characters.
    QByteArray toCodePage(const QByteArray& iniValue) const;
    QByteArray fromCodePage(const QByteArray& value) const;

private:
    enum class Kind
    {
        CodePage,
        Utf16LittleEndian,
        Utf16BigEndian,
    };

    Kind m_kind = Kind::CodePage;
    QByteArray m_oddByte; // a UTF-16 file of odd length keeps its last byte where it was
};
