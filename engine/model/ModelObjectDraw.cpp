// The draw paths of a model object: skinned on the GPU through an effect,
// and the fixed-function path (skinned on the CPU when a controller poses it).
#include "engine/graphics/Camera.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/Shader.h"
#include "engine/graphics/Texture.h"
#include "engine/model/AnimationController.h"
#include "engine/model/ModelObject.h"

#include <cstring>

namespace {

// Direct3D's limit of texture stages.
constexpr std::uint32_t kMaxStages = 8;

// Copies the elements as they lie in memory, without transposing, so both types need the same
// element order and size.
D3DMATRIX ToD3D(const Matrix4& m)
{
    D3DMATRIX d;
    std::memcpy(&d.m[0][0], m.m, sizeof m.m);
    return d;
}

// Multiplies component by component; a null colour leaves the material's as it is. A diffuse of
// (1, 0.5, 0.5, 1) with a colour of (1, 1, 1, 0.25) keeps its tint and gets alpha 0.25, which is
// how a caller fades a model.
Vec4 Modulate(const Vec4& c, const Vec4* colour)
{
    Vec4 r = c;
    if (colour != nullptr)
        r.MulComponentsAssign(*colour);
    return r;
}

D3DCOLORVALUE ToColourValue(const Vec4& c)
{
    return D3DCOLORVALUE{c.x, c.y, c.z, c.w};
}

// A subset worth a draw: present at the material's position, holding a triangle.
const ModelSubset* DrawableSubset(const ModelIndexBlock& block, std::uint32_t material)
{
    // Subsets and materials are paired by position, so material 2 draws subset 2. A material with
    // no subset at its position is skipped, and so is a subset of 2 indices, since 2 / 3 is 0
    // triangles.
    const ModelSubset* s = block.subsets.GetItem(material);
    return s != nullptr && s->indexCount / 3 > 0 ? s : nullptr;
}

// Mode 0 means no change, not a reset to a default: if one material sets mode 3 and the next has
// mode 0, the next is drawn with 3 as well. The draws therefore save the caller's mode first and
// put it back at the end.
void ApplyBlend(CGraphicsDevice* device, std::int32_t mode)
{
    if (mode != 0 && static_cast<DWORD>(mode) != device->GetBlendMode())
        device->SetBlendMode(static_cast<DWORD>(mode));
}

void PutFloat(std::uint32_t* word, float f) { std::memcpy(word, &f, 4); }

} // namespace

// Tests all three device objects, so an object whose CreateBuffers failed halfway draws nothing.
// The effect alone chooses the path; the controller only decides whether that path skins.
int CModelObject::Draw(const Matrix4* world, const Vec4* colour, CAnimationController* controller, CShader* effect)
{
    if (s_Device == nullptr || s_Device->GetD3DDevice() == nullptr || m_vertexBuffer == nullptr ||
        m_indexBuffer == nullptr || m_declaration == nullptr)
        return 0;
    return effect != nullptr ? DrawSkinned(world, colour, controller, effect) : DrawPlain(world, colour, controller);
}

// Draws each material's subset with the effect. The controller is asked only for its bone count,
// to choose the technique; the bone palette is not set here, so it has to be in the effect
// already.
int CModelObject::DrawSkinned(const Matrix4* world, const Vec4* colour, CAnimationController* controller,
                              CShader* effect)
{
    CGraphicsDevice* device = s_Device;
    IDirect3DDevice9* d = device != nullptr ? device->GetD3DDevice() : nullptr;
    if (d == nullptr || effect == nullptr || m_vertexBuffer == nullptr || m_indexBuffer == nullptr)
        return 0;
    const DWORD blend = device->GetBlendMode();
    const Matrix4 identity;
    // A null world draws the model untransformed.
    effect->SetMatrix("g_WorldMatrix", (world != nullptr ? *world : identity).m);
    Matrix4 viewProjection;
    // Without a camera the matrix keeps its default value.
    if (device->GetCamera() != nullptr)
        device->GetCamera()->GetViewProjection(&viewProjection);
    effect->SetMatrix("g_ViewProj", viewProjection.m);
    effect->SetInt("g_CurBones", 4);
    device->SetStreamSource(m_vertexBuffer, kModelGpuStride);
    device->SetIndices(m_indexBuffer);
    device->SetVertexDeclaration(m_declaration, m_declarationKey);

    // A controller without bones has no palette to skin with.
    const bool skinned = controller != nullptr && controller->GetBoneCount() > 0;
    const UINT vertexCount = m_vertices.vertices.GetCount();
    for (std::uint32_t i = 0; i < m_materials.GetCount(); ++i) {
        const ModelSubset* subset = DrawableSubset(m_indexBlock, i);
        if (subset == nullptr)
            continue;
        const ModelMaterial& m = *m_materials.GetPtr(i);
        const Vec4 diffuse = Modulate(m.diffuse, colour);
        const Vec4 ambient = Modulate(m.ambient, colour);
        const Vec4 specular = Modulate(m.specular, colour);
        const Vec4 emissive = Modulate(m.emissive, colour);
        effect->SetVector("g_MaterialDiffuse", &diffuse.x);
        effect->SetVector("g_MaterialAmbient", &ambient.x);
        effect->SetVector("g_MaterialSpecular", &specular.x);
        effect->SetVector("g_MaterialEmissive", &emissive.x);
        if (m.textures != nullptr) {
            // The technique follows from two choices, skinned or not and texture list or not, so
            // it is set anew for each material.
            effect->SetTechnique(skinned ? "SkinningVersion_20" : "Version_20");
            // Null entries are ignored, so the last texture in the list is bound.
            for (std::uint32_t t = 0; t < m.textures->GetCount(); ++t)
                effect->SetTexture("g_Texture", m.textures->GetAt(t));
        } else {
            effect->SetTechnique(skinned ? "SkinningNonTextureVersion_20" : "NonTextureVersion_20");
            // Clears the parameter, so the texture of an earlier material does not stay bound.
            effect->SetTexture("g_Texture", static_cast<CTexture*>(nullptr));
        }
        ApplyBlend(device, m.blendMode);
        UINT passes = 0;
        // The parameters and the blend mode are set before the passes begin. If Begin fails, this
        // material is left out, End is not called, and the loop goes on to the next one.
        if (effect->Begin(&passes, 0)) {
            for (UINT p = 0; p < passes; ++p) {
                effect->BeginPass(p);
                // Indices count from the start of the vertex buffer, so the base is 0 and the
                // whole vertex range is given. A remainder of one or two indices is dropped by the
                // division: 7 indices draw 2 triangles.
                d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, vertexCount, static_cast<UINT>(subset->firstIndex),
                                        static_cast<UINT>(subset->indexCount / 3));
                effect->EndPass();
            }
            effect->End();
        }
    }
    device->SetBlendMode(blend);
    return 1;
}

