// Every piece the lobby screens cut from scene image 31 is a labelled cell
// of the sample atlas, so a wrong rectangle shows its neighbour's label.
#include "game/scenes/SceneAssets.h"
#include "game/online/LobbyDraw.h"
#include "tools/sampledata/SceneImageCells.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Collects the rectangles the lobby screens cut and looks each one up among the sample atlas's
// cells for image 31. Edges must match exactly, so a rectangle off by one pixel finds no cell. The
// labels gathered on the way then prove the reverse, that no cell is left uncut.
TEST(LobbyAtlasCells, EveryPieceIsALabelledCellOfImageThirtyOne)
{
    const sample::SceneImageLayout* atlas = nullptr;
    for (const sample::SceneImageLayout& l : sample::SceneImageInventory())
        if (l.image == 31)
            atlas = &l;
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(std::string(kSceneImageNames[31]), "network_zrk.dds");
    EXPECT_EQ(atlas->width, 1024u);
    EXPECT_EQ(atlas->height, 1024u);

    std::vector<FRect> pieces = {lobbyatlas::kBar,        lobbyatlas::kArrowUp,   lobbyatlas::kArrowDown,
                                 lobbyatlas::kArrowLeft,  lobbyatlas::kArrowRight, lobbyatlas::kThumb,
                                 lobbyatlas::kBackdrop,   lobbyatlas::kEmblem[0], lobbyatlas::kEmblem[1]};
    // With the nine single pieces above, two frame styles of nine and the eight highlight pieces,
    // 35 rectangles are checked.
    for (int style = 0; style < 2; ++style)
        for (int i = 0; i < 9; ++i)
            pieces.push_back(lobbyatlas::FramePieces(style)[i]);
    for (int i = 0; i < 8; ++i)
        pieces.push_back(lobbyatlas::HighlightPieces()[i]);
    std::set<std::string> labels;
    for (const FRect& p : pieces) {
        const sample::ImageCell* found = nullptr;
        for (const sample::ImageCell& c : atlas->cells)
            if (c.left == p.left && c.top == p.top && c.right == p.right && c.bottom == p.bottom)
                found = &c;
        ASSERT_NE(found, nullptr) << p.left << "," << p.top << "-" << p.right << "," << p.bottom;
        EXPECT_FALSE(found->label.empty());
        // The insert fails on a repeated label, which catches two pieces naming the same cell.
        EXPECT_TRUE(labels.insert(found->label).second) << "label used twice: " << found->label;
    }
    // Labels are distinct by now, so equal counts mean pieces and cells pair off one to one.
    EXPECT_EQ(labels.size(), atlas->cells.size()) << "no cell the screens do not cut";
}

} // namespace
