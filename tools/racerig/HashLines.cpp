/*
 * Reads the per-frame and per-block state hashes of several runs and finds where they part.
 * ReadHashLines turns one run's text into lists whose index is the frame or block number.
 * FirstDifferingFrame compares every list with the first run's, and CommonFrames can be applied
 * beforehand so that runs of unequal length are not reported for their length alone.
 */
#include "HashLines.h"

#include <algorithm>
#include <sstream>

namespace racerig {

HashLines ReadHashLines(std::istream& in)
{
    HashLines out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first;
        if (!(words >> first))
            continue;
        if (first == "block") {
            long block = -1;
            long frame = -1;
            std::string hash;
            // A block's number must equal the count stored so far. A line out of turn is dropped
            // and marks the input, but reading goes on.
            if (!(words >> block >> frame >> hash) || block != static_cast<long>(out.blocks.size()))
                out.wellFormed = false;
            else
                out.blocks.push_back(std::to_string(frame) + " " + hash);
            continue;
        }
        if (first.empty() || first.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string hash;
        // The same rule for frames: after 0 and 1, a line for frame 3 is dropped, as 2 is still
        // due.
        if (!(words >> hash) || std::stol(first) != static_cast<long>(out.frames.size()))
            out.wellFormed = false;
        else
            out.frames.push_back(hash);
    }
    return out;
}

long FirstDifferingFrame(const std::vector<HashLines>& peers)
{
    if (peers.empty())
        return -1;
    const HashLines& base = peers.front();
    long first = -1;
    const auto note = [&first](long frame) { first = first < 0 ? frame : std::min(first, frame); };
    // The first peer is compared with itself too, which notes nothing.
    for (const HashLines& peer : peers) {
        const std::size_t common = std::min(base.frames.size(), peer.frames.size());
        for (std::size_t i = 0; i < common; ++i) {
            if (base.frames[i] != peer.frames[i]) {
                note(static_cast<long>(i));
                // Later mismatches of this peer could not lower the result.
                break;
            }
        }
        if (base.frames.size() != peer.frames.size())
            note(static_cast<long>(common));
        // A block line names the frame it closed.
        const std::size_t blocks = std::min(base.blocks.size(), peer.blocks.size());
        for (std::size_t b = 0; b < blocks; ++b) {
            if (base.blocks[b] != peer.blocks[b]) {
                // std::stol stops at the space, so "120 ab" gives frame 120.
                note(std::stol(base.blocks[b]));
                break;
            }
        }
    }
    return first;
}

// Works on its own copy of the peers, so a caller who passes an lvalue keeps the full lists.
std::vector<HashLines> CommonFrames(std::vector<HashLines> peers)
{
    if (peers.empty())
        return peers;
    std::size_t shortest = peers.front().frames.size();
    for (const HashLines& p : peers)
        shortest = std::min(shortest, p.frames.size());
    for (HashLines& p : peers) {
        p.frames.resize(shortest);
        // Dropping from the back relies on blocks being in rising frame order. With 100 frames
        // kept, a block closing frame 99 stays and one closing frame 100 goes.
        while (!p.blocks.empty() && std::stoul(p.blocks.back()) >= shortest)
            p.blocks.pop_back();
    }
    return peers;
}

} // namespace racerig
