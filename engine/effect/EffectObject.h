// One emitter of an effect container: what its particles show, its nine
// key-frame tracks, its two settings blocks and its trail edges, and its
// record in an .efc file.
#pragma once

#include "engine/core/KeyFrameList.h"
#include "engine/core/List.h"
#include "engine/core/ResourceBase.h"
#include "engine/effect/EffectParams.h"
#include "engine/math/Geometry.h"
#include "engine/math/Math.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace effect_detail {
class EfcReader;
}

class CEffectObject : public CResourceBase {
public:
    CEffectObject();
    // Destroys the members without releasing them (owners call Release first).
    ~CEffectObject() override;
    CEffectObject(const CEffectObject&) = delete;
    CEffectObject& operator=(const CEffectObject&) = delete;

    // The tracks, the trace list with its texture names, the resource and
    // auxiliary names and the name. The blocks and the bound resource stay.
    int Release(int unused = 0) override;
    const char* GetClassName() const override { return "CEffectObject"; }

    // One record at the open file's position, or from/to path when file is
    // null. Load changes the object only when the whole record was read and
    // is sound; the file position is then past the record (undefined after
    // a failure). Save refuses an object that Load would refuse.
    int Load(const char* path, std::FILE* file);
    int Save(const char* path, std::FILE* file);

    // Binds r (or unbinds for null) and takes the kind from r's resource
    // type; the Rect track's default becomes a texture's whole size. A
    // resource of any other type leaves the object unbound.
    void BindResource(CResourceBase* r);

    const char* GetResourceName() const { return m_resourceName; }
    // Copies; null clears. 0 when memory runs out.
    int SetResourceName(const char* name);
    CResourceBase* GetResource() const { return m_resource; }
    const char* GetAuxName() const { return m_auxName; }
    int SetAuxName(const char* name);

    // Appends a copy of the edge (its texture name copied, texture unbound).
    int AddTracePoint(const TracePoint& point);

    EffectParams& Params() { return m_params; }
    const EffectParams& Params() const { return m_params; }
    ParticleParams& Particles() { return m_particleParams; }
    const ParticleParams& Particles() const { return m_particleParams; }

    CKeyFrameList<Segment> m_positionTrack;
    CKeyFrameList<Vec3> m_rotationTrack;
    CKeyFrameList<Vec3> m_scalingTrack;
    CKeyFrameList<Vec4> m_colourTrack;
    CKeyFrameList<Vec3> m_uvTrack;
    CKeyFrameList<FRect> m_rectTrack;
    CKeyFrameList<std::int32_t> m_animationTrack;
    CKeyFrameList<std::int32_t> m_particleTrack;
    CKeyFrameList<float> m_playTrack;
    CList<TracePoint> m_traceList;

    // The record as the writer lays it out (used by Save and the container).
    bool AppendRecord(std::string& out) const;
    // Reads one record into this fresh object (no previous contents).
    bool ReadRecord(effect_detail::EfcReader& in);

private:
    void SetUpTracks();
    void FreeTraceNames();
    // Takes over every member of a freshly read object, which is left empty.
    void TakeFrom(CEffectObject& other);

    char* m_resourceName = nullptr;
    CResourceBase* m_resource = nullptr;
    EffectParams m_params;
    ParticleParams m_particleParams;
    char* m_auxName = nullptr;
};
