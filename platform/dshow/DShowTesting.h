// Test seams of the movie layer: waiting for a graph's decode thread to
// catch up with the clock, and counts for leak and thread checks. Tests and
// benchmarks use these; the engine does not.
#pragma once

#include "platform/dshow/DShow.h"

#include <cstddef>
#include <cstdint>

namespace qplat {

// Waits until the graph's decode thread has done all it can for the clock as
// it stands now (frames due shown, sound written as far as the ring takes
// it, the end reported) and waits for the clock to move. True at once when no
// thread runs; false when the time-out (real milliseconds) passes first.
// Call on the thread that owns the graph.
bool WaitForGraphIdle(IGraphBuilder* graph, DWORD timeoutMs = 10000);
// The same for every graph alive.
bool WaitForMoviesIdle(DWORD timeoutMs = 10000);

// Graph objects alive, and decode threads running, in the process.
int LiveFilterGraphs();
int RunningDecodeThreads();

// Frames the graph has handed to its sample grabber since it was made.
std::uint64_t FramesPresented(IGraphBuilder* graph);
// The most decoded pictures the graph has held queued at once.
std::size_t PeakQueuedPictures(IGraphBuilder* graph);

} // namespace qplat
