/*
 * Checks that SDL events, pumped from the queue or dispatched directly, reach listeners in the
 * order the listeners were added, and that a removed one hears nothing more. Both are removed
 * before the vector they capture goes out of scope.
 */
#include "platform/win32/Sdl.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(SdlEvents, ListenersSeeEventsInOrderAndCanBeRemoved)
{
    ASSERT_TRUE(qplat::AcquireSdl(SDL_INIT_EVENTS));
    std::vector<int> seen;
    const int a = qplat::AddSdlEventListener([&](const SDL_Event& e) { seen.push_back(static_cast<int>(e.user.code)); });
    const int b = qplat::AddSdlEventListener([&](const SDL_Event& e) { seen.push_back(100 + static_cast<int>(e.user.code)); });
    SDL_Event e{};
    e.type = SDL_USEREVENT;
    e.user.code = 1;
    SDL_PushEvent(&e);
    e.user.code = 2;
    SDL_PushEvent(&e);
    EXPECT_EQ(qplat::PumpSdlEvents(), 2);
    EXPECT_EQ(seen, (std::vector<int>{1, 101, 2, 102}));
    qplat::RemoveSdlEventListener(a);
    seen.clear();
    // e still holds code 2, so the remaining listener adds 100 + 2.
    qplat::DispatchSdlEvent(e);
    EXPECT_EQ(seen, (std::vector<int>{102}));
    qplat::RemoveSdlEventListener(b);
    qplat::ReleaseSdl(SDL_INIT_EVENTS);
}

} // namespace
