/*
 * Exercises the game event queue and its drain: tests post events, DrainGameEvents takes them off
 * and calls an IGameEventHandler, and a recording handler turns those calls into strings that are
 * compared in order. Besides the queue, the tests touch shared globals: the keep-music flag, and
 * g_Session, which is read under g_NetLock. Texts posted as pointers are owned, so each one has to
 * end in a handler or be freed by the queue. The last tests run threads against the main thread,
 * to check ordering and the detaching of the session.
 */
#include "game/base/EventQueue.h"

#include "game/base/GameGlobals.h"
#include "game/base/NetState.h"
#include "game/base/Scene.h"
#include "game/support/GameStateGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// An empty object whose address serves as a text field pointer; the handler only compares it with
// null and never looks inside.
class CTextInputTag {};

// Records what the drain asked for, in order; a test may hook a reaction.
class RecordingHandler : public IGameEventHandler {
public:
    std::vector<std::string> calls;
    std::vector<int> keepBgmSeen;
    std::function<void(int)> onChangeScene;
    std::string startedWith;
    // Both pointers start at a non-null dummy, never dereferenced, so a later nullptr proves that
    // EndSession ran and stored it.
    CPeerTransport* ended = reinterpret_cast<CPeerTransport*>(1);
    CPeerTransport* sessionSeenAtEnd = reinterpret_cast<CPeerTransport*>(1);

    void ChangeScene(int sceneId) override
    {
        calls.push_back("scene " + std::to_string(sceneId));
        // Read during the call, because the drain clears the flag afterwards and a later look
        // would always find 0.
        keepBgmSeen.push_back(GetKeepBgm());
        // The hook runs after the call is logged, so whatever it posts shows up later in the list.
        if (onChangeScene)
            onChangeScene(sceneId);
    }
    void RestartPreviewRace() override
    {
        calls.push_back("preview");
        keepBgmSeen.push_back(GetKeepBgm());
    }
    void SetTextInput(CTextInput* field) override
    {
        calls.push_back(field == nullptr ? "text null" : "text field");
    }
    void StartSession(char* address) override
    {
        calls.push_back("session");
        // The text is copied before it is freed below, and null is replaced because a std::string
        // cannot be built from a null pointer. The handler owns the address it is given.
        startedWith = address != nullptr ? address : "<null>";
        FreeEventText(address);
    }
    void StartLobbyClient() override { calls.push_back("lobby"); }
    void EndSession(CPeerTransport* detached) override
    {
        calls.push_back("end");
        ended = detached;
        const qplat::CriticalSectionLock lock(g_NetLock);
        sessionSeenAtEnd = g_Session;
    }
};

class EventQueueTest : public ::testing::Test {
protected:
    // Declared first, so it is constructed before the queue and the handler and destroyed after
    // both.
    gametest::GameStateGuard guard;
    CEventQueue queue;
    RecordingHandler handler;
};

TEST_F(EventQueueTest, EventsAreHandledInTheOrderPostedInOneDrain)
{
    queue.Post(EVENT_CHANGE_SCENE, SCENE_TITLE);
    queue.Post(EVENT_START_LOBBY);
    queue.Post(EVENT_CHANGE_SCENE, SCENE_OPTIONS);
    EXPECT_EQ(DrainGameEvents(&queue, handler), 3);
    EXPECT_EQ(handler.calls, (std::vector<std::string>{"scene 1", "lobby", "scene 12"}));
    EXPECT_EQ(queue.GetCount(), 0u);
}

TEST_F(EventQueueTest, AnEventPostedByAHandlerIsHandledInTheSameDrain)
{
    handler.onChangeScene = [this](int scene) {
        // Reacting to the title alone keeps this finite: the queue goes from title, lobby to
        // lobby, records, and handling records posts nothing more. That makes three events from
        // two posts.
        if (scene == SCENE_TITLE)
            queue.Post(EVENT_CHANGE_SCENE, SCENE_RECORDS); // a scene init that posts
    };
    queue.Post(EVENT_CHANGE_SCENE, SCENE_TITLE);
    queue.Post(EVENT_START_LOBBY);
    EXPECT_EQ(DrainGameEvents(&queue, handler), 3);
    EXPECT_EQ(handler.calls, (std::vector<std::string>{"scene 1", "lobby", "scene 13"}));
}

TEST_F(EventQueueTest, AnEmptyPopReturnsNoneAndChangesNothing)
{
    const GameEvent e = queue.Pop();
    EXPECT_EQ(e.type, EVENT_NONE);
    EXPECT_EQ(e.argument, 0);
    EXPECT_EQ(queue.GetCount(), 0u);
    EXPECT_EQ(DrainGameEvents(&queue, handler), 0);
    EXPECT_TRUE(handler.calls.empty());
    EXPECT_EQ(DrainGameEvents(nullptr, handler), 0);
}

