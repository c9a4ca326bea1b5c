/*
 * Builds effect containers and a small model in code for the effect tests. EffectBuilder owns one
 * container while objects are added to it, and Take hands it over. The Add helpers each put one
 * ready-made object into a builder and return it for further changes; FullContainer combines them
 * into a sample for the format tests. WriteQuadModel assembles a mesh from the model classes and
 * saves it through the engine's writer, while Bytes gives a container's saved form.
 */
#include "EffectBuilder.h"

#include "engine/model/MdlFormat.h"
#include "engine/model/Mesh.h"
#include "engine/model/ModelAnimation.h"
#include "engine/model/ModelBone.h"
#include "engine/model/ModelObject.h"
#include "engine/model/WriteMesh.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace efftest {

EffectBuilder::EffectBuilder(const char* name) : m_container(new CEffectContainer())
{
    m_container->SetName(name);
}

// Frees the container only while the builder still owns it; after Take the pointer is null.
// Release goes before delete, as it must for callers of Take.
EffectBuilder::~EffectBuilder()
{
    if (m_container != nullptr) {
        m_container->Release(0);
        delete m_container;
    }
}

// The container keeps the new object, and nothing here deletes it, so the reference is good only
// as long as the container lives. Failure aborts, because the returned reference has no way to
// report it.
CEffectObject& EffectBuilder::Add(const char* name, const char* resource, EffectKind kind)
{
    auto* o = new CEffectObject();
    if (o == nullptr || m_container->AddObject(o) == 0)
        std::abort();
    o->SetName(name);
    o->SetResourceName(resource);
    o->Params().kind = kind;
    return *o;
}

// The last call on a builder: Add and Get go through the pointer that is cleared here.
CEffectContainer* EffectBuilder::Take()
{
    CEffectContainer* c = m_container;
    m_container = nullptr;
    return c;
}

CEffectObject& AddBillboardBurst(EffectBuilder& b, const char* texture, std::int32_t count, float lifetime,
                                 float speed)
{
    CEffectObject& o = b.Add("burst", texture, EFFECT_KIND_TEXTURE);
    Key(o.m_particleTrack, 0.0f, count);
    o.Particles().particleLifetime = lifetime;
    o.Particles().direction = Vec3(1.0f, 0.0f, 0.0f);
    o.Particles().speed = speed;
    o.Params().billboardMode = BILLBOARD_FACE_CAMERA;
    return o;
}

CEffectObject& AddTrailEmitter(EffectBuilder& b, const char* texture, std::uint32_t length, float fade, float period)
{
    CEffectObject& o = b.Add("trail", texture, EFFECT_KIND_TEXTURE);
    Key(o.m_particleTrack, 0.0f, 1);
    Key(o.m_particleTrack, period, 1);
    o.m_particleTrack.SetLoop(1);
    o.Particles().direction = Vec3(0.0f, 1.0f, 0.0f);
    o.Particles().speed = 2.0f;
    // Four periods long, so with the default period of 0.5 a particle lives 2 seconds and about
    // four are alive together.
    o.Particles().particleLifetime = 4.0f * period;
    TracePoint t;
    t.edgeA = Vec3(-0.5f, 0.0f, 0.0f);
    t.edgeB = Vec3(0.5f, 0.0f, 0.0f);
    t.alphaFade = fade;
    t.shrink = 0.0f;
    t.length = length;
    // The field is a plain char*, so const has to be cast away; nothing here writes through it.
    t.textureName = const_cast<char*>(texture);
    o.AddTracePoint(t);
    return o;
}

CEffectObject& AddMeshParticle(EffectBuilder& b, const char* mesh)
{
    CEffectObject& o = b.Add("mesh", mesh, EFFECT_KIND_MESH);
    Key(o.m_particleTrack, 0.0f, 1);
    return o;
}

CEffectObject& AddNested(EffectBuilder& b, const char* inner, std::int32_t count)
{
    // The resource name of this kind is another container's name, not a path to a picture or
    // model.
    CEffectObject& o = b.Add("nested", inner, EFFECT_KIND_EFFECT);
    Key(o.m_particleTrack, 0.0f, count);
    o.Particles().direction = Vec3(0.0f, 0.0f, 1.0f);
    o.Particles().speed = 1.0f;
    return o;
}

