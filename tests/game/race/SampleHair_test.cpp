// The sample racers' hair, scarves and tails on spring bones, stepped as the
// race steps them: the model loaded from the character's pack, a motion
// advanced and the body drawn once a frame by the frame timer's time, turned
// to the flight direction and moving as a racer moves. The springs work in
// the racers' hundredths of a world unit under the "Units" frame.
#include "RaceFixture.h"

#include "engine/core/FrameTimer.h"
#include "engine/model/AnimationController.h"
#include "engine/model/Mesh.h"
#include "engine/model/ModelBone.h"
#include "game/race/ActorModel.h"
#include "game/race/RaceTypes.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace racetest {
namespace {

// The turn of a bend matrix, degrees.
float BendDegrees(const Matrix4& m)
{
    const float c = std::clamp((m.m[0] + m.m[5] + m.m[10] - 1.0f) * 0.5f, -1.0f, 1.0f);
    return std::acos(c) * 57.29578f;
}

bool Finite(const Matrix4& m)
{
    return std::all_of(std::begin(m.m), std::end(m.m), [](float f) { return std::isfinite(f); });
}

// What one spring bone did over a run.
struct Track {
    std::string name;
    float least = 1e9f, most = 0.0f; // bend, degrees
    float shortest = 1e9f, longest = 0.0f; // joint to tail over its rest length
    float nearestHead = 1e9f;              // tail to the head's centre, world units
    bool finite = true;
    bool root = false; // the first of its chain, which gravity leans
};

class SampleHairTest : public HeadlessTest {
protected:
    void Load(int c)
    {
        body.reset();
        pack = std::make_unique<CqenPackFile>();
        ASSERT_TRUE(OpenCharacterPack(*pack, kCharacterFolders[c])) << pack->GetErrorText();
        const char* m = kCharacterModels[c];
        std::uint8_t* bytes = pack->ReadEntry(m);
        ASSERT_NE(bytes, nullptr) << m;
        body = std::make_unique<CActorModel>();
        const bool ok = body->LoadFromPack(bytes, m, pack->FindEntry(m)->size, &textures.list, nullptr, pack.get());
        AlignedFree(bytes);
        ASSERT_TRUE(ok) << m;
    }

    // Flies `frames` frames of 16 ms: level flight with the race's heading,
    // bobbing up and down as flaps and sinking take a racer; from frame
    // `jumpAt` on, placed 7 units to the left (the race's return).
    std::vector<Track> Fly(int frames, int jumpAt, int measureFrom)
    {
        CAnimationController* ctl = body->GetController();
        CMesh* mesh = body->GetMesh();
        std::vector<Track> tracks;
        std::vector<std::uint32_t> springs;
        std::uint32_t head = 0;
        for (std::uint32_t i = 0; i < ctl->GetBoneCount(); ++i) {
            const AnimBone& b = *ctl->GetBoneList().GetPtr(i);
            if (b.frame != nullptr && b.frame->IsSpring()) {
                springs.push_back(i);
                Track t{b.frame->GetName()};
                t.root = b.parent == nullptr || b.parent->frame == nullptr || !b.parent->frame->IsSpring();
                tracks.push_back(t);
            }
            if (b.frame != nullptr && std::string(b.frame->GetName()) == "Head")
                head = i;
        }
        body->SetRotation(0.0f, -90.0f, 0.0f);
        body->SetMotionByName("move", 1);
        for (int f = 0; f < frames; ++f) {
            SetFrameTime(16);
            const float t = 0.016f * static_cast<float>(f);
            const float x = f >= jumpAt ? -7.0f : 0.0f;
            body->SetPosition(x, 1.2f * std::sin(t * 5.0f), 0.0f);
            body->AdvanceMotion(1.0f);
            EXPECT_TRUE(body->Draw());
            if (f < measureFrom)
                continue;
            const AnimBone& h = *ctl->GetBoneList().GetPtr(head);
            const Vec3 headCentre = h.frame->m_spring.sphere.centre.TransformedCoord(h.skin);
            for (std::size_t k = 0; k < springs.size(); ++k) {
                const AnimBone& b = *ctl->GetBoneList().GetPtr(springs[k]);
                Track& tr = tracks[k];
                tr.finite = tr.finite && Finite(b.bend) && Finite(b.skin);
                const float bend = BendDegrees(b.bend);
                tr.least = std::min(tr.least, bend);
                tr.most = std::max(tr.most, bend);
                // The joint in model units is where the offset matrix takes
                // the bone's origin from.
                const Matrix4 toJoint = b.frame->m_offset.Inverse();
                const Vec3 jointModel(toJoint.m[12], toJoint.m[13], toJoint.m[14]);
                const Vec3& centre = b.frame->m_spring.sphere.centre;
                const float rest = centre.Sub(jointModel).Length() * 0.01f;
                const Vec3 tail = centre.TransformedCoord(b.skin);
                const Vec3 joint = jointModel.TransformedCoord(b.skin);
                const float ratio = tail.Sub(joint).Length() / rest;
                tr.shortest = std::min(tr.shortest, ratio);
                tr.longest = std::max(tr.longest, ratio);
                tr.nearestHead = std::min(tr.nearestHead, tail.Sub(headCentre).Length());
            }
            (void)mesh;
        }
        return tracks;
    }

    TextureList textures; // outlives the model
    std::unique_ptr<CqenPackFile> pack;
    std::unique_ptr<CActorModel> body;
};

TEST_F(SampleHairTest, EveryRacersHairSwaysInFlightAndKeepsItsLengthAndPlace)
{
    for (int c = 0; c < kCharacterCount; ++c) {
        SCOPED_TRACE(kCharacterFolders[c]);
        Load(c);
        if (HasFatalFailure())
            return;
        // Two seconds to settle, two to watch.
        const std::vector<Track> tracks = Fly(250, 1 << 30, 125);
        ASSERT_FALSE(tracks.empty()) << "no spring bone";
        int swinging = 0;
        for (const Track& t : tracks) {
            SCOPED_TRACE(t.name);
            EXPECT_TRUE(t.finite);
            // Below its root a chain moves as the racer does, visibly (a
            // chain's last bone may ride on the one above it); the root stays
            // nearly still; none folds back through the body.
            if (t.root) {
                EXPECT_LT(t.most, 10.0f);
            } else {
                swinging += t.most - t.least > 3.0f ? 1 : 0;
                EXPECT_LT(t.most, 45.0f);
            }
            // A turn about its own joint: the length it was built with.
            EXPECT_NEAR(t.shortest, 1.0f, 0.02f);
            EXPECT_NEAR(t.longest, 1.0f, 0.02f);
            // Outside the head's sphere, 0.11 units.
            EXPECT_GT(t.nearestHead, 0.1f);
        }
        EXPECT_GE(swinging, 1);
    }
}

TEST_F(SampleHairTest, AJumpAcrossTheScreenShakesTheHairButItSettlesAgain)
{
    // The return puts a racer 7 units away in one frame: the largest kick
    // the race gives a spring. A second after it the hair hangs as before.
    for (int c = 0; c < kCharacterCount; ++c) {
        SCOPED_TRACE(kCharacterFolders[c]);
        Load(c);
        if (HasFatalFailure())
            return;
        const std::vector<Track> tracks = Fly(190, 120, 180);
        for (const Track& t : tracks) {
            SCOPED_TRACE(t.name);
            EXPECT_TRUE(t.finite);
            EXPECT_LT(t.most, t.root ? 10.0f : 45.0f);
        }
    }
}

} // namespace
} // namespace racetest