TEST_F(EventQueueTest, ArgumentsArePointerSized)
{
    CTextInputTag field;
    const auto* fieldPtr = reinterpret_cast<const void*>(&field);
    queue.PostPointer(EVENT_SET_TEXT_INPUT, fieldPtr);
    const GameEvent e = queue.Pop();
    EXPECT_EQ(e.type, EVENT_SET_TEXT_INPUT);
    EXPECT_EQ(reinterpret_cast<const void*>(e.argument), fieldPtr) << "no bits of the pointer are lost";
    // This value needs more than 32 bits, so narrowing the argument to an int anywhere on the way
    // would change it, even if the real pointer above happened to be small.
    const std::intptr_t high = static_cast<std::intptr_t>(0x7FEDCBA987654321LL);
    queue.Post(EVENT_SET_TEXT_INPUT, high);
    EXPECT_EQ(queue.Pop().argument, high);
}

TEST_F(EventQueueTest, EachKindDoesWhatTheDirectorDoes)
{
    CTextInputTag field;
    queue.PostPointer(EVENT_SET_TEXT_INPUT, &field);
    queue.Post(EVENT_SET_TEXT_INPUT, 0);
    // Ownership of the copy passes through the queue to StartSession, which frees it.
    queue.PostPointer(EVENT_START_SESSION, CopyEventText("192.168.0.1"));
    queue.Post(EVENT_START_LOBBY);
    queue.Post(EVENT_RESTART_PREVIEW_RACE);
    queue.Post(42);   // unknown kinds are taken and ignored
    queue.Post(-7);
    // The two unknown kinds count as handled, which gives seven events but only five calls.
    EXPECT_EQ(DrainGameEvents(&queue, handler), 7);
    EXPECT_EQ(handler.calls, (std::vector<std::string>{"text field", "text null", "session", "lobby", "preview"}));
    EXPECT_EQ(handler.startedWith, "192.168.0.1");
    // The test never sets the flag, so the 1 comes from the drain itself; a single entry is
    // expected because no scene change is posted here.
    EXPECT_EQ(handler.keepBgmSeen, (std::vector<int>{1})) << "the preview restarts with its music kept";
    EXPECT_EQ(GetKeepBgm(), 0) << "and the flag is cleared after it";
}

TEST_F(EventQueueTest, AChangeOfSceneClearsTheKeepMusicFlagAfterwards)
{
    SetKeepBgm(1);
    queue.Post(EVENT_CHANGE_SCENE, SCENE_LOCAL_RACE);
    DrainGameEvents(&queue, handler);
    EXPECT_EQ(handler.keepBgmSeen, (std::vector<int>{1})) << "the scene is entered with the music kept";
    EXPECT_EQ(GetKeepBgm(), 0);
}

TEST_F(EventQueueTest, SceneIdsOutsideTheTableAreDropped)
{
    // A host's scene announcement reaches the queue unchecked.
    for (std::intptr_t id : {std::intptr_t(-1), std::intptr_t(16), std::intptr_t(1) << 40})
        queue.Post(EVENT_CHANGE_SCENE, id);
    // 15 is the highest id let through and 16 the first refused. The 1 << 40 above would become 0
    // if cut to 32 bits, so the range has to be checked on the full argument. Dropped events still
    // count towards the four.
    queue.Post(EVENT_CHANGE_SCENE, 15);
    EXPECT_EQ(DrainGameEvents(&queue, handler), 4);
    EXPECT_EQ(handler.calls, (std::vector<std::string>{"scene 15"}));
}

TEST_F(EventQueueTest, EndingWithoutATransportStillReturnsToTheRoom)
{
    g_Session = nullptr;
    queue.Post(EVENT_END_SESSION);
    DrainGameEvents(&queue, handler);
    // The handler is called even with nothing to tear down, and the change to scene 2 comes after
    // it.
    EXPECT_EQ(handler.calls, (std::vector<std::string>{"end", "scene 2"}));
    EXPECT_EQ(handler.ended, nullptr);
}

TEST_F(EventQueueTest, EndingTakesTheTransportOutOfTheSessionBeforeTearingItDown)
{
    int transport = 0; // stands for the peer transport; never dereferenced
    g_Session = reinterpret_cast<CPeerTransport*>(&transport);
    queue.Post(EVENT_END_SESSION);
    DrainGameEvents(&queue, handler);
    EXPECT_EQ(handler.ended, reinterpret_cast<CPeerTransport*>(&transport));
    EXPECT_EQ(handler.sessionSeenAtEnd, nullptr) << "no receive thread can reach it through g_Session any more";
    EXPECT_EQ(g_Session, nullptr);
}

