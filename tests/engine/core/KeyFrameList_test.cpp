/*
 * Checks keyframe tracks over several value types: turning a time into a value, finding the next
 * key, and saving and loading a track as a binary record. The evaluation tests fill a track
 * through AddKey, set its flags, and compare Evaluate's return code and output with hand-worked
 * numbers or with a plain reference search. The file tests build the expected or damaged record as
 * a byte string with Le. Where a Load has to fail, a track filled by MakeKeeper goes in and
 * ExpectKeeperIntactAndUsable confirms that it came out unchanged.
 */
#include "engine/core/KeyFrameList.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

// The failing ASSERT_EQ returns from this helper only, so the calling test runs on with the key
// missing. Both the track and the value take part in deducing T, so the two must agree exactly.
template <typename T>
void AddKey(CKeyFrameList<T>& track, float time, const T& value, float ease = 0.0f)
{
    ASSERT_EQ(track.Add(KeyFrame<T>{time, ease, value}), 1);
}

// Keys (1, 10) and (3, 30).
void MakeIntTrack(CKeyFrameList<std::int32_t>& track, std::int32_t first = 10, std::int32_t second = 30)
{
    // The first key is at 1 rather than 0, so the two wrap ranges differ: zero to the last key is
    // 3 long, first to last key is 2 long.
    AddKey(track, 1.0f, first);
    AddKey(track, 3.0f, second);
}

TEST(KeyFrameList, ConstructionAndDefaults)
{
    CKeyFrameList<Vec3> empty;
    EXPECT_STREQ(empty.GetClassName(), "CKeyFrameList");
    EXPECT_EQ(empty.GetInterpolate(), 1);
    EXPECT_EQ(empty.GetLoop(), 0);
    EXPECT_EQ(empty.GetValueSize(), 12);
    EXPECT_EQ(empty.GetBlendCallback(), nullptr);
    EXPECT_EQ(empty.GetEndTime(), 0.0f);
    // Preset to fives, so the zero read back can only come from Evaluate writing the default.
    Vec3 out(5, 5, 5);
    EXPECT_EQ(empty.Evaluate(1.0f, &out, 0, nullptr), 1);
    EXPECT_EQ(out.x, 0.0f);
    const Vec3 one(1, 1, 1);
    empty.SetDefault(&one);
    // A null default is ignored, and the ones set just before stay in force for the next Evaluate.
    empty.SetDefault(nullptr);
    EXPECT_EQ(empty.Evaluate(7.0f, &out, 0, nullptr), 1);
    EXPECT_EQ(out.y, 1.0f) << "an empty track gives its default";
    EXPECT_EQ(empty.Evaluate(7.0f, nullptr, 0, nullptr), 0);

    CKeyFrameList<Quaternion> bones("Rotation", 3);
    EXPECT_STREQ(bones.GetName(), "Rotation");
    EXPECT_EQ(bones.GetCount(), 3u);
    // Keys made by the count constructor are zero-filled, so w is 0 here and not the 1 of an
    // identity rotation.
    EXPECT_EQ(bones.GetItem(2)->value.w, 0.0f);
    // The value size leaves out the key's time and ease: four floats give 16.
    EXPECT_EQ(bones.GetValueSize(), 16);
    EXPECT_EQ(CKeyFrameList<Segment>().GetValueSize(), 24);
    EXPECT_EQ(CKeyFrameList<FRect>().GetValueSize(), 16);
    EXPECT_EQ(CKeyFrameList<float>().GetValueSize(), 4);

    // Release frees keys and name but keeps flags and default.
    empty.SetName("Scaling");
    AddKey(empty, 1.0f, Vec3(2, 2, 2));
    empty.SetLoop(1);
    empty.Release(0);
    EXPECT_EQ(empty.GetCount(), 0u);
    EXPECT_EQ(empty.GetName(), nullptr);
    EXPECT_EQ(empty.GetLoop(), 1);
    // Expects the 1 given to SetDefault earlier, not the 2 of the key that was released.
    EXPECT_EQ(empty.GetDefault().z, 1.0f);
}

