// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

// Byte ring between the thread that reads the disc and the thread that feeds the sound server.
// Each fill belongs to a generation: reset() starts a new one, and data or an end mark from an
// older generation (a read that was under way when the listener sought elsewhere) is dropped.
class SampleRing
{
public:
    explicit SampleRing(std::size_t capacityBytes);

    std::uint64_t reset(); // empties the ring and returns the new generation
    std::size_t space() const;
    // Set once its source is known, before anything is pushed or pulled; fixed from then on.
    void setCapacity(std::size_t capacityBytes);
    std::size_t capacity() const { return m_buffer.size(); }
    std::size_t size() const;

    // False when `generation` is stale; never writes more than space().
    bool push(std::uint64_t generation, const std::uint8_t* data, std::size_t bytes);
    // No more data follows in this generation; a non-empty error says why it ended early.
    void finish(std::uint64_t generation, const QString& error = {});

    // Takes up to maxBytes; `finished` is set once the ring is empty and marked finished.
    std::size_t pull(std::uint8_t* out, std::size_t maxBytes, bool* finished);
    bool drained() const; // empty and marked finished
    QString error() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_head = 0; // next byte to pull
    std::size_t m_size = 0;
    std::uint64_t m_generation = 0;
    bool m_finished = false;
    QString m_error;
};