// Draws through the fixed-function pipeline. With a controller that has bones, the pose is written
// into the vertex buffer first and the world argument is not used, because the palette already
// contains the world transform. Otherwise the rest pose is drawn under the given world matrix.
int CModelObject::DrawPlain(const Matrix4* world, const Vec4* colour, CAnimationController* controller)
{
    CGraphicsDevice* device = s_Device;
    IDirect3DDevice9* d = device != nullptr ? device->GetD3DDevice() : nullptr;
    if (d == nullptr || m_vertexBuffer == nullptr || m_indexBuffer == nullptr)
        return 0;
    // Read before any material can change it, and restored after the loop.
    const DWORD blend = device->GetBlendMode();
    if (controller != nullptr && controller->GetBoneCount() > 0) {
        SkinOnCpu(controller);
        // The vertices are in world space now; whatever world transform was
        // in force (the palette upload leaves palette entry 0 there) would
        // move them a second time.
        const D3DMATRIX identity = ToD3D(Matrix4());
        d->SetTransform(D3DTS_WORLD, &identity);
    } else {
        // A skinned pose left in the buffer by an earlier animated draw is
        // not the rest pose this draw asks for.
        if (m_skinned)
            RestoreRestPose();
        // Unlike in DrawSkinned, a null world does not mean identity here: the transform already
        // set on the device stays in force.
        if (world != nullptr) {
            const D3DMATRIX w = ToD3D(*world);
            device->SetWorldTransform(&w);
        }
    }
    device->SetStreamSource(m_vertexBuffer, kModelGpuStride);
    device->SetIndices(m_indexBuffer);
    device->SetVertexDeclaration(m_declaration, m_declarationKey);

    // The material's colours light the model, as on the GPU path (Direct3D's
    // default would take the diffuse colour from the vertex and ignore the
    // material's and the fade); the caller's setting is put back afterwards.
    DWORD diffuseSource = D3DMCS_COLOR1;
    // The query can fail, as it does on a pure device. The old value is then unknown, so nothing
    // is put back at the end, and the initial D3DMCS_COLOR1 is never written as if it had been the
    // caller's.
    const bool sourceKnown = SUCCEEDED(d->GetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, &diffuseSource));
    d->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);

    const UINT vertexCount = m_vertices.vertices.GetCount();
    for (std::uint32_t i = 0; i < m_materials.GetCount(); ++i) {
        const ModelSubset* subset = DrawableSubset(m_indexBlock, i);
        if (subset == nullptr)
            continue;
        const ModelMaterial& m = *m_materials.GetPtr(i);
        D3DMATERIAL9 material{};
        material.Diffuse = ToColourValue(Modulate(m.diffuse, colour));
        material.Ambient = ToColourValue(Modulate(m.ambient, colour));
        material.Specular = ToColourValue(Modulate(m.specular, colour));
        material.Emissive = ToColourValue(Modulate(m.emissive, colour));
        material.Power = m.power;
        d->SetMaterial(&material);
        if (m.textures != nullptr) {
            const std::uint32_t n = m.textures->GetCount();
            // List slot s goes to texture stage s, whereas the effect path ends up with a single
            // texture. Slots from 8 on are not bound, and a null entry clears its stage.
            for (std::uint32_t s = 0; s < n && s < kMaxStages; ++s) {
                CTexture* t = m.textures->GetAt(s);
                IDirect3DTexture9* texture = t != nullptr ? t->GetTexture() : nullptr;
                // Stage 0 is set through the device wrapper, as it is for untextured materials
                // below; the higher stages go straight to Direct3D.
                if (s == 0)
                    device->SetTexture(texture);
                else
                    d->SetTexture(s, texture);
            }
            // An empty list counts as no texture, so stage 0 must not keep the previous
            // material's.
            if (n == 0)
                device->SetTexture(nullptr);
        } else {
            device->SetTexture(nullptr);
        }
        ApplyBlend(device, m.blendMode);
        d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, vertexCount, static_cast<UINT>(subset->firstIndex),
                                static_cast<UINT>(subset->indexCount / 3));
    }
    if (sourceKnown)
        d->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, diffuseSource);
    device->SetBlendMode(blend);
    return 1;
}

