// StandardDescriptors.h: descriptors 0 to 2 kept open, for the viewer's executable, its display module and
// langton-sim alike. A descriptor 0 to 2 left closed by whoever started the program would go to the next
// file opened: the display module's copy, the rule file, the display's socket or an output.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

// Opens /dev/null on a descriptor 0 to 2 that is free (for reading on 0, for writing on the others). The
// lowest free descriptor comes back: this one where those below are taken; else it is moved up to this one.
inline void PutNullOnStandardDescriptor(int descriptor)
{
    const int opened = open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != descriptor) {
        dup2(opened, descriptor);
        close(opened);
    }
}

// Fills each of the descriptors 0 to 2 that is closed with /dev/null; returns those it found closed, as the
// bits 1 << descriptor.
inline unsigned OccupyStandardDescriptors()
{
    unsigned closed = 0;
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;
        closed |= 1u << descriptor;
        PutNullOnStandardDescriptor(descriptor);
    }
    return closed;
}
