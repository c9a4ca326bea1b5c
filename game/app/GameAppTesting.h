// Test seam of the application's teardown: each finished step of
// CGameApp::Shutdown is reported, with the application, in the order run.
#pragma once

class CGameApp;

enum class ShutdownStep : int {
    LOADING_FINISHED = 0,
    TEXT_INPUT_CLEARED = 1,
    MATCH_LEFT = 2,
    NET_CLEANED_UP = 3,
    DIRECTOR_DELETED = 4,
    TIMERS_FREED = 5,
    SHARED_OBJECTS_DELETED = 6,
    FRAMEWORK_RELEASED = 7,
};

using ShutdownObserver = void (*)(ShutdownStep step, const CGameApp& app);
// Null stops the reports.
void SetShutdownObserverForTesting(ShutdownObserver observer);
