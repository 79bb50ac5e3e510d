// EventQueue.h: what SDL may queue for the program.
#pragma once

// SDL queues every pointer motion, key and the like, and the poll takes one event per frame: a burst
// of input would hold a close request back for as long as it takes to drain. Only the events the window
// handles are kept, and a mouse click waits at most once in the queue, as on Windows.
void KeepOnlyEventsThatMatter();

// Undoes KeepOnlyEventsThatMatter; the event states themselves go with SDL's event subsystem.
void StopFilteringEvents();
