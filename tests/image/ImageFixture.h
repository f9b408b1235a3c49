// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

struct DiscToc;

// Writes the files of a test image into a temporary folder and remembers, for each, the CD
// audio bytes it stands for, so reads can be checked byte for byte.
//
// A file is described as "name:kind:frames". Kinds: bin (raw little-endian), motorola (raw
// big-endian), wav, wavmono, wav48k, wav6ch (sound files through libsndfile), text (a few
// bytes of text), empty (0 bytes).
class ImageFixture
{
public:
    ImageFixture();

    bool isValid() const { return m_dir.isValid(); }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    void addFiles(const QStringList& specs);
    QString writeText(const QString& name, const QString& text);

    // Joins file streams and silences ("silence:75") into the bytes a disc of them holds.
    QByteArray flatten(const QStringList& pieces) const;

private:
    void addFile(const QString& spec);

    QTemporaryDir m_dir;
    QHash<QString, QByteArray> m_streams;
};

// The table of contents libcdio's cd-info reports for a cue sheet; nullopt when cd-info is not
// installed or cannot read the sheet.
std::optional<DiscToc> cdInfoToc(const QString& cuePath, QString* output);
