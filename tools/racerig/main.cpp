// Races the sample data set's stage with four racers on scripted pads and
// prints a hash of the race state after every frame, one "<frame> <hash>"
// line each, so that two runs (other processes, other window sizes, other
// machines) can be compared line by line.
//   racehash --data <Data folder> [--stage N] [--frames N] [--size WxH]
//            [--seed N] [--perturb FRAME:RACER] [--trace N] [--computers]
// --computers races four computer racers in place of the scripted pads.
// --scenes boots the whole game instead and runs the race through its scene
// director (racer 0 on the script, the others too unless --computers makes
// them computers); the data folder must then be the Data beside the program,
// which the build links there.
// --trace N also writes every racer's place and state and the course's
// distance to stderr every N frames, to see what the race did.
// --perturb gives one racer one extra flap at one frame: the harness's own
// test that a single different input shows.
#include "RaceRig.h"
#include "SceneRig.h"

#include "game/app/GameGlobals.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool ParseInt(const char* text, long min, long max, long* out)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < min || v > max)
        return false;
    *out = v;
    return true;
}

int Usage()
{
    std::fprintf(stderr, "usage: racehash --data <Data folder> [--stage N] [--frames N] [--size WxH] [--seed N] "
                         "[--perturb FRAME:RACER] [--trace N] [--computers] [--scenes]\n");
    return 2;
}

void Perturb(long frame, long perturbFrame, long perturbRacer, PadState pads[4])
{
    if (frame != perturbFrame)
        return;
    pads[perturbRacer].held[22] = 1;
    pads[perturbRacer].pressed[22] = 1;
}

// Opens the rig, races it on the script and prints each frame's hash;
// `after` sees every frame once it is printed.
template <class Rig, class AfterFrame>
int Race(Rig& rig, const racerig::RigOptions& options, long frames, long perturbFrame, long perturbRacer,
         AfterFrame after)
{
    std::string error;
    if (!rig.Open(options, &error)) {
        std::fprintf(stderr, "racehash: %s\n", error.c_str());
        return 1;
    }
    racerig::CScriptedPads script(options.seed);
    PadState pads[4] = {};
    for (long f = 0; f < frames; ++f) {
        script.Next(pads);
        Perturb(f, perturbFrame, perturbRacer, pads);
        rig.Update(pads);
        std::printf("%ld %016llx\n", f, static_cast<unsigned long long>(rig.Hash()));
        after(f);
    }
    rig.Close();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    racerig::RigOptions options;
    long frames = 3600;
    long perturbFrame = -1;
    long perturbRacer = 0;
    long trace = 0;
    bool scenes = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--computers") {
            options.computers = true;
            continue;
        }
        if (a == "--scenes") {
            scenes = true;
            continue;
        }
        if (i + 1 >= argc)
            return Usage();
        const char* v = argv[++i];
        long n = 0;
        if (a == "--data") {
            options.dataFolder = v;
        } else if (a == "--stage" && ParseInt(v, 0, kStageCount - 1, &n)) {
            options.stage = static_cast<int>(n);
        } else if (a == "--frames" && ParseInt(v, 1, 1000000, &n)) {
            frames = n;
        } else if (a == "--seed" && ParseInt(v, 0, 0xFFFFFFFFL, &n)) {
            options.seed = static_cast<std::uint32_t>(n);
        } else if (a == "--size") {
            int w = 0;
            int h = 0;
            if (std::sscanf(v, "%dx%d", &w, &h) != 2 || w < 64 || h < 48 || w > 4096 || h > 4096)
                return Usage();
            options.width = w;
            options.height = h;
        } else if (a == "--trace" && ParseInt(v, 1, 1000000, &n)) {
            trace = n;
        } else if (a == "--perturb") {
            long f = 0;
            long r = 0;
            const char* colon = std::strchr(v, ':');
            if (colon == nullptr || !ParseInt(std::string(v, colon).c_str(), 0, 1000000, &f) ||
                !ParseInt(colon + 1, 0, 3, &r))
                return Usage();
            perturbFrame = f;
            perturbRacer = r;
        } else {
            return Usage();
        }
    }
    if (options.dataFolder.empty())
        return Usage();
    if (scenes) {
        racerig::CSceneRig rig;
        return Race(rig, options, frames, perturbFrame, perturbRacer, [](long) {});
    }
    racerig::CRaceRig rig;
    return Race(rig, options, frames, perturbFrame, perturbRacer, [&](long f) {
        if (trace > 0 && f % trace == 0) {
            std::fprintf(stderr, "frame %ld: travelled %.2f segment %u phase %d goal %d\n", f,
                         static_cast<double>(rig.Course().GetTravelled()), rig.Course().GetSegment(), GetRacePhase(),
                         IsGoalReached());
            for (int i = 0; i < 4; ++i) {
                CRacer& r = rig.Racer(i);
                const Vec3 p = r.GetPosition();
                std::fprintf(stderr,
                             "  racer %d at (%.2f, %.2f) v (%.3f, %.3f) action %d "
                             "motion %d out %d score %d spell %d\n",
                             i, static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(r.GetVx()),
                             static_cast<double>(r.GetVy()), r.GetAction(), r.GetMotionState(), r.GetKnockOut(),
                             r.GetScore(), r.IsSpellActive() ? 1 : 0);
            }
        }
    });
}
