// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/SampleRing.h"

#include <algorithm>
#include <cstring>

SampleRing::SampleRing(std::size_t capacityBytes) : m_buffer(capacityBytes) {}

void SampleRing::setCapacity(std::size_t capacityBytes)
{
    std::lock_guard lock(m_mutex);
    m_buffer.assign(capacityBytes, 0);
    m_buffer.shrink_to_fit();
    m_head = 0;
    m_size = 0;
}

std::uint64_t SampleRing::reset()
{
    std::lock_guard lock(m_mutex);
    m_head = 0;
    m_size = 0;
    m_finished = false;
    m_error.clear();
    return ++m_generation;
}

std::size_t SampleRing::space() const
{
    std::lock_guard lock(m_mutex);
    return m_buffer.size() - m_size;
}

std::size_t SampleRing::size() const
{
    std::lock_guard lock(m_mutex);
    return m_size;
}

bool SampleRing::push(std::uint64_t generation, const std::uint8_t* data, std::size_t bytes)
{
    std::lock_guard lock(m_mutex);
    if (generation != m_generation || m_finished)
        return false;
    bytes = std::min(bytes, m_buffer.size() - m_size);
    std::size_t tail = (m_head + m_size) % m_buffer.size();
    std::size_t first = std::min(bytes, m_buffer.size() - tail);
    std::memcpy(m_buffer.data() + tail, data, first);
    std::memcpy(m_buffer.data(), data + first, bytes - first);
    m_size += bytes;
    return true;
}

void SampleRing::finish(std::uint64_t generation, const QString& error)
{
    std::lock_guard lock(m_mutex);
    if (generation != m_generation)
        return;
    m_finished = true;
    m_error = error;
}

std::size_t SampleRing::pull(std::uint8_t* out, std::size_t maxBytes, bool* finished)
{
    std::lock_guard lock(m_mutex);
    std::size_t bytes = std::min(maxBytes, m_size);
    std::size_t first = std::min(bytes, m_buffer.size() - m_head);
    std::memcpy(out, m_buffer.data() + m_head, first);
    std::memcpy(out + first, m_buffer.data(), bytes - first);
    m_head = (m_head + bytes) % m_buffer.size();
    m_size -= bytes;
    *finished = m_finished && m_size == 0;
    return bytes;
}

bool SampleRing::drained() const
{
    std::lock_guard lock(m_mutex);
    return m_finished && m_size == 0;
}

QString SampleRing::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}
