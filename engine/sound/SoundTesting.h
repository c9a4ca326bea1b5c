// Test seam of the sound buffers: a stepped run that mixes on its own thread
// waits for the streaming threads it started, as a machine that keeps up.
#pragma once

// Notify-streamed voices whose thread was started but has not yet filled its
// first half and started its buffer (or given up).
int StreamStartsPending();