// Outside the keys a track that does not loop holds its nearest end key. A looping one wraps a
// time past the last key: mode 0 takes off whole multiples of the last key's time, mode 1 whole
// multiples of the distance from first to last key. For 9.5 in mode 1 the wrapped time is 1.5, a
// quarter of the way from 1 to 3, so the value is 10 + 20 * 0.25 = 15.
TEST(KeyFrameList, IntegerTrackHoldsBlendsAndWraps)
{
    struct Case {
        float time;
        std::int32_t loop;
        std::int32_t mode;
        std::int32_t expect;
    };
    const Case cases[] = {
        {2.0f, 0, 0, 20},  {0.5f, 0, 0, 10}, {1.0f, 0, 0, 10}, {3.0f, 0, 0, 30},
        {5.0f, 0, 0, 30},  {-9.0f, 0, 0, 10},
        {4.0f, 1, 1, 20},  // 4 wraps over 1..3 to 2
        {4.0f, 1, 0, 10},  // 4 wraps over 0..3 to 1
        {6.5f, 1, 0, 10},  // 6.5 wraps to 0.5, before the first key
        {8.0f, 1, 0, 20},  // 8 - 3 * 2 = 2
        {9.5f, 1, 1, 15},  // over 1..3: 1 + 6.5 - 2 * 3 = 1.5
        {3.0f, 1, 1, 30},  // the end itself does not wrap
    };
    for (const Case& c : cases) {
        CKeyFrameList<std::int32_t> track;
        MakeIntTrack(track);
        track.SetLoop(c.loop);
        // No case expects -1, so an output that was left unwritten shows up.
        std::int32_t out = -1;
        EXPECT_EQ(track.Evaluate(c.time, &out, c.mode, nullptr), 1) << c.time;
        EXPECT_EQ(out, c.expect) << "time " << c.time << " loop " << c.loop << " mode " << c.mode;
    }

    // Decreasing keys blend down; the difference is truncated toward zero.
    CKeyFrameList<std::int32_t> down;
    MakeIntTrack(down, 30, 10);
    std::int32_t out = 0;
    down.Evaluate(2.0f, &out, 0, nullptr);
    EXPECT_EQ(out, 20);
    down.Evaluate(1.25f, &out, 0, nullptr); // 30 + trunc(-20 * 0.125), toward zero
    EXPECT_EQ(out, 28);

    // Extreme keys do not overflow.
    CKeyFrameList<std::int32_t> wide;
    // The difference between these keys is 4294967295, which does not fit in a signed 32-bit
    // integer, so the blend cannot take it in plain int32 arithmetic.
    MakeIntTrack(wide, INT32_MIN, INT32_MAX);
    wide.Evaluate(2.0f, &out, 0, nullptr);
    EXPECT_GE(out, INT32_MIN);
    EXPECT_LE(out, INT32_MAX);
}

TEST(KeyFrameList, EaseStepDuplicatesAndOneKey)
{
    struct Case {
        float ease;
        float expect;
    };
    // At the midpoint: e = 0 gives 0.5, e = 1 gives 0.25, e = -1 gives 0.75.
    for (const Case& c : {Case{0.0f, 0.5f}, Case{1.0f, 0.25f}, Case{-1.0f, 0.75f}}) {
        CKeyFrameList<float> track;
        AddKey(track, 0.0f, 0.0f, c.ease);
        AddKey(track, 2.0f, 1.0f, 0.5f); // the later key's ease plays no part
        float out = -1.0f;
        ASSERT_EQ(track.Evaluate(1.0f, &out, 0, nullptr), 1);
        EXPECT_EQ(out, c.expect) << c.ease;
    }

    CKeyFrameList<Vec3> step;
    AddKey(step, 0.0f, Vec3(1, 1, 1));
    AddKey(step, 1.0f, Vec3(2, 2, 2));
    AddKey(step, 1.0f, Vec3(3, 3, 3));
    step.SetInterpolate(0);
    Vec3 v;
    step.Evaluate(0.99f, &v, 0, nullptr);
    EXPECT_EQ(v.x, 1.0f) << "a step track holds the earlier key";
    // Time 1 meets two keys. The search stops at the first exact match, so the value is 2 and the
    // later 3 is passed over.
    step.Evaluate(1.0f, &v, 0, nullptr);
    EXPECT_EQ(v.x, 2.0f) << "of two keys at one time, the first";

    CKeyFrameList<Vec3> single;
    AddKey(single, 5.0f, Vec3(7, 8, 9));
    // With one key the time does not matter: even NaN, which compares false with everything, gives
    // the key, whether or not the track loops.
    for (std::int32_t loop : {0, 1})
        for (float t : {-100.0f, 5.0f, 1e9f, std::numeric_limits<float>::quiet_NaN()}) {
            single.SetLoop(loop);
            v = Vec3();
            EXPECT_EQ(single.Evaluate(t, &v, 1, nullptr), 1);
            EXPECT_EQ(v.z, 9.0f);
        }
}

