// The actor model on a sample character: its colour table from the loose
// .col file, clones sharing the model, motions by name, bounds and the
// push-apart response.
#include "RaceFixture.h"

#include "engine/graphics/Texture.h"
#include "engine/model/Mesh.h"
#include "game/race/ActorModel.h"
#include "game/race/Enemy.h"
#include "game/race/RaceTypes.h"
#include "support/TempDir.h"
#include "tools/imagelib/ImageWriter.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace racetest {
namespace {

// Exercises an actor model built from a sample character's pack. SetUp opens the pack and loads
// the mesh, so a test starts with motions and bounds in place and calls LoadColourSets itself when
// it needs the colour table. Pictures go into the fixture's texture list, which the model and its
// clones share. Failures are judged by what the model holds afterwards and by the message boxes
// gathered in boxes, which are cleared between cases. Clones share one mesh, so the tests also
// follow who may reload it and who keeps it alive.
class ActorModelTest : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        ASSERT_TRUE(OpenCharacterPack(pack, "Kaelin")) << pack.GetErrorText();
        model = std::make_unique<CActorModel>();
        std::uint8_t* bytes = pack.ReadEntry("kaelin.mdl");
        ASSERT_NE(bytes, nullptr);
        const PackEntry* e = pack.FindEntry("kaelin.mdl");
        const bool loaded = model->LoadFromPack(bytes, "kaelin.mdl", e->size, &textures.list, nullptr, &pack);
        // The buffer goes back before the assertion: a failed ASSERT returns from SetUp at once
        // and would leave it unfreed. The tests use the model long after this, so nothing in it
        // may point into these bytes.
        AlignedFree(bytes);
        ASSERT_TRUE(loaded);
    }
    void TearDown() override
    {
        // Members are destroyed only after TearDown has returned, so without this reset the model
        // would outlive whatever the base class takes down.
        model.reset();
        HeadlessTest::TearDown();
    }
    std::string Col() const { return SampleData("Character/Player/Kaelin/Textures.col"); }

    TextureList textures; // outlives the model
    CqenPackFile pack;
    // Declared after the list and the pack because members are destroyed in reverse order: if
    // SetUp fails early, the model still goes first.
    std::unique_ptr<CActorModel> model;
    qtest::TempDir dir;
};

