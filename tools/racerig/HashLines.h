// The peers' hash lines compared: each peer's output as racehash printed it
// ("<frame> <hash>" per frame, "block <n> <frame> <hash>" at block ends), and
// the first frame at which any peer's state parts from the first peer's.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace racerig {

struct HashLines {
    std::vector<std::string> frames; // hash of frame i, by frame
    std::vector<std::string> blocks; // "<frame> <hash>" of block n, by block
    bool wellFormed = true;          // every line one of the two forms, frames in order
};

// Lines of any other kind (a delay report, say) are passed over.
HashLines ReadHashLines(std::istream& in);

// The first frame at which some peer's frame or block hash differs from the
// first peer's, or at which one peer's lines end before another's; -1 when
// all agree throughout.
long FirstDifferingFrame(const std::vector<HashLines>& peers);

// The peers' lines cut to the frames every one of them has (block lines
// past the cut go too): two good runs of a race that reached its goal stop
// a block or two apart, each when the host's result scene reached it.
std::vector<HashLines> CommonFrames(std::vector<HashLines> peers);

} // namespace racerig