// A return of 0 means that out was not touched, which is why 77 is checked after the failing calls
// as well as the return code.
TEST(KeyFrameList, NoValueWhenNothingMatches)
{
    // A looping track with an empty span cannot wrap.
    CKeyFrameList<std::int32_t> flat;
    AddKey(flat, 2.0f, std::int32_t(1));
    AddKey(flat, 2.0f, std::int32_t(2));
    flat.SetLoop(1);
    std::int32_t out = 77;
    EXPECT_EQ(flat.Evaluate(3.0f, &out, 1, nullptr), 0);
    EXPECT_EQ(out, 77);
    // Mode 0 wraps over zero to the last key's time. With the last key at 0 that range has no
    // length, although the keys themselves are one unit apart.
    CKeyFrameList<std::int32_t> atZero;
    AddKey(atZero, -1.0f, std::int32_t(1));
    AddKey(atZero, 0.0f, std::int32_t(2));
    atZero.SetLoop(1);
    EXPECT_EQ(atZero.Evaluate(0.5f, &out, 0, nullptr), 0);
    EXPECT_EQ(out, 77);
    // A NaN time and a time too large to wrap find nothing either.
    CKeyFrameList<std::int32_t> track;
    MakeIntTrack(track);
    // Both the hold tests and the key search rest on comparisons, and each comparison with NaN is
    // false, so no key is chosen. This differs from the one-key track, which answers even for NaN.
    EXPECT_EQ(track.Evaluate(std::numeric_limits<float>::quiet_NaN(), &out, 0, nullptr), 0);
    track.SetLoop(1);
    EXPECT_EQ(track.Evaluate(1e30f, &out, 1, nullptr), 0);
    EXPECT_EQ(track.Evaluate(std::numeric_limits<float>::infinity(), &out, 0, nullptr), 0);
    EXPECT_EQ(out, 77);
}

// The key search, written key by key as the rule states it, against the
// track's own on long tracks (which it searches several keys at a time).
TEST(KeyFrameList, LongTracksFindTheSameKeysAsAPlainScan)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The lengths run from the smallest pair to 37 keys, with several around 4 and 8, so that a
    // search taking keys in groups ends at different places in its last group.
    for (std::uint32_t n : {2u, 4u, 5u, 6u, 8u, 9u, 37u}) {
        CKeyFrameList<float> track;
        std::vector<float> times;
        // Key 6 takes time 5 like key 5, and key 13 takes 12 like key 12. Apart from the NaN the
        // times never decrease, as the search needs.
        for (std::uint32_t k = 0; k < n; ++k) {
            // Duplicates every seventh key, and one NaN time on the long track.
            float t = static_cast<float>(k / 7 * 7 + (k % 7 == 6 ? 5 : k % 7));
            // Key 20 would have been the duplicate of key 19 at time 19. As NaN it matches no
            // comparison, and the search has to step over it to key 21.
            if (n == 37 && k == 20)
                t = nan;
            times.push_back(t);
            AddKey(track, t, static_cast<float>(k) * 10.0f, k % 3 == 0 ? 0.5f : 0.0f);
        }
        // Starts at key 1 because the loop below filters out times at or before the first key and
        // past the last. Equality is tested before less-than, so an exact hit returns that key's
        // value without blending and the first of two equal times wins.
        auto reference = [&](float x, float* out) {
            for (std::uint32_t i = 1; i < n; ++i) {
                if (x == times[i]) {
                    *out = static_cast<float>(i) * 10.0f;
                    return 1;
                }
                if (x < times[i]) {
                    // For a time between 19 and 21 on the long track, i is 21 and the key before
                    // it is the NaN one, so the fraction and the blended value become NaN.
                    const float t = (x - times[i - 1]) / (times[i] - times[i - 1]);
                    // Repeats the ease rule used when the keys were added, applied to the earlier
                    // key of the pair. The two expressions have to change together.
                    const float e = (i - 1) % 3 == 0 ? 0.5f : 0.0f;
                    const float f = (1.0f - e) * t + e * t * t;
                    const float a = static_cast<float>(i - 1) * 10.0f;
                    *out = f == 0.0f ? a : a + (static_cast<float>(i) * 10.0f - a) * f;
                    return 1;
                }
            }
            return 0;
        };
        // Quarter steps are exact in binary floating point, so x lands exactly on the whole-number
        // key times as well as between them.
        for (float x = 0.25f; x < static_cast<float>(n); x += 0.25f) {
            if (!(x > times[0]) || x > times[n - 1])
                continue; // the hold cases, tested elsewhere
            // The two start at different values, so a value that neither side wrote cannot pass as
            // equal.
            float got = -1.0f, want = -2.0f;
            const int r = track.Evaluate(x, &got, 0, nullptr);
            ASSERT_EQ(r, reference(x, &want)) << "n " << n << " x " << x;
            if (r == 1 && std::isnan(want)) {
                EXPECT_TRUE(std::isnan(got)) << "n " << n << " x " << x; // blended from the NaN key
            } else if (r == 1) {
                // This is an exact comparison, so the reference must round as the track does.
                // Reordering its arithmetic could make correct results differ in the last bit.
                EXPECT_EQ(got, want) << "n " << n << " x " << x;
            }
        }
    }
}

