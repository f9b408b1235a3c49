// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/Cp1254.h"

#include <array>
#include <cerrno>
#include <iconv.h>
#include <mutex>

namespace {

// The table is built once through iconv; the library knows the code page, we only cache it.
struct Tables
{
    std::array<char16_t, 256> toUnicode{};
    bool ready = false;
};

const Tables& tables()
{
    static Tables t;
    static std::once_flag once;
    std::call_once(once, [] {
        iconv_t cd = iconv_open("UTF-16LE", "CP1254");
        for (int b = 0; b < 256; ++b) {
            char in = char(b);
            char16_t out = 0;
            char* inp = &in;
            size_t inLeft = 1;
            char* outp = reinterpret_cast<char*>(&out);
            size_t outLeft = sizeof out;
            const bool ok = cd != iconv_t(-1) &&
                            iconv(cd, &inp, &inLeft, &outp, &outLeft) != size_t(-1) && outLeft == 0;
            // Undefined bytes decode to the C1 control of the same number, as Windows does.
            t.toUnicode[size_t(b)] = ok ? out : char16_t(b);
            if (cd != iconv_t(-1))
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
        if (cd != iconv_t(-1))
            iconv_close(cd);
        t.ready = true;
    });
    return t;
}

int byteFor(char16_t u)
{
    if (u < 0x80)
        return u;
    const auto& map = tables().toUnicode;
    for (int b = 0x80; b < 256; ++b)
        if (map[size_t(b)] == u)
            return b;
    return -1;
}

} // namespace

namespace Cp1254 {

QString decode(const QByteArray& bytes)
{
    const auto& map = tables().toUnicode;
    QString s(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        s[i] = QChar(map[uchar(bytes[i])]);
    return s;
}

QByteArray encode(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text) {
        int b = byteFor(c.unicode());
        if (b < 0)
            b = bestFit(c.unicode());
        out.append(char(b < 0 ? '?' : b));
    }
    return out;
}

bool canEncode(QChar c)
{
    return byteFor(c.unicode()) >= 0;
}

} // namespace Cp1254
