// StandardDescriptors.h: descriptors 0 to 2 kept open, for the executable and the display module alike.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

// A descriptor 0 to 2 left closed by whoever started the program would go to the next file opened, the
// display module's copy, the rule file or the display's socket.
inline void OccupyStandardDescriptors()
{
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free descriptor comes back: this one, since those below were filled in earlier rounds,
        // unless an earlier open failed and left a lower one free; then it is moved up to this one.
        const int opened = open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != descriptor) {
            dup2(opened, descriptor);
            close(opened);
        }
    }
}