TEST_F(ActorModelTest, ReadsTheColourTableAndBindsItsTexturesFromThePack)
{
    // Taken before the load so that growth can be measured: the table names 3 + 4 = 7 pictures,
    // two of them are in the list already, and five are added.
    const std::uint32_t before = textures.list.GetCount();
    ASSERT_TRUE(model->LoadColourSets(Col().c_str(), &pack, &textures.list));
    const ColourSets* c = model->GetColourSets();
    ASSERT_EQ(c->slotCount, 2u);
    EXPECT_EQ(c->designated, 0);
    // Slot 0 is the designated one and has three pictures for four variations, which is accepted;
    // slot 1 has the full four. The variation count is therefore not a minimum for the designated
    // slot.
    EXPECT_EQ(c->variationCount, 4);
    ASSERT_EQ(c->slots[0].count, 3);
    ASSERT_EQ(c->slots[1].count, 4);
    EXPECT_STREQ(c->slots[1].entries[2].name, "kaelin_tex_03.dds");
    // The first picture of each slot came with the mesh; the rest were added.
    EXPECT_EQ(textures.list.GetCount(), before + 5);
    // The entry points at the very texture the list finds by that name, so a picture that came
    // with the mesh is reused and not loaded a second time.
    EXPECT_EQ(c->slots[0].entries[0].texture, textures.list.FindByName("kaelin_face_01.dds"));
    for (std::uint32_t s = 0; s < 2; ++s)
        for (std::int32_t e = 0; e < c->slots[s].count; ++e)
            EXPECT_NE(c->slots[s].entries[e].texture, nullptr);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ActorModelTest, ADamagedOrMissingFileLeavesTheTableEmptyWithTheGamesMessage)
{
    std::string good;
    ASSERT_TRUE(qplat::ReadWholeFile(Col().c_str(), good));
    struct Case {
        std::string bytes;
        const char* tail; // UTF-8 of the message's Japanese end
    };
    // The first two cases break the length: three bytes less cut into the final 32-bit number,
    // four more leave a number that belongs to nothing. The third keeps the layout whole and fails
    // on the texture alone.
    const Case cases[] = {
        {good.substr(0, good.size() - 3), "\xe3\x81\xae\xe3\x83\xad\xe3\x83\xbc\xe3\x83\x89\xe3\x81\xab\xe5\xa4\xb1"
                                          "\xe6\x95\x97\xe3\x81\x97\xe3\x81\xbe\xe3\x81\x97\xe3\x81\x9f"},
        {good + std::string(4, '\0'), "\xe3\x81\xae\xe3\x83\xad\xe3\x83\xbc\xe3\x83\x89"},
        // A name that the pack does not hold.
        {[&] {
             // Offset 4 is just past the first slot's count. Eleven characters replace eleven, so
             // kaelin_face_01.dds becomes nosuchX.dds_01.dds and every later field stays where it
             // was.
             std::string b = good;
             b.replace(4, 11, "nosuchX.dds");
             return b;
         }(),
         "\xe3\x81\xae\xe3\x83\xad\xe3\x83\xbc\xe3\x83\x89"},
    };
    for (const Case& k : cases) {
        // A good table is loaded before each damaged one, so the empty table seen below is the
        // work of the failed load and not left over from the start.
        ASSERT_TRUE(model->LoadColourSets(Col().c_str(), &pack, &textures.list));
        dir.write("Textures.col", k.bytes);
        boxes.clear();
        EXPECT_FALSE(model->LoadColourSets(dir.file("Textures.col").c_str(), &pack, &textures.list));
        EXPECT_EQ(model->GetColourSets()->slotCount, 0u);
        EXPECT_EQ(model->GetColourSets()->slots, nullptr);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Error");
        EXPECT_NE(boxes[0].text.find(k.tail), std::string::npos) << boxes[0].text;
    }
    boxes.clear();
    // A file that cannot be opened has its own message, compared whole below: the path followed
    // directly by the text.
    EXPECT_FALSE(model->LoadColourSets(dir.file("none.col").c_str(), &pack, &textures.list));
    ASSERT_EQ(boxes.size(), 1u);
    const std::string cannotOpen = "\xe3\x81\x8c\xe9\x96\x8b\xe3\x81\x91\xe3\x81\xbe\xe3\x81\x9b\xe3\x82\x93";
    EXPECT_EQ(boxes[0].text, dir.file("none.col") + cannotOpen);
}

TEST_F(ActorModelTest, ClonesShareTheModelAndKeepTheirOwnColoursAndController)
{
    ASSERT_TRUE(model->LoadColourSets(Col().c_str(), &pack, &textures.list));
    // Both the colour choice and the motion are moved off their starting values before cloning, to
    // tell what is copied from what is not: the clone takes over colour 2 but starts at motion 0.
    model->GetColourSets()->slots[1].current = 2;
    model->SetMotion(5, 1);
    std::unique_ptr<CActorModel> clone(model->Clone());
    EXPECT_EQ(clone->GetMesh(), model->GetMesh());
    EXPECT_EQ(model->GetShareCount(), 2);
    EXPECT_NE(clone->GetController(), model->GetController());
    EXPECT_EQ(clone->GetMotion(), 0);
    // Equal slot pointers would make the two share one colour choice. The change to 3 on the
    // clone, with the original still at 2, shows the arrays are separate.
    ASSERT_NE(clone->GetColourSets()->slots, model->GetColourSets()->slots);
    EXPECT_EQ(clone->GetColourSets()->slots[1].current, 2);
    clone->GetColourSets()->slots[1].current = 3;
    EXPECT_EQ(model->GetColourSets()->slots[1].current, 2);
    // A load into the shared mesh would pull it from under the other.
    std::uint8_t* bytes = pack.ReadEntry("kaelin.mdl");
    ASSERT_NE(bytes, nullptr);
    EXPECT_FALSE(clone->LoadFromPack(bytes, "kaelin.mdl", pack.FindEntry("kaelin.mdl")->size, &textures.list,
                                     nullptr, &pack));
    AlignedFree(bytes);
    // The refused load must also leave the shared mesh in place for both.
    EXPECT_EQ(clone->GetMesh(), model->GetMesh());

    // Releasing one keeps the model for the other; the last frees it.
    model.reset();
    EXPECT_EQ(clone->GetShareCount(), 1);
    // The original is gone by now, so finding and advancing a motion here works on a mesh that the
    // clone alone keeps alive.
    EXPECT_EQ(clone->FindMotion("win"), MOTION_WIN);
    clone->SetMotion(MOTION_WIN, 0);
    clone->AdvanceMotion(1.0f);
}

