// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/DiscImage.h"

#include "devices/CueSheetLoader.h"
#include "devices/ImageFile.h"

#include <algorithm>
#include <cstring>

std::unique_ptr<DiscImage> DiscImage::open(const QString& cuePath, QString* error)
{
    QString message;
    std::unique_ptr<DiscImage> image(new DiscImage);
    image->m_cuePath = cuePath;
    CueSheetLoader loader(*image, &message);
    if (!loader.load(cuePath)) {
        if (error)
            *error = message;
        return nullptr;
    }
    return image;
}

DiscImage::~DiscImage() = default;

bool DiscImage::doorOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_doorOpen;
}

DiscToc DiscImage::toc() const
{
    std::lock_guard lock(m_mutex);
    return m_doorOpen || m_unreadable ? DiscToc{} : m_toc;
}

QString DiscImage::trackTitle(int track) const
{
    std::lock_guard lock(m_mutex);
    return m_trackTitles.value(track - 1);
}

DiscText DiscImage::discText() const
{
    std::lock_guard lock(m_mutex); // closeTray() replaces the texts on the reader thread
    return {m_title, m_performer, m_trackTitles};
}

QString DiscImage::trackPerformer(int track) const
{
    std::lock_guard lock(m_mutex);
    return m_trackPerformers.value(track - 1);
}

QString DiscImage::errorText() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

bool DiscImage::eject()
{
    std::lock_guard lock(m_mutex);
    m_doorOpen = true;
    return true;
}

bool DiscImage::closeTray()
{
    QString error;
    std::unique_ptr<DiscImage> fresh = open(m_cuePath, &error);
    std::lock_guard lock(m_mutex);
    m_doorOpen = false;
    m_unreadable = !fresh;
    if (!fresh) {
        m_error = error;
        return false;
    }
    m_toc = std::move(fresh->m_toc);
    m_extents = std::move(fresh->m_extents);
    m_files = std::move(fresh->m_files);
    m_title = std::move(fresh->m_title);
    m_performer = std::move(fresh->m_performer);
    m_trackTitles = std::move(fresh->m_trackTitles);
    m_trackPerformers = std::move(fresh->m_trackPerformers);
    m_error.clear();
    return true;
}

int DiscImage::read(int frame, int count, std::uint8_t* out)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_doorOpen || m_unreadable) {
            m_error = QStringLiteral("There is no disc in the drive");
            return -1;
        }
    }
    if (count <= 0)
        return 0;
    std::memset(out, 0, size_t(count) * BytesPerFrame);
    auto extent = std::upper_bound(m_extents.begin(), m_extents.end(), frame,
                                   [](int f, const Extent& e) { return f < e.startFrame; });
    if (extent != m_extents.begin())
        --extent;
    const std::int64_t end = std::int64_t(frame) + count;
    for (; extent != m_extents.end() && extent->startFrame < end; ++extent) {
        const std::int64_t from = std::max<std::int64_t>(frame, extent->startFrame);
        const std::int64_t to = std::min<std::int64_t>(end, extent->startFrame + extent->frames);
        if (from >= to || extent->file < 0)
            continue;
        QString error;
        const std::int64_t offset =
            extent->byteOffset + (from - extent->startFrame) * BytesPerFrame;
        std::uint8_t* target = out + (from - frame) * BytesPerFrame;
        if (!m_files[size_t(extent->file)]->read(offset, int((to - from) * BytesPerFrame), target,
                                                 &error)) {
            std::lock_guard lock(m_mutex);
            m_error = error;
            return -1;
        }
    }
    return count;
}