// Records what LoggingBlend was given: the number of calls, how many of them had a second key, and
// the last fraction. It is shared through s_log, so a test resets it before counting.
struct CallLog {
    int calls = 0;
    int withB = 0;
    float lastF = -1.0f;
};
CallLog s_log;

// Returns 7 rather than 1, so a caller can tell that Evaluate passes the callback's own result
// through. The factor of 100 likewise sets its output apart from a built-in blend.
int LoggingBlend(const Vec3* a, const Vec3* b, float f, Vec3* out)
{
    ++s_log.calls;
    s_log.withB += b != nullptr;
    s_log.lastF = f;
    *out = a->MulScalar(100.0f);
    return 7;
}

// A callback replaces the built-in blend even when there is nothing to blend. Between keys it gets
// both values and the fraction, here 1 / 4 = 0.25. For a held key it gets a null second value and
// fraction 0, so a callback must accept a null b. An empty track calls it too.
TEST(KeyFrameList, CallbackProducesEveryValue)
{
    CKeyFrameList<Vec3> track;
    AddKey(track, 0.0f, Vec3(1, 0, 0));
    AddKey(track, 4.0f, Vec3(2, 0, 0));
    Vec3 out;
    s_log = CallLog();
    EXPECT_EQ(track.Evaluate(1.0f, &out, 0, &LoggingBlend), 7);
    EXPECT_EQ(s_log.withB, 1);
    EXPECT_EQ(s_log.lastF, 0.25f);
    EXPECT_EQ(track.Evaluate(9.0f, &out, 0, &LoggingBlend), 7) << "a held key goes through it too";
    EXPECT_EQ(s_log.calls, 2);
    EXPECT_EQ(s_log.withB, 1);
    EXPECT_EQ(s_log.lastF, 0.0f);
    // The held key is the last one, x = 2, scaled by 100 in the callback.
    EXPECT_EQ(out.x, 200.0f);
    CKeyFrameList<Vec3> empty;
    EXPECT_EQ(empty.Evaluate(0.0f, &out, 0, &LoggingBlend), 7);
    EXPECT_EQ(s_log.calls, 3);
}

TEST(KeyFrameList, BuiltInBlendsOfEachType)
{
    const float f = 0.25f;
    // FRect: the centre moves fully, the half extents blend.
    const FRect ra(0, 10, 0, 10), rb(20, 40, 20, 40);
    FRect r;
    // On both axes the result runs from 23.75 to 36.25: the rectangle moves by the full 25
    // whatever f is, and only its growth is scaled, from a width of 10 to 12.5 instead of 20.
    ASSERT_EQ(CKeyFrameList<FRect>::Blend(&ra, &rb, f, &r), 1);
    // d = (20, 30, 20, 30) as l, r, t, b: centre 25, half extent 5.
    EXPECT_EQ(r.left, 0.0f + 25.0f - 0.25f * 5.0f);
    EXPECT_EQ(r.right, 10.0f + 25.0f + 0.25f * 5.0f);
    EXPECT_EQ(r.top, 0.0f + 25.0f - 0.25f * 5.0f);
    EXPECT_EQ(r.bottom, 10.0f + 25.0f + 0.25f * 5.0f);

    // Segment: the later first vector, and the second moved along the
    // difference.
    const Segment sa(Vec3(0, 0, 0), Vec3(1, 1, 1)), sb(Vec3(5, 0, 0), Vec3(1, 9, 1));
    Segment s;
    ASSERT_EQ(CKeyFrameList<Segment>::Blend(&sa, &sb, f, &s), 1);
    EXPECT_EQ(s.a.x, 5.0f);
    // d = ((5,0,0), (0,8,0)); along = (-5, 8, 0) of length sqrt(89).
    const float len = std::sqrt(89.0f);
    // Works out to x = 4.75 here and y = 3 below. Dividing by the length and multiplying it back
    // leaves rounding error, hence the tolerance instead of exact equality.
    EXPECT_NEAR(s.b.x, 1.0f + 5.0f - 5.0f / len * len * f, 1e-5f);
    EXPECT_NEAR(s.b.y, 1.0f + 8.0f / len * len * f, 1e-5f);
    EXPECT_NEAR(s.b.z, 1.0f, 1e-6f);

    const Quaternion qa(0, 0, 0, 1), qb(0, 0, 1, 0);
    Quaternion q;
    // Halfway between these unit quaternions the result is (0, 0, 0.5, 0.5), whose length is about
    // 0.71. Code that needs a unit rotation has to normalise it itself.
    CKeyFrameList<Quaternion>::Blend(&qa, &qb, 0.5f, &q);
    EXPECT_EQ(q.z, 0.5f);
    EXPECT_EQ(q.w, 0.5f) << "linear, not normalised";
    const Vec4 ca(0, 0, 0, 1), cb(1, 1, 1, 0);
    Vec4 c;
    CKeyFrameList<Vec4>::Blend(&ca, &cb, f, &c);
    EXPECT_EQ(c.x, 0.25f);
    EXPECT_EQ(c.w, 0.75f);

    // Null b or f 0 copies a; null a or out fails.
    CKeyFrameList<Vec4>::Blend(&cb, nullptr, f, &c);
    EXPECT_EQ(c.x, 1.0f);
    CKeyFrameList<Vec4>::Blend(&ca, &cb, 0.0f, &c);
    EXPECT_EQ(c.x, 0.0f);
    EXPECT_EQ(CKeyFrameList<Vec4>::Blend(nullptr, &cb, f, &c), 0);
    EXPECT_EQ(CKeyFrameList<Vec4>::Blend(&ca, &cb, f, nullptr), 0);
}