TEST_F(ActorModelTest, MotionsAreFoundByTheirExactNames)
{
    // The table's order is also the mesh's order: the name in slot m must be motion m, which is
    // what lets constants such as MOTION_WIN serve as motion numbers on this model.
    for (int m = 0; m < RACER_MOTION_COUNT; ++m)
        EXPECT_EQ(model->FindMotion(kRacerMotionNames[m]), m) << kRacerMotionNames[m];
    EXPECT_EQ(model->FindMotion("sp_01_recover"), -1) << "the name carries a trailing blank";
    EXPECT_EQ(model->FindMotion("Move"), -1);
    EXPECT_EQ(model->FindMotion(nullptr), -1);
    // An unknown name does not keep the motion that was set before; it leaves the model with -1,
    // so callers must expect GetMotion to return that.
    model->SetMotionByName("nothing", 1);
    EXPECT_EQ(model->GetMotion(), -1);
}

// The per-frame ask by table slot answers as the walk by name does: for
// either table, on a clone, and for the motions of a mesh loaded later.
TEST_F(ActorModelTest, MotionsLookedUpByTableSlotMatchTheLookupByName)
{
    // Compares every slot with the lookup by name, then asks one step outside either end of the
    // table, where the answer must be -1.
    const auto agrees = [](CActorModel& m, const char* const* names, int count) {
        for (int slot = 0; slot < count; ++slot)
            if (m.FindMotionOf(names, count, slot) != m.FindMotion(names[slot]))
                return false;
        return m.FindMotionOf(names, count, -1) == -1 && m.FindMotionOf(names, count, count) == -1;
    };
    // A fixed answer checked on its own, because agrees would also pass if both lookups returned
    // -1 for everything.
    EXPECT_EQ(model->FindMotionOf(kRacerMotionNames, RACER_MOTION_COUNT, MOTION_WIN), MOTION_WIN);
    EXPECT_TRUE(agrees(*model, kRacerMotionNames, RACER_MOTION_COUNT));
    EXPECT_TRUE(agrees(*model, kEnemyMotionNames, kEnemyMotionCount));
    EXPECT_TRUE(agrees(*model, kRacerMotionNames, RACER_MOTION_COUNT)) << "back to the first table";
    std::unique_ptr<CActorModel> clone(model->Clone());
    EXPECT_TRUE(agrees(*clone, kRacerMotionNames, RACER_MOTION_COUNT));

    // The same object loaded with an enemy's mesh: its motions, not Kaelin's.
    char tag[128];
    ASSERT_TRUE(FormatEnemyFolder("pako.mdl", tag, sizeof tag)); // the enemy's pack is tagged by it
    CqenPackFile enemyPack;
    ASSERT_TRUE(enemyPack.OpenKeyed(SampleData("Character/Enemy/Pako/Data.gpk").c_str(), Crc32String(tag),
                                    kGameKeyByte))
        << enemyPack.GetErrorText();
    const PackEntry* mdl = enemyPack.FindEntry("pako.mdl");
    ASSERT_NE(mdl, nullptr);
    CActorModel other;
    EXPECT_TRUE(agrees(other, kEnemyMotionNames, kEnemyMotionCount)) << "no mesh: every slot -1";
    // Asked before the mesh is loaded, so that an answer remembered from this moment would show up
    // as wrong after the load.
    EXPECT_EQ(other.FindMotionOf(kEnemyMotionNames, kEnemyMotionCount, 0), -1);
    std::uint8_t* bytes = enemyPack.ReadEntry(mdl->name);
    ASSERT_NE(bytes, nullptr);
    const bool loaded = other.LoadFromPack(bytes, mdl->name, mdl->size, &textures.list, nullptr, &enemyPack);
    AlignedFree(bytes);
    ASSERT_TRUE(loaded);
    // Slot 0 was -1 before the load, so this proves that the new mesh's motions are in use.
    EXPECT_GE(other.FindMotionOf(kEnemyMotionNames, kEnemyMotionCount, 0), 0);
    EXPECT_TRUE(agrees(other, kEnemyMotionNames, kEnemyMotionCount));
    EXPECT_TRUE(agrees(other, kRacerMotionNames, RACER_MOTION_COUNT));
}

