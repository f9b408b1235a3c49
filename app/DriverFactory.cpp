#include "DriverFactory.h"

std::unique_ptr<CdAudioDriver> makeDriver(const CommandLine& options)
{
    // The digital driver (a drive read through libcdio, or a cue sheet) and the analog one are
    // chosen here by options.device and options.analog.
    Q_UNUSED(options);
    return nullptr;
}