TEST_F(EventQueueTest, OwnedTextsThatAreNeverHandledAreFreed)
{
    // Left in the queue at release, and posted after it: the leak checker of
    // the sanitizer build reports either one.
    CEventQueue other;
    other.PostPointer(EVENT_START_SESSION, CopyEventText("10.0.0.1"));
    other.PostPointer(EVENT_START_SESSION, CopyEventText("10.0.0.2"));
    EXPECT_EQ(other.GetCount(), 2u);
    // Two texts were queued, so the 1 returned is not a count of what was freed.
    EXPECT_EQ(other.Release(), 1);
    EXPECT_EQ(other.GetCount(), 0u);
    other.PostPointer(EVENT_START_SESSION, CopyEventText("10.0.0.3"));
    EXPECT_EQ(other.GetCount(), 0u);
    EXPECT_EQ(other.Pop().type, EVENT_NONE);
}

TEST_F(EventQueueTest, CopiedTextsAreBounded)
{
    const std::string longText(1000, '7');
    char* copy = CopyEventText(longText.c_str());
    ASSERT_NE(copy, nullptr);
    // The 1000 characters are cut to 255, and the copy must still be terminated for strlen to stop
    // there.
    EXPECT_EQ(std::strlen(copy), 255u);
    FreeEventText(copy);
    EXPECT_EQ(CopyEventText(nullptr), nullptr);
}

TEST_F(EventQueueTest, ManyProducersLoseNothingAndKeepTheirOwnOrder)
{
    constexpr int kProducers = 4;
    constexpr int kEach = 3000;
    std::atomic<bool> go{false};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            // Holds the producers back until all of them exist, so that their posts overlap.
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < kEach; ++i) {
                // Network callbacks already hold the lock when they post.
                if (i % 2 == 0) {
                    const qplat::CriticalSectionLock lock(g_NetLock);
                    // The type names the producer, 100 to 103, and the argument is its running
                    // number, so the reader can check each producer's order separately.
                    queue.Post(100 + p, i);
                } else {
                    queue.Post(100 + p, i);
                }
            }
        });
    }
    std::vector<int> next(kProducers, 0);
    int received = 0;
    bool inOrder = true;
    go.store(true);
    // The main thread pops while they post.
    while (received < kProducers * kEach) {
        // The loop ends only after 4 * 3000 = 12000 events, so an empty pop means try again, not
        // finished.
        const GameEvent e = queue.Pop();
        if (e.type == EVENT_NONE) {
            std::this_thread::yield();
            continue;
        }
        const int p = e.type - 100;
        ASSERT_GE(p, 0);
        ASSERT_LT(p, kProducers);
        inOrder = inOrder && e.argument == next[p];
        // Continues from the number actually received, while inOrder stays false once any number
        // was out of step.
        next[p] = static_cast<int>(e.argument) + 1;
        ++received;
    }
    for (auto& t : producers)
        t.join();
    EXPECT_TRUE(inOrder);
    for (int p = 0; p < kProducers; ++p)
        EXPECT_EQ(next[p], kEach) << "producer " << p;
    // Checked after the joins, when no producer can post any more.
    EXPECT_EQ(queue.Pop().type, EVENT_NONE) << "nothing extra";
}

TEST_F(EventQueueTest, ASessionReadUnderTheLockNeverSeesATornDownTransport)
{
    // A receive thread reads g_Session under the lock while the main thread
    // ends the session; after the detach it must not see the old pointer.
    int transport = 0;
    g_Session = reinterpret_cast<CPeerTransport*>(&transport);
    std::atomic<bool> detached{false};
    std::atomic<bool> sawAfterDetach{false};
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            const qplat::CriticalSectionLock lock(g_NetLock);
            // Both values are read under one hold of the lock. The flag goes up only inside
            // EndSession, by which time g_Session must already be null, so seeing the flag with a
            // pointer still set means the detach came too late.
            if (detached.load() && g_Session != nullptr)
                sawAfterDetach.store(true);
        }
    });
    class Ending : public RecordingHandler {
    public:
        std::atomic<bool>* flag = nullptr;
        void EndSession(CPeerTransport* t) override
        {
            // Raised before the base method runs, so the reader is already checking while the
            // teardown is recorded.
            flag->store(true);
            RecordingHandler::EndSession(t);
        }
    } ending;
    ending.flag = &detached;
    queue.Post(EVENT_END_SESSION);
    DrainGameEvents(&queue, ending);
    // Stopped only after the drain has returned, and joined before the result is read.
    stop.store(true);
    reader.join();
    EXPECT_FALSE(sawAfterDetach.load());
    EXPECT_EQ(ending.ended, reinterpret_cast<CPeerTransport*>(&transport));
}

} // namespace