TEST_F(ActorModelTest, BoundsScaleWithTheObjectAndTheRadiusByAHundredth)
{
    // The mesh keeps its box as a centre in a and half sizes in b, while the world box is two
    // corners: a is left and top, b is right and bottom, with y growing upwards. With a centre of
    // 0 and half sizes of 0.01, scale 100 and position (1, 2) give a = (0, 3) and b = (2, 1).
    Segment box;
    Sphere sphere;
    ASSERT_TRUE(model->GetMesh()->GetBoundingBox(&box));
    ASSERT_TRUE(model->GetMesh()->GetBoundingSphere(&sphere));
    model->SetScale(100.0f, 100.0f, 100.0f);
    model->SetPosition(1.0f, 2.0f, 0.0f);
    // The radius takes a hundredth of the scale, so 100 leaves the mesh's own radius unchanged,
    // although the same scale enlarges the box a hundredfold.
    EXPECT_FLOAT_EQ(model->GetRadius(), sphere.radius);
    Segment world;
    model->GetWorldBox(&world);
    EXPECT_FLOAT_EQ(world.a.x, (box.a.x - box.b.x) * 100.0f + 1.0f);
    EXPECT_FLOAT_EQ(world.a.y, (box.a.y + box.b.y) * 100.0f + 2.0f);
    EXPECT_FLOAT_EQ(world.b.x, (box.a.x + box.b.x) * 100.0f + 1.0f);
    EXPECT_FLOAT_EQ(world.b.y, (box.a.y - box.b.y) * 100.0f + 2.0f);
    EXPECT_EQ(world.a.z, 0.0f);
    Sphere s;
    model->GetBoundingSphere(&s);
    EXPECT_FLOAT_EQ(s.centre.x, sphere.centre.x + 1.0f);
    EXPECT_FLOAT_EQ(s.radius, sphere.radius);
}