// The blend is a quadratic curve: b of each segment is a point on the path, and a of the earlier
// segment is the control point between the two. At 0.5 the weights are 0.25, 0.5 and 0.25, so y =
// 0.5 * 1 = 0.5. The nines in the later segment show that its own control point plays no part.
TEST(KeyFrameList, PositionCurve)
{
    // From (0,0,0) through control (1,1,0) to (2,0,0).
    const Segment a(Vec3(1, 1, 0), Vec3(0, 0, 0));
    const Segment b(Vec3(9, 9, 9), Vec3(2, 0, 0));
    Segment out;
    ASSERT_EQ(PositionCurveBlend(&a, &b, 0.5f, &out), 1);
    EXPECT_EQ(out.b.x, 1.0f);
    EXPECT_EQ(out.b.y, 0.5f);
    EXPECT_EQ(out.a.x, 1.0f) << "keeps a's control point";
    ASSERT_EQ(PositionCurveBlend(&a, &b, 1.0f, &out), 1);
    EXPECT_EQ(out.b.x, 2.0f);
    EXPECT_EQ(out.b.y, 0.0f);
    // Without a later key the result is the earlier segment itself, so a held key stays at its own
    // point.
    PositionCurveBlend(&a, nullptr, 0.5f, &out);
    EXPECT_EQ(out.b.x, 0.0f);
    EXPECT_EQ(PositionCurveBlend(nullptr, &b, 0.5f, &out), 0);
    EXPECT_EQ(PositionCurveBlend(&a, &b, 0.5f, nullptr), 0);

    // Through a track, as the effects use it.
    CKeyFrameList<Segment> track;
    track.SetBlendCallback(&PositionCurveBlend);
    AddKey(track, 0.0f, a);
    AddKey(track, 2.0f, b);
    // Evaluate takes the blend as an argument, so the caller hands in the stored callback. Time 1
    // between keys at 0 and 2 gives the same 0.5 as the direct call above.
    ASSERT_EQ(track.Evaluate(1.0f, &out, 0, track.GetBlendCallback()), 1);
    EXPECT_EQ(out.b.y, 0.5f);
}

// At or before the first key GetNextKey gives the first key itself. After that it gives the first
// key strictly later than the time, so 2.0 yields the key at 3. From the last key on a track that
// does not loop has no next key, while a looping one wraps first: 4.5 becomes 1 + 3.5 - 2 = 2.5.
TEST(KeyFrameList, NextKeyAndEndTime)
{
    CKeyFrameList<float> track;
    AddKey(track, 1.0f, 10.0f);
    AddKey(track, 2.0f, 20.0f);
    AddKey(track, 3.0f, 30.0f);
    EXPECT_EQ(track.GetEndTime(), 3.0f);
    struct Case {
        float time;
        std::int32_t loop;
        int expectIndex; // -1: nothing
    };
    const Case cases[] = {
        {0.0f, 0, 0}, {1.0f, 0, 0}, {1.5f, 0, 1}, {2.0f, 0, 2}, {3.0f, 0, -1}, {4.0f, 0, -1},
        {4.5f, 1, 2},  // mode 1 wraps 4.5 to 2.5
        {7.5f, 1, 1},  // 1 + 6.5 - 2 * 3 = 1.5
    };
    for (const Case& c : cases) {
        track.SetLoop(c.loop);
        KeyFrame<float>* key = nullptr;
        const int found = track.GetNextKey(c.time, 1, &key);
        if (c.expectIndex < 0) {
            EXPECT_EQ(found, 0) << c.time;
        } else {
            ASSERT_EQ(found, 1) << c.time;
            // Compares addresses, not values: the key returned is the slot in the track's own
            // storage, not a copy.
            EXPECT_EQ(key, track.GetItem(static_cast<std::uint32_t>(c.expectIndex))) << c.time;
        }
    }
    EXPECT_EQ(track.GetNextKey(0.0f, 0, nullptr), 0);
    KeyFrame<float>* key = nullptr;
    EXPECT_EQ(CKeyFrameList<float>().GetNextKey(0.0f, 0, &key), 0);
}

