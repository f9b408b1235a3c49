// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QTest>

// Names in many alphabets and the code page 1254 bytes Windows' WideCharToMultiByte writes for
// them, worked out by hand from Microsoft's bestfit1254.txt: a character of the code page is its
// own byte; one the code page lacks is its WCTABLE entry (ř → r, ł → l, ő → o, β → ß, μ → µ, a
// full-width letter → the letter, a combining caron → ˆ); one without an entry (most of Greek,
// Cyrillic, CJK, Ð and ð) is the default '?', per 16-bit unit, so an emoji is "??".
// Columns "name" (QString) and "bytes" (QByteArray); each unit of the name is one byte.
inline void addAlphabetRows()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("Czech and Polish, pasted from a web page")
        << QStringLiteral("Antonín Dvořák – Łódź")
        << QByteArray("Anton\xEDn Dvor\xE1k \x96 L\xF3"
                      "dz");
    QTest::newRow("Czech: š is the code page's own") << QStringLiteral("Leoš Janáček, Martinů")
                                                     << QByteArray("Leo\x9A Jan\xE1"
                                                                   "cek, Martinu");
    QTest::newRow("Polish") << QStringLiteral("Wisława Szymborska: Zażółć gęślą jaźń")
                            << QByteArray("Wislawa Szymborska: Zaz\xF3lc gesla jazn");
    QTest::newRow("Hungarian: ő and ű lose their double acute")
        << QStringLiteral("Bartók Béla, Kőszegi Ödön, Űrhajós")
        << QByteArray("Bart\xF3k B\xE9la, Koszegi \xD6"
                      "d\xF6n, Urhaj\xF3s");
    QTest::newRow("Greek: only β and μ have a best fit")
        << QStringLiteral("Μίκης Θεοδωράκης αβγ μ Ω")
        << QByteArray("????? ?????????? ?\xDF? \xB5 ?");
    QTest::newRow("Cyrillic") << QStringLiteral("Пётр Чайковский") << QByteArray("???? ??????????");
    QTest::newRow("CJK") << QStringLiteral("坂本龍一 東京") << QByteArray("???? ??");
    QTest::newRow("emoji: two units, two ?")
        << QStringLiteral("🎵 Müzik 🎶") << QByteArray("?? M\xFCzik ??");
    QTest::newRow("combining caron, not composed")
        << QString::fromUtf16(u"Dvor\u030C\u00E1k") << QByteArray("Dvor\x88\xE1k");
    QTest::newRow("Icelandic eth has no best fit in 1254")
        << QStringLiteral("Ðóra Ýr Guðný") << QByteArray("?\xF3ra Yr Gu?ny");
    QTest::newRow("full-width forms and an ideographic space")
        << QStringLiteral("Ｔｏｋｙｏ　Ｎｉｇｈｔｓ") << QByteArray("Tokyo Nights");
    QTest::newRow("Turkish stays as it is") << QStringLiteral("Sezen Aksu – Gülümse Şarkı İçin")
                                            << QByteArray("Sezen Aksu \x96 G\xFCl\xFCmse \xDE"
                                                          "ark\xFD \xDD\xE7in");
}