TEST_F(ActorModelTest, PushApartFollowsTheLineOfCentresAndCapsTheSlide)
{
    std::unique_ptr<CActorModel> other(model->Clone());
    for (CActorModel* m : {model.get(), other.get()})
        m->SetScale(100.0f, 100.0f, 100.0f);
    model->SetPosition(0.0f, 0.0f, 0.0f);
    other->SetPosition(1.0f, 0.0f, 0.0f);
    // Both models have this radius and stand 1 apart, so they overlap by 2r - 1. The first two
    // cases need that to be positive.
    const float r = model->GetRadius();
    struct Case {
        const char* what;
        Vec3 move;
        float factor;
        Vec3 want;
    };
    // Models that are still or parting get half the overlap times the factor, pointing away from
    // the other, here towards -x. Closing ones get minus half their approach instead, whatever the
    // depth. The sideways part counts up to half the approach: for a move of (0.1, 0.2), 0.2 is
    // cut to 0.05 and then halved and reversed to -0.025, the same as for 0.05.
    const Case cases[] = {
        {"still: half the overlap along the centres", Vec3(0, 0, 0), 1.0f, Vec3(-(2 * r - 1) * 0.5f, 0, 0)},
        {"moving apart, with the factor", Vec3(-0.1f, 0, 0), 2.0f, Vec3(-(2 * r - 1), 0, 0)},
        {"closing, slide at exactly half", Vec3(0.1f, 0.05f, 0), 1.0f, Vec3(-0.05f, -0.025f, 0)},
        {"closing, slide capped at half", Vec3(0.1f, 0.2f, 0), 1.0f, Vec3(-0.05f, -0.025f, 0)},
        {"closing, head on", Vec3(0.2f, 0, 0), 1.0f, Vec3(-0.1f, 0, 0)},
    };
    for (const Case& c : cases) {
        model->SetMoveVector(&c.move);
        Vec3 out;
        model->ApplyPushApart(&out, other.get(), c.factor);
        EXPECT_NEAR(out.x, c.want.x, 1e-5f) << c.what;
        EXPECT_NEAR(out.y, c.want.y, 1e-5f) << c.what;
        EXPECT_NEAR(out.z, c.want.z, 1e-5f) << c.what;
    }
    // A body of no mass gets no response.
    const Vec3 closing(0.1f, 0.05f, 0);
    model->SetMoveVector(&closing);
    // The model's own move is passed back in, so it is still closing and the zero response can
    // come only from the zero mass.
    model->SetCollisionParams(model->GetMoveVector(), 0.625f, 250.0f, 0.0f, 1.0f);
    // Starts at 9 so that the zeros below must have been written by the call.
    Vec3 out(9, 9, 9);
    model->ApplyPushApart(&out, other.get(), 1.0f);
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(out.y, 0.0f);
}

TEST_F(ActorModelTest, ConvertingTheTextListWritesItsBinaryBesideItWhole)
{
    // Loose pictures named by absolute paths, as the list names loose files.
    std::vector<std::string> names;
    for (const char* n : {"f1.dds", "f2.dds", "c1.dds", "c2.dds"}) {
        const std::vector<D3DCOLOR> px(16, 0xFF808080u);
        const auto dds = qimg::EncodeDds(D3DFMT_A8R8G8B8, 4, 4, px.data());
        dir.write(n, std::string(dds.begin(), dds.end()));
        // The list is split at blanks and a name holds at most 127 bytes, so the temporary
        // directory's path must have no blanks and be short enough.
        names.push_back(dir.file(n));
    }
    // Each slot is a count and its names, and the list ends with the designated slot and the
    // variation count. There are two slots because this mesh has two.
    dir.write("Textures.txt", "2 " + names[0] + " " + names[1] + "\n2 " + names[2] + " " + names[3] + "\n0 2\n");
    ASSERT_TRUE(model->ConvertColourList(dir.file("Textures.txt").c_str(), &textures.list));
    EXPECT_EQ(model->GetColourSets()->slotCount, 2u);
    ColourSetData want;
    want.slots = {{names[0], names[1]}, {names[2], names[3]}};
    want.variationCount = 2;
    std::string bytes;
    // The expected bytes come from the encoder, fed with the same values by hand, so the
    // comparison covers the conversion's whole output.
    ASSERT_TRUE(EncodeColourSetFile(want, bytes, nullptr));
    EXPECT_EQ(dir.read("Textures.txt.col"), bytes);

    // A word past the name field is refused before anything is written.
    dir.write("Long.txt", "2 " + std::string(128, 'a') + " b\n1 c\n0 1\n");
    EXPECT_FALSE(model->ConvertColourList(dir.file("Long.txt").c_str(), &textures.list));
    // The successful conversion above had filled two slots, so a refused list also empties the
    // table.
    EXPECT_EQ(model->GetColourSets()->slotCount, 0u);
    EXPECT_FALSE(std::ifstream(dir.file("Long.txt.col")).good());
    // A texture that does not load leaves no partial binary either.
    dir.write("Missing.txt", "1 " + dir.file("absent.dds") + "\n1 " + names[2] + "\n0 1\n");
    // The list itself is well formed, with two slots as the mesh needs, so the failure comes from
    // loading the absent picture.
    EXPECT_FALSE(model->ConvertColourList(dir.file("Missing.txt").c_str(), &textures.list));
    EXPECT_FALSE(std::ifstream(dir.file("Missing.txt.col")).good());
}

} // namespace
} // namespace racetest
