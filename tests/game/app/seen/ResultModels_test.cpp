// The result board's racers as the booted game draws them: each model under
// the device state the race draws the racers with, so they look as they
// flew (a blend, a fog or a light left on by the board's pictures would
// wash them out).
#include "SeenGame.h"

#include "engine/app/Application.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/model/Mesh.h"
#include "engine/model/ModelObject.h"
#include "game/race/ActorModel.h"
#include "game/race/Racer.h"
#include "platform/d3d9/D3D9Testing.h"
#include "platform/dinput/KeyCodes.h"

#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using seentest::SeenGame;

// The render states that shape a lit, textured model's colour on the
// screen (the stencil and depth tests only say where it lands).
constexpr D3DRENDERSTATETYPE kLook[] = {
    D3DRS_LIGHTING,      D3DRS_AMBIENT,        D3DRS_FOGENABLE,        D3DRS_FOGCOLOR,
    D3DRS_SPECULARENABLE, D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND,         D3DRS_DESTBLEND,
    D3DRS_BLENDOP,       D3DRS_ALPHATESTENABLE, D3DRS_COLORWRITEENABLE, D3DRS_TEXTUREFACTOR,
    D3DRS_DIFFUSEMATERIALSOURCE, D3DRS_COLORVERTEX,
};

using Look = std::map<std::uint64_t, std::uint64_t>;

std::string Describe(const Look& look)
{
    std::ostringstream out;
    for (const auto& [state, value] : look)
        out << state << "=" << std::hex << value << std::dec << " ";
    return out.str();
}

// The look of every draw of a racer's model in the next frame, from the
// device's state at the frame's start and the calls the frame makes.
std::vector<Look> RacerDrawLooks(playtest::CPlayHarness& game, CSceneDirector* director)
{
    CGraphicsDevice* graphics = director->GetApplication()->GetGraphicsDevice();
    IDirect3DDevice9* device = graphics != nullptr ? graphics->GetD3DDevice() : nullptr;
    if (device == nullptr)
        return {};
    std::set<std::uint64_t> buffers;
    for (int k = 0; k < 4; ++k) {
        CActorModel* body = director->GetRacer(k)->GetBody();
        CMesh* mesh = body != nullptr ? body->GetMesh() : nullptr;
        for (std::uint32_t i = 0; mesh != nullptr && mesh->GetModelObject(i) != nullptr; ++i)
            buffers.insert(reinterpret_cast<std::uintptr_t>(mesh->GetModelObject(i)->GetVertexBuffer()));
    }
    Look state;
    for (D3DRENDERSTATETYPE s : kLook) {
        DWORD value = 0;
        device->GetRenderState(s, &value);
        state[s] = value;
    }
    qplat::D3D9ClearTrace(device);
    qplat::D3D9SetTracing(device, true);
    game.Frame();
    qplat::D3D9SetTracing(device, false);
    std::vector<Look> looks;
    std::uint64_t stream = 0;
    for (const qplat::D3D9Call& call : qplat::D3D9Trace(device)) {
        if (call.method == "SetRenderState" && state.count(call.a) != 0)
            state[call.a] = call.b;
        else if (call.method == "SetStreamSource" && call.a == 0)
            stream = call.b;
        else if (call.method == "DrawIndexedPrimitive" && buffers.count(stream) != 0)
            looks.push_back(state);
    }
    qplat::D3D9ClearTrace(device);
    return looks;
}

TEST_F(SeenGame, TheResultDrawsItsRacersUnderTheRacesDeviceState)
{
    Boot();
    EnterVersusSetup();
    game.Press(DIK_UP);
    game.Press(DIK_Z);
    ASSERT_TRUE(game.At(SCENE_LOCAL_RACE, 2000));
    for (int f = 0; f < 600; ++f)
        game.Frame();
    // The race draws a racer plainly, and additively for a glow or a
    // blink: its plain look is the one most of its draws have.
    std::map<Look, int> race;
    for (int f = 0; f < 5; ++f)
        for (const Look& look : RacerDrawLooks(game, director))
            ++race[look];
    ASSERT_FALSE(race.empty()) << "no racer drawn in the race";
    Look plain;
    int most = 0;
    for (const auto& [look, count] : race)
        if (count > most) {
            plain = look;
            most = count;
        }
    EXPECT_EQ(plain[D3DRS_SRCBLEND], std::uint64_t(D3DBLEND_SRCALPHA));
    EXPECT_EQ(plain[D3DRS_DESTBLEND], std::uint64_t(D3DBLEND_INVSRCALPHA));

    ASSERT_TRUE(game.At(SCENE_RESULT, 30000)) << "the race reaches its result";
    for (int f = 0; f < 60; ++f)
        game.Frame();
    const std::vector<Look> result = RacerDrawLooks(game, director);
    ASSERT_GE(result.size(), 4u) << "the result draws its four racers";
    for (const Look& look : result)
        EXPECT_EQ(Describe(look), Describe(plain));
    CloseAndEnd();
}

} // namespace
