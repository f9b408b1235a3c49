// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/DamageSearch.h"

#include <algorithm>

void DamageSearch::begin(int firstBad, int limit, int precision)
{
    m_precision = precision;
    m_active = true;
    m_start = firstBad;
    m_badEnd = firstBad + 1;
    m_goodFrom = -1;
    m_step = FirstStep;
    m_limit = limit;
    settle();
}

void DamageSearch::passTo(int sector)
{
    if (!m_active)
        return;
    if (m_goodFrom >= 0 && sector >= m_goodFrom) {
        m_active = false;
        return;
    }
    if (sector > m_badEnd) {
        m_badEnd = sector;
        settle();
    }
}

int DamageSearch::nextProbe() const
{
    if (m_goodFrom < 0)
        return std::min(m_badEnd - 1 + m_step, m_limit - 1);
    return m_badEnd + (m_goodFrom - m_badEnd) / 2;
}

void DamageSearch::probed(int sector, bool readable)
{
    if (readable) {
        if (m_goodFrom < 0 || sector < m_goodFrom)
            m_goodFrom = sector;
    } else {
        m_badEnd = std::max(m_badEnd, sector + 1);
        if (m_goodFrom < 0)
            m_step *= 2;
    }
    settle();
}

void DamageSearch::settle()
{
    // Damaged up to the last sector that may be read: nothing beyond is probed.
    if (m_goodFrom < 0 && m_badEnd >= m_limit)
        m_goodFrom = m_limit;
    // Close enough: the few sectors left in between count as damaged.
    if (m_goodFrom >= 0 && m_goodFrom - m_badEnd <= m_precision)
        m_badEnd = m_goodFrom;
}
