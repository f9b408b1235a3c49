// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/StreamVolume.h"

#include <algorithm>
#include <cmath>
#include <pulse/pulseaudio.h>

namespace {

pa_cvolume cvolumeOf(const std::array<std::uint32_t, 2>& levels)
{
    pa_cvolume volume;
    pa_cvolume_init(&volume);
    volume.channels = std::uint8_t(levels.size());
    std::copy(levels.begin(), levels.end(), volume.values);
    return volume;
}

} // namespace

void StreamVolume::connecting(pa_context* context)
{
    m_context = context;
    m_input = NoInput;
    m_lastInput = NoInput;
    m_sending = 0; // the old connection's operations ended with it, unanswered
    if (!context)
        return;
    pa_context_set_subscribe_callback(
        context,
        [](pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* self) {
            if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SINK_INPUT &&
                (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_CHANGE)
                static_cast<StreamVolume*>(self)->ask(index);
        },
        this);
}

void StreamVolume::connected()
{
    if (pa_operation* subscribed =
            pa_context_subscribe(m_context, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr))
        pa_operation_unref(subscribed);
}

const pa_cvolume* StreamVolume::forNewStream(pa_cvolume* levels) const
{
    if (!m_known)
        return nullptr;
    *levels = cvolumeOf(m_levels);
    return levels;
}

void StreamVolume::started()
{
    m_streaming = true;
    m_input = NoInput;
    m_unsent = false; // it starts with the levels known now
}

void StreamVolume::ready(std::uint32_t input)
{
    m_input = input;
    if (!m_known)
        ask(input); // what the server chose becomes the player's
    else if (m_unsent)
        send();
}

void StreamVolume::dropped()
{
    if (m_input != NoInput)
        m_lastInput = m_input;
    m_input = NoInput;
    m_streaming = false;
    m_unsent = false;
}

void StreamVolume::set(double volume)
{
    if (!std::isfinite(volume))
        return;
    // Kept for every later stream, so kept within what the server's own mixer offers.
    volume = std::clamp(volume, 0.0, double(PA_VOLUME_UI_MAX) / PA_VOLUME_NORM);
    pa_cvolume levels = cvolumeOf(m_levels);
    const auto loudest = pa_volume_t(std::lround(volume * PA_VOLUME_NORM));
    if (m_known)
        pa_cvolume_scale(&levels, loudest);
    else
        pa_cvolume_set(&levels, std::uint8_t(m_levels.size()), loudest);
    std::copy_n(levels.values, m_levels.size(), m_levels.begin());
    m_known = true;
    m_volume = volume;
    send();
}

void StreamVolume::send()
{
    if (m_input == NoInput) {
        m_unsent = m_streaming; // a stream being set up takes it once it is ready
        return;
    }
    m_unsent = false;
    const pa_cvolume levels = cvolumeOf(m_levels);
    if (pa_operation* sent =
            pa_context_set_sink_input_volume(m_context, m_input, &levels, onSent, this)) {
        ++m_sending;
        pa_operation_unref(sent);
    }
}

void StreamVolume::onSent(pa_context*, int, void* userdata)
{
    auto* self = static_cast<StreamVolume*>(userdata);
    self->m_sending = std::max(self->m_sending - 1, 0);
}

bool StreamVolume::isOurs(std::uint32_t input) const
{
    return input != NoInput && (input == m_input || input == m_lastInput);
}

// The server says only that a sink input changed, not what: any change to ours is looked at,
// the stream's own cork and uncork included.
void StreamVolume::ask(std::uint32_t input)
{
    if (!isOurs(input))
        return;
    if (pa_operation* asked = pa_context_get_sink_input_info(m_context, input, onInfo, this))
        pa_operation_unref(asked);
}

void StreamVolume::onInfo(pa_context*, const pa_sink_input_info* info, int, void* userdata)
{
    auto* self = static_cast<StreamVolume*>(userdata);
    // An answer sent before the server took our own change shows the volume that change
    // replaced; the look that the change itself causes comes after it.
    if (!info || self->m_sending > 0 || !self->isOurs(info->index) || !info->has_volume ||
        info->volume.channels != self->m_levels.size())
        return;
    std::array<std::uint32_t, 2> levels;
    std::copy_n(info->volume.values, levels.size(), levels.begin());
    if (self->m_known && levels == self->m_levels)
        return;
    self->m_levels = levels;
    self->m_known = true;
    self->m_volume = double(pa_cvolume_max(&info->volume)) / PA_VOLUME_NORM;
    // Changed on the stream that was being replaced: the new one started with the volume from
    // before, and takes this one too.
    if (info->index != self->m_input)
        self->send();
}