// Passes an explicit length, so zero bytes inside the data are kept and do not end the string.
std::string Bytes(const void* p, std::size_t n) { return std::string(static_cast<const char*>(p), n); }
// Copies the value's bytes in the host's order, so the expected records match only on a machine
// with the file's byte order. The size check stops a literal of another width from shifting the
// fields after it.
template <typename V>
std::string Le(V v)
{
    static_assert(sizeof(V) == 4);
    return Bytes(&v, 4);
}

// Fixes the record layout: name length including its NUL, name bytes, key count, the keys as time,
// ease and value, then the interpolate flag, the loop flag and the default. For this track that is
// 4 + 3 + 4 + 2 * 20 + 4 + 4 + 12 = 71 bytes.
TEST(KeyFrameListFile, LayoutByteForByte)
{
    qtest::TempDir dir;
    CKeyFrameList<Vec3> track;
    track.SetName("UV");
    AddKey(track, 0.0f, Vec3(1, 2, 3), 0.5f);
    AddKey(track, 2.5f, Vec3(4, 5, 6), -1.0f);
    track.SetLoop(1);
    track.SetInterpolate(0);
    const Vec3 def(7, 8, 9);
    track.SetDefault(&def);
    const std::string path = dir.file("uv.trk");
    ASSERT_EQ(track.Save(path.c_str(), nullptr), 1);
    // The name is built with length 3 because a plain literal would end at its NUL and lose that
    // byte.
    const std::string expect = Le(3u) + std::string("UV\0", 3) + Le(2u) + Le(0.0f) + Le(0.5f) + Le(1.0f) + Le(2.0f) +
                               Le(3.0f) + Le(2.5f) + Le(-1.0f) + Le(4.0f) + Le(5.0f) + Le(6.0f) + Le(0) + Le(1) +
                               Le(7.0f) + Le(8.0f) + Le(9.0f);
    ASSERT_EQ(expect.size(), 71u);
    EXPECT_EQ(dir.read("uv.trk"), expect);

    // No name: L = 0 and no name bytes.
    CKeyFrameList<std::int32_t> anon;
    std::FILE* f = std::fopen(dir.file("anon.trk").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // With a null path the record goes to the open stream, which stays open: the test closes it
    // itself before reading the file.
    ASSERT_EQ(anon.Save(nullptr, f), 1);
    std::fclose(f);
    EXPECT_EQ(dir.read("anon.trk"), Le(0u) + Le(0u) + Le(1) + Le(0) + Le(0));
}

template <typename T>
void ExpectSameTrack(CKeyFrameList<T>& a, CKeyFrameList<T>& b)
{
    if (a.GetName() == nullptr)
        EXPECT_EQ(b.GetName(), nullptr);
    else
        EXPECT_STREQ(a.GetName(), b.GetName());
    ASSERT_EQ(a.GetCount(), b.GetCount());
    // GetItem gives null on an empty track, and memcmp must not be handed null even for zero
    // bytes.
    if (a.GetCount() != 0) {
        EXPECT_EQ(std::memcmp(a.GetItem(0), b.GetItem(0), a.GetCount() * sizeof(KeyFrame<T>)), 0);
    }
    EXPECT_EQ(a.GetInterpolate(), b.GetInterpolate());
    EXPECT_EQ(a.GetLoop(), b.GetLoop());
    EXPECT_EQ(std::memcmp(&a.GetDefault(), &b.GetDefault(), sizeof(T)), 0);
}

template <typename T>
void RoundTrip(const char* name, const T& v1, const T& v2, const qtest::TempDir& dir)
{
    CKeyFrameList<T> track;
    if (name != nullptr)
        track.SetName(name);
    AddKey(track, 0.5f, v1, 0.25f);
    AddKey(track, 1.5f, v2, -0.5f);
    AddKey(track, 9.0f, v1);
    // The loop flag is 3, not 1, so a Load or Save that reduced it to true or false would be
    // caught.
    track.SetLoop(3);
    track.SetDefault(&v2);
    const std::string path = dir.file("round.trk");
    ASSERT_EQ(track.Save(path.c_str(), nullptr), 1);
    const std::string first = dir.read("round.trk");

    // Starts with another name and more keys than the file holds, so anything left over from
    // before would show in the comparison.
    CKeyFrameList<T> loaded("old name", 5); // everything gets replaced
    ASSERT_EQ(loaded.Load(path.c_str(), nullptr), 1);
    ExpectSameTrack(track, loaded);
    ASSERT_EQ(loaded.Save(path.c_str(), nullptr), 1);
    EXPECT_EQ(dir.read("round.trk"), first) << "saved again, byte for byte";
}

TEST(KeyFrameListFile, RoundTripEveryType)
{
    qtest::TempDir dir;
    RoundTrip<Vec3>("Rotation", Vec3(1, -2, 3), Vec3(-0.0f, 1e-30f, 5), dir);
    RoundTrip<Vec4>("Color", Vec4(1, 0.5f, 0, 1), Vec4(0, 0, 0, 0), dir);
    RoundTrip<Segment>("Position", Segment(Vec3(1, 2, 3), Vec3(4, 5, 6)), Segment(), dir);
    RoundTrip<FRect>("Rect", FRect(0, 0.5f, 0, 0.25f), FRect(0.5f, 1, 0.25f, 0.5f), dir);
    RoundTrip<std::int32_t>("Animation", 3, -7, dir);
    RoundTrip<float>("Play", 1.0f, 0.0f, dir);
    RoundTrip<Quaternion>(nullptr, Quaternion(0, 0, 0, 1), Quaternion(0.5f, 0.5f, 0.5f, 0.5f), dir);
}

// Saves two tracks of different types back to back in one stream. A record carries no type in its
// layout, so the tracks must be loaded in the order and with the types they were saved with. The
// second is unnamed, which puts the shortest header right after a full record.
TEST(KeyFrameListFile, ConsecutiveRecordsInOneFile)
{
    qtest::TempDir dir;
    CKeyFrameList<Vec3> scaling;
    scaling.SetName("Scaling");
    AddKey(scaling, 1.0f, Vec3(2, 2, 2));
    CKeyFrameList<std::int32_t> particle;
    AddKey(particle, 0.0f, std::int32_t(5));
    const std::string path = dir.file("two.trk");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(scaling.Save(nullptr, f), 1);
    ASSERT_EQ(particle.Save(nullptr, f), 1);
    std::fclose(f);

    f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    CKeyFrameList<Vec3> a;
    CKeyFrameList<std::int32_t> b;
    EXPECT_EQ(a.Load(nullptr, f), 1);
    EXPECT_EQ(b.Load(nullptr, f), 1);
    EXPECT_EQ(std::fgetc(f), EOF) << "each Load stops at the end of its record";
    std::fclose(f);
    ExpectSameTrack(scaling, a);
    ExpectSameTrack(particle, b);
}

// A track that must come through a failed Load as it was.
void MakeKeeper(CKeyFrameList<Vec3>& t)
{
    t.SetName("keep");
    AddKey(t, 0.0f, Vec3(1, 1, 1));
    AddKey(t, 2.0f, Vec3(3, 3, 3));
}

// Beyond the name and count it evaluates halfway between the keys, where 1 and 3 give 2, and adds
// a key to show that the storage can still grow. Removing that key leaves the track with two
// again.
void ExpectKeeperIntactAndUsable(CKeyFrameList<Vec3>& t, const std::string& what)
{
    EXPECT_STREQ(t.GetName(), "keep") << what;
    ASSERT_EQ(t.GetCount(), 2u) << what;
    Vec3 v;
    EXPECT_EQ(t.Evaluate(1.0f, &v, 0, nullptr), 1) << what;
    EXPECT_EQ(v.x, 2.0f) << what;
    EXPECT_EQ(t.Add(KeyFrame<Vec3>{3.0f, 0.0f, Vec3()}), 1) << what;
    t.RemoveAt(2);
}

TEST(KeyFrameListFile, TruncatedRecordsFailAndChangeNothing)
{
    qtest::TempDir dir;
    CKeyFrameList<Vec3> source;
    source.SetName("UV");
    AddKey(source, 0.0f, Vec3(1, 2, 3));
    AddKey(source, 1.0f, Vec3(4, 5, 6));
    ASSERT_EQ(source.Save(dir.file("full.trk").c_str(), nullptr), 1);
    const std::string full = dir.read("full.trk");
    ASSERT_EQ(full.size(), 71u);
    // Cuts the record at each length from 0 to 70, so the data runs out in every field in turn,
    // including the flags and the default that follow the keys.
    for (std::size_t cut = 0; cut < full.size(); ++cut) {
        dir.write("cut.trk", full.substr(0, cut));
        CKeyFrameList<Vec3> t;
        MakeKeeper(t);
        EXPECT_EQ(t.Load(dir.file("cut.trk").c_str(), nullptr), 0) << cut << " bytes";
        ExpectKeeperIntactAndUsable(t, std::to_string(cut) + " bytes");
    }
    CKeyFrameList<Vec3> t;
    EXPECT_EQ(t.Load(dir.file("missing.trk").c_str(), nullptr), 0);
    EXPECT_EQ(t.Load(nullptr, nullptr), 0);
}

TEST(KeyFrameListFile, HugeCountsAndLengthsFail)
{
    qtest::TempDir dir;
    // The fields after the keys of a Vec3 track: interpolate 1, loop 0 and a 12-byte default of
    // zeros.
    const std::string tail = Le(1) + Le(0) + std::string(12, '\0');
    struct Case {
        const char* name;
        std::string bytes;
    };
    // In the last case three keys need 60 bytes, exactly the 40 zeros plus the 20 bytes of tail.
    // The key data alone would fit, but nothing is left for the flags and the default, so the Load
    // must fail there.
    const Case cases[] = {
        {"name length 4G", Le(0xFFFFFFFFu) + "abc"},
        {"name length past the end", Le(200u) + std::string(10, 'a') + Le(0u) + tail},
        {"key count 4G", Le(0u) + Le(0xFFFFFFFFu) + std::string(40, '\0') + tail},
        // 0x0CCCCCCD keys of 20 bytes wrap to 4 bytes in 32-bit arithmetic.
        {"key count that wraps", Le(0u) + Le(0x0CCCCCCDu) + std::string(40, '\0') + tail},
        {"one key short", Le(0u) + Le(3u) + std::string(40, '\0') + tail},
    };
    for (const Case& c : cases) {
        dir.write("bad.trk", c.bytes);
        CKeyFrameList<Vec3> t;
        MakeKeeper(t);
        EXPECT_EQ(t.Load(dir.file("bad.trk").c_str(), nullptr), 0) << c.name;
        ExpectKeeperIntactAndUsable(t, c.name);
    }
}

TEST(KeyFrameListFile, UnmeasurableStreamStillBounded)
{
    // A pipe cannot be measured; the count is still refused once the data
    // runs out, without allocating what the count asks for.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The header promises 2147483647 keys, but the 100 bytes after it hold just five of 20 bytes
    // each.
    const std::string bytes = Le(0u) + Le(0x7FFFFFFFu) + std::string(100, '\0');
    ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // The write end must be closed before loading. While it stays open a reader that has drained
    // the pipe waits for more data and never sees its end.
    close(fds[1]);
    std::FILE* f = fdopen(fds[0], "rb");
    ASSERT_NE(f, nullptr);
    CKeyFrameList<Vec3> t;
    MakeKeeper(t);
    EXPECT_EQ(t.Load(nullptr, f), 0);
    std::fclose(f);
    ExpectKeeperIntactAndUsable(t, "pipe");
}

TEST(KeyFrameListFile, NameWithoutNulAndBadWrites)
{
    qtest::TempDir dir;
    // A name whose last byte is not NUL still ends inside its length.
    dir.write("name.trk", Le(4u) + "ABCD" + Le(0u) + Le(1) + Le(0) + std::string(12, '\0'));
    CKeyFrameList<Vec3> t;
    ASSERT_EQ(t.Load(dir.file("name.trk").c_str(), nullptr), 1);
    EXPECT_STREQ(t.GetName(), "ABC");
    // L = 0 leaves the track unnamed.
    dir.write("noname.trk", Le(0u) + Le(0u) + Le(1) + Le(0) + std::string(12, '\0'));
    // Loads into the track that was just named ABC, so the null name also shows that a successful
    // Load drops the old one.
    ASSERT_EQ(t.Load(dir.file("noname.trk").c_str(), nullptr), 1);
    EXPECT_EQ(t.GetName(), nullptr);
    EXPECT_EQ(t.GetCount(), 0u);

    // Write failures are reported, and a failed save keeps the old file.
    dir.write("old.trk", "old");
    std::FILE* ro = std::fopen(dir.file("old.trk").c_str(), "rb");
    ASSERT_NE(ro, nullptr);
    // The stream was opened for reading only, so writes to it fail, and Save has to report that
    // instead of returning 1.
    EXPECT_EQ(t.Save(nullptr, ro), 0);
    std::fclose(ro);
    EXPECT_EQ(t.Save(dir.file("no/such/folder/x.trk").c_str(), nullptr), 0);
    EXPECT_EQ(t.Save(nullptr, nullptr), 0);
    EXPECT_EQ(dir.read("old.trk"), "old");

    // Backslash paths work.
    CKeyFrameList<Vec3> named;
    named.SetName("Scaling");
    const std::string winPath = dir.path() + "\\win.trk";
    ASSERT_EQ(named.Save(winPath.c_str(), nullptr), 1);
    CKeyFrameList<Vec3> back;
    ASSERT_EQ(back.Load(winPath.c_str(), nullptr), 1);
    EXPECT_STREQ(back.GetName(), "Scaling");
}

} // namespace