// Blends each vertex from the rest pose in the list, never from what the buffer holds, so repeated
// calls do not add up. Each influence transforms the rest position and normal by its palette
// matrix, and the results are summed by weight: weights 0.75 and 0.25 with transformed x values 4
// and 8 give 3 + 2 = 5.
int CModelObject::SkinOnCpu(CAnimationController* controller)
{
    if (controller == nullptr || m_vertexBuffer == nullptr)
        return 0;
    void* data = nullptr;
    if (FAILED(m_vertexBuffer->Lock(0, 0, &data, 0)) || data == nullptr)
        return 0;
    auto* words = static_cast<std::uint32_t*>(data);
    const Matrix4* palette = controller->GetPalette();
    // A null palette counts as no bones, so the range tests below also keep it from being read.
    const std::uint32_t bones = palette != nullptr ? controller->GetBoneCount() : 0;
    const std::uint32_t n = m_vertices.vertices.GetCount();
    // The separate index list is used only when it has one entry for each vertex; otherwise the
    // indices come from the vertex itself. Those are single bytes, which cannot name a bone above
    // 255.
    const bool fullIndices = m_vertices.boneIndices.GetCount() == n;
    for (std::uint32_t i = 0; i < n; ++i) {
        const ModelVertex& v = *m_vertices.vertices.GetPtr(i);
        Vec3 position;
        Vec3 normal;
        if (v.influenceCount == 0) {
            // Carried by frame 0 (the world matrix), as on the GPU path.
            if (bones > 0) {
                position = v.position.TransformedCoord(palette[0]);
                v.normal.TransformNormal(palette[0], &normal);
            } else {
                position = v.position;
                normal = v.normal;
            }
        } else {
            // A vertex stores four weights, so a larger count is cut to 4.
            const int influences = v.influenceCount < 4 ? v.influenceCount : 4;
            for (int j = 0; j < influences; ++j) {
                const std::uint32_t b = fullIndices ? m_vertices.boneIndices.GetPtr(i)->index[j] : v.boneIndices[j];
                // Keeps the palette read in range; such an influence adds nothing, and the other
                // weights are not rescaled.
                if (b >= bones)
                    continue;
                const float w = v.weights[j];
                position.AddAssign(v.position.TransformedCoord(palette[b]).MulScalar(w));
                Vec3 nj;
                v.normal.TransformNormal(palette[b], &nj);
                normal.AddAssign(nj.MulScalar(w));
            }
        }
        // Only words 0 to 2 and 8 to 10 are rewritten. Weights, bone indices, colour and uv0 keep
        // what CreateBuffers stored, which is why the lock must not discard the contents.
        std::uint32_t* slot = words + 14 * static_cast<std::size_t>(i);
        PutFloat(slot + 0, position.x);
        PutFloat(slot + 1, position.y);
        PutFloat(slot + 2, position.z);
        PutFloat(slot + 8, normal.x);
        PutFloat(slot + 9, normal.y);
        PutFloat(slot + 10, normal.z);
    }
    m_vertexBuffer->Unlock();
    // Tells a later DrawPlain without a posing controller that the rest pose has to be put back
    // first.
    m_skinned = true;
    return 1;
}

// Undoes SkinOnCpu by copying the rest values into the same six words it overwrites; the list
// still has them, since skinning never changes it.
void CModelObject::RestoreRestPose()
{
    void* data = nullptr;
    // When the lock fails, m_skinned stays true, so the next unposed draw tries again.
    if (m_vertexBuffer == nullptr || FAILED(m_vertexBuffer->Lock(0, 0, &data, 0)) || data == nullptr)
        return;
    auto* words = static_cast<std::uint32_t*>(data);
    for (std::uint32_t i = 0; i < m_vertices.vertices.GetCount(); ++i) {
        const ModelVertex& v = *m_vertices.vertices.GetPtr(i);
        std::uint32_t* slot = words + 14 * static_cast<std::size_t>(i);
        PutFloat(slot + 0, v.position.x);
        PutFloat(slot + 1, v.position.y);
        PutFloat(slot + 2, v.position.z);
        PutFloat(slot + 8, v.normal.x);
        PutFloat(slot + 9, v.normal.y);
        PutFloat(slot + 10, v.normal.z);
    }
    m_vertexBuffer->Unlock();
    m_skinned = false;
}