CEffectObject& AddSoundKey(EffectBuilder& b, const char* sound, float time, float value)
{
    CEffectObject& o = b.Add("sound", sound, EFFECT_KIND_SOUND);
    Key(o.m_playTrack, time, value);
    return o;
}

// Neighbouring fields mostly get different values, so that a writer or reader that swaps or skips
// one changes the result. The caller owns the container, as after Take.
CEffectContainer* FullContainer()
{
    EffectBuilder b("full");
    CEffectObject& burst = AddBillboardBurst(b, "Texture\\spark.png", 5, 1.5f, 2.0f);
    Key(burst.m_positionTrack, 0.0f, Segment(Vec3(1, 2, 3), Vec3(4, 5, 6)));
    // The one key with an ease other than 0, so that the ease is seen to be stored too.
    Key(burst.m_positionTrack, 1.0f, Segment(Vec3(-1, 0, 1), Vec3(0, 7, 0)), 0.5f);
    Key(burst.m_rotationTrack, 0.5f, Vec3(0, 90, 0));
    Key(burst.m_scalingTrack, 0.25f, Vec3(2, 2, 2));
    Key(burst.m_colourTrack, 0.0f, Vec4(1, 0.5f, 0.25f, 1));
    Key(burst.m_uvTrack, 0.0f, Vec3(0.1f, 0.2f, 0));
    Key(burst.m_rectTrack, 0.0f, FRect(0, 16, 0, 8));
    Key(burst.m_animationTrack, 0.0f, 2);
    burst.m_colourTrack.SetLoop(1);
    EffectParams& p = burst.Params();
    p.lifetime = 3.0f;
    // Two different marks with an untouched byte between them show a shift or a swap within the
    // unused bytes.
    p.unused[0] = 0xAB;
    p.unused[2] = 0xCD;
    p.radius = 1.25f;
    p.billboardAxis = Vec3(0, 1, 0);
    p.depthSort = 1;
    p.blendMode = 4;
    p.priority = 7;
    p.renderTarget = 2;
    p.wrapMode = 0;
    p.flags = EFFECT_FLAG_NO_FOG | 0x10000;
    p.volumeOffset = -300;
    p.rotationOrder = ROTATION_ORDER_YXZ;
    ParticleParams& q = burst.Particles();
    q.emitOffset = Vec3(1, 0, 0);
    q.positionJitter = Vec3(0.1f, 0.2f, 0.3f);
    q.colourJitter = Vec4(0, 0, 0, 0.25f);
    q.gravity = -9.8f;
    q.unused = 0x12345678;
    burst.SetAuxName("aux text");

    CEffectObject& trail = AddTrailEmitter(b, "Texture\\trail.png", 12, 0.05f);
    TracePoint second;
    second.edgeA = Vec3(0, -1, 0);
    second.edgeB = Vec3(0, 1, 0);
    second.alphaFade = 0.1f;
    second.shrink = 0.25f;
    second.length = 3;
    trail.AddTracePoint(second); // no texture name
    AddMeshParticle(b, "Model\\ring.mdl");
    AddNested(b, "spark", 2);
    AddSoundKey(b, "Sound\\Se_hit.wav", 0.5f);
    return b.Take();
}

