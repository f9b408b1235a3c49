// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where a damaged stretch of a disc ends, found with few failing reads: a drive may take a second
// to give up on each damaged sector, so reading on sector by sector would cost many times the
// scratch's own length. The search probes further and further ahead until a sector reads, then
// halves the gap between the last damaged and the first readable sector. Sectors between two
// failed probes count as damaged, as a scratch is one stretch of the disc.
class DamageSearch
{
public:
    static constexpr int FirstStep = 15;

    // The sector `firstBad` failed; nothing at or beyond `limit` may be probed. The end of the
    // damage is found to within `precision` sectors: on a drive slow to fail, a few sectors of
    // music are worth less than the probes that would save them.
    void begin(int firstBad, int limit, int precision);
    bool active() const { return m_active; }

    // The music has gone on to `sector`: what lies before it no longer matters. Past the end of
    // the damage, the search is over.
    void passTo(int sector);

    int damageStart() const { return m_start; }
    // [damageStart(), badEnd()) is known to be damaged (or given up on).
    int badEnd() const { return m_badEnd; }
    // The sector to try next; only while active() and badEnd() is short of the first good one.
    int nextProbe() const;
    bool settled() const { return m_goodFrom >= 0 && m_badEnd >= m_goodFrom; }
    void probed(int sector, bool readable);

private:
    void settle();

    bool m_active = false;
    int m_start = 0;
    int m_badEnd = 0;
    int m_goodFrom = -1; // the first sector known to read after the damage; -1: none found yet
    int m_step = FirstStep;
    int m_limit = 0;
    int m_precision = 0;
};
