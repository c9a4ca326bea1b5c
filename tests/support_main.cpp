// The main() of every test program: no test may block on a dialog.
#include "platform/win32/Sync.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    qplat::MarkMainThread();
    setenv("QUORVANE_NO_MESSAGE_BOX", "1", 1);
    if (std::getenv("SDL_VIDEODRIVER") == nullptr)
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (std::getenv("SDL_AUDIODRIVER") == nullptr)
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