// Builds the mesh in memory, writes it and frees it again. Objects, bones and animations are
// handed to the mesh's lists, so only the mesh itself is deleted here.
int WriteQuadModel(const std::string& path, bool animated)
{
    auto* mesh = new CMesh();
    auto* quad = new CModelObject();
    quad->SetName("Quad");
    // Clockwise seen from -z: Direct3D's front face.
    const float xs[4] = {-1, 1, 1, -1};
    const float ys[4] = {1, 1, -1, -1};
    for (int i = 0; i < 4; ++i) {
        ModelVertex v{};
        v.position = Vec3(xs[i], ys[i], 0.0f);
        v.normal = Vec3(0.0f, 0.0f, -1.0f);
        // The corners get (0,0), (1,0), (1,1) and (0,1) in turn, so v grows downwards while y
        // falls from 1 to -1.
        v.uv0 = TexCoord2{static_cast<float>(i == 1 || i == 2), static_cast<float>(i >= 2)};
        v.colour = Vec4(1.0f, 1.0f, 1.0f, 1.0f);
        quad->GetVertexList().vertices.Add(v);
    }
    quad->GetVertexList().flags = MDL_VERTEX_POSITION | MDL_VERTEX_NORMAL | MDL_VERTEX_UV0 | MDL_VERTEX_COLOUR;
    // Two triangles share the diagonal from corner 0 to corner 2, and both keep the clockwise
    // order of the corners.
    for (std::int32_t i : {0, 1, 2, 0, 2, 3})
        quad->GetIndexBlock().indices.Add(i);
    quad->GetIndexBlock().subsets.Add(ModelSubset{0, 6});
    ModelMaterial m{};
    // Four letters and the terminator. The block comes from the engine's allocator, so it has to
    // be given back with AlignedFree; it is not freed here but travels with the material.
    m.name = static_cast<char*>(AlignedAlloc(5, 16));
    std::memcpy(m.name, "Skin", 5);
    m.diffuse = Vec4(1.0f, 1.0f, 1.0f, 1.0f);
    m.ambient = Vec4(0.0f, 0.0f, 0.0f, 1.0f);
    m.specular = Vec4(0.0f, 0.0f, 0.0f, 1.0f);
    m.emissive = Vec4(0.0f, 0.0f, 0.0f, 1.0f);
    quad->GetMaterials().Add(m);
    mesh->GetModelObjects()->Add(quad);

    auto* root = new CModelBone();
    root->SetName("root");
    mesh->GetFrameList()->Add(root);
    auto* body = new CModelBone();
    body->SetName("Body");
    // The link is made in both directions, and both bones also go into the frame list.
    body->m_parent = root;
    root->m_children.Add(body);
    body->m_restRotation = body->m_offset.GetRotation();
    // Its place in the frame list, where root comes first as 0.
    body->m_index = 1;
    // Each of the four vertices hangs on this bone with full weight 1, so the quad turns rigidly
    // with it.
    for (std::int32_t v = 0; v < 4; ++v)
        body->m_weights.Add(BoneWeight{0, v, 1.0f});
    mesh->GetFrameList()->Add(body);

    if (animated) {
        auto* spin = new CModelAnimation();
        spin->SetName("Spin");
        // The same 4800 is the time of the last rotation key, so the turn ends exactly with the
        // animation.
        spin->m_length = 4800;
        AnimationEntry e{};
        e.bone = body;
        e.name = body->GetName();
        auto* rotation = new CKeyFrameList<Quaternion>("Rotation", 2);
        // A quaternion takes half the angle. Dividing by 360 instead of 180 halves and converts to
        // radians at once: 90 degrees give about 0.785, and sine and cosine are both about 0.707.
        const float half = 90.0f * 3.14159265f / 360.0f;
        *rotation->GetPtr(0) = KeyFrame<Quaternion>{0.0f, 0.0f, Quaternion(0, 0, 0, 1)};
        *rotation->GetPtr(1) = KeyFrame<Quaternion>{4800.0f, 0.0f, Quaternion(0, 0, std::sin(half), std::cos(half))};
        e.rotation = rotation;
        spin->m_entries.Add(e);
        mesh->GetAnimationList()->Add(spin);
    }
    CWriteMesh writer;
    const int ok = writer.Write(mesh, path.c_str());
    // The result was saved first, so the mesh is freed whether or not the writing worked.
    mesh->Release(0);
    delete mesh;
    return ok;
}

std::string Bytes(CEffectContainer& container)
{
    std::string out;
    // Aborting keeps a failed save from being compared as if it were an empty container.
    if (!container.SaveToBytes(out))
        std::abort();
    return out;
}

} // namespace efftest
