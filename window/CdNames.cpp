// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalog/Catalog.h"
#include "names/DiscNameLookup.h"
#include "shared/PlayerModel.h"
#include "window/Cd.h"
#include "window/Guarded.h"
#include "window/WindowLog.h"

void TCDForm::setUpNameLookup()
{
    m_nameLookup =
        new DiscNameLookup(DiscNameLookup::serverFromEnvironment(m_options.offline), this);
    m_loop->setUnnamedDiscHandler(
        [this](const QString& id, const DiscToc& toc) { m_nameLookup->lookup(id, toc); });
    connect(m_nameLookup, &DiscNameLookup::found, this, Guarded(this, &TCDForm::showFoundNames));
    m_nameLookup->setCoverArt(DiscNameLookup::coverServerFromEnvironment(m_options.offline),
                              DiscNameLookup::defaultCoverFolder());
    connect(m_nameLookup, &DiscNameLookup::coverFound, this, Guarded(this, &TCDForm::takeCoverArt));
}

void TCDForm::takeCoverArt(const QString& id, const QString& file)
{
    m_coverDiscId = id;
    m_coverFile = file;
}

QString TCDForm::coverArtFile() const
{
    // Kept while the same disc is loaded, and when it comes back in this run.
    return !m_coverDiscId.isEmpty() && m_coverDiscId == m_model.DiscId ? m_coverFile : QString();
}

void TCDForm::showFoundNames(const QString& id, const DiscNames& names)
{
    // The answer belongs to the disc it was asked for; that disc may have gone meanwhile.
    if (id.isEmpty() || id != m_model.DiscId)
        return;
    // Names the user gave in the editor while the answer was on its way stay as they are.
    TDiscRecord named = m_model.Disc;
    if (ReadCatalog(id, named))
        return;
    // Stored and shown as the catalog holds them: code page 1254 (best fit for what it lacks), at
    // most 80 characters, so the disc looks the same now, after a restart and on Windows.
    named.Title = TShortText::fromString(names.title);
    named.Artist = TShortText::fromString(names.artist);
    for (int k = 1; k <= qBound(0, named.TrackCount, int(TDiscRecord::MaxTracks)); ++k)
        named.trackRef(k).Name = TShortText::fromString(names.trackTitles.value(k - 1));
    // A guess is shown for this play only: stored, it would count as the user's own names and
    // never be asked about again. Saved from the editor, it becomes theirs.
    if (!names.guessed) {
        try {
            WriteCatalog(id, named);
        } catch (const EIniFileException& error) {
            // A name found online is not worth an error box; the disc is named for this session.
            qCWarning(lcWindow).noquote() << "found names not stored:" << error.message();
        }
    }
    m_model.Disc = named;
    ShowDiscInfo(m_model.Disc, true);
    SelectTrack(m_model.CurrentTrack);
}
