/*
 * Turns .efc files into lists of effect objects and back, and such a list into a chain of running
 * effects. A load builds its objects in a separate list and swaps them in at the end; a save
 * gathers all bytes in memory before it touches a file. The spawn functions differ mainly in the
 * placement they pass to Instantiate, which takes effects from the controller's pool and hangs
 * them on a parent, on the live list or on neither.
 */
#include "engine/effect/EffectContainer.h"

#include "engine/effect/EfcIo.h"
#include "engine/effect/Effect.h"
#include "engine/effect/EffectController.h"
#include "engine/effect/EffectObject.h"
#include "engine/graphics/Texture.h"
#include "platform/win32/File.h"

#include <cstring>
#include <string>

using effect_detail::EfcReader;
using effect_detail::EfcWriter;

namespace {

// Empties the list and destroys what it pointed to. A list that merely shares its pointers with
// another must be emptied with Resize(0) instead, or the objects would be deleted twice.
void DeleteObjects(CResourceList& list)
{
    for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
        CResourceBase* o = list.GetAt(i);
        if (o != nullptr) {
            o->Release(0);
            delete o;
        }
    }
    list.Resize(0);
}

// A name + ".efc" that cannot leave the current folder: no root, no drive,
// no ".." part.
bool StaysBelowCurrentFolder(const char* name)
{
    if (name == nullptr || name[0] == '\0' || name[0] == '\\' || name[0] == '/' || std::strchr(name, ':') != nullptr)
        return false;
    const char* part = name;
    for (const char* p = name;; ++p) {
        // The closing NUL counts as a separator, so the last part is checked too: "fx/.." fails,
        // while "a..b" passes because that part is four characters long.
        if (*p == '\\' || *p == '/' || *p == '\0') {
            if (p - part == 2 && part[0] == '.' && part[1] == '.')
                return false;
            if (*p == '\0')
                return true;
            part = p + 1;
        }
    }
}

// Gives null for a resource of another type as well, which makes the cast to CTexture in
// BindResources valid.
CResourceBase* FindOfType(CResourceList* list, const char* name, std::uint8_t type)
{
    if (list == nullptr || name == nullptr)
        return nullptr;
    CResourceBase* r = list->FindByFileName(name);
    return r != nullptr && r->GetType() == type ? r : nullptr;
}

} // namespace

CEffectContainer::CEffectContainer() { SetType(RESOURCE_EFFECT_CONTAINER); }

CEffectContainer::~CEffectContainer() = default;

int CEffectContainer::Release(int unused)
{
    DeleteObjects(m_objects);
    m_objects.Release(0);
    return CResourceBase::Release(unused);
}

CEffectObject* CEffectContainer::GetObject(std::uint32_t index) const
{
    return index < m_objects.GetCount() ? static_cast<CEffectObject*>(m_objects.GetAt(index)) : nullptr;
}

int CEffectContainer::AddObject(CEffectObject* object)
{
    return object != nullptr ? m_objects.Add(object) : 0;
}

int CEffectContainer::Load(const char* path)
{
    std::string file;
    if (path != nullptr) {
        file = path;
    } else {
        if (GetName() == nullptr)
            return 0;
        file = std::string(GetName()) + ".efc";
    }
    std::FILE* f = qplat::OpenFile(file.c_str(), "rb");
    if (f == nullptr)
        return 0;
    const int ok = LoadFromStream(f);
    std::fclose(f);
    return ok;
}

int CEffectContainer::LoadFromStream(std::FILE* file)
{
    if (file == nullptr)
        return 0;
    EfcReader in(file);
    char* name = nullptr;
    std::uint32_t count = 0;
    if (!in.ReadString(name))
        return 0;
    // Every record takes at least its empty size, so a count the file
    // cannot hold fails before anything is made.
    if (!in.ReadU32(count) || !in.CanHold(static_cast<std::uint64_t>(count) * kMinObjectRecordBytes)) {
        AlignedFree(name);
        return 0;
    }
    CResourceList fresh;
    bool ok = true;
    for (std::uint32_t i = 0; i < count && ok; ++i) {
        auto* object = new CEffectObject();
        // Add comes last, so an object that failed is in no list and is deleted right here; the
        // earlier ones belong to fresh.
        ok = object != nullptr && object->ReadRecord(in) && fresh.Add(object) != 0;
        if (!ok && object != nullptr) {
            object->Release(0);
            delete object;
        }
    }
    if (!ok) {
        DeleteObjects(fresh);
        AlignedFree(name);
        return 0;
    }
    // Only a whole file replaces what the container held.
    CResourceList old;
    const std::uint32_t held = m_objects.GetCount();
    // old takes the present pointers before they are overwritten; an empty list has no element 0
    // to copy from. With 3 objects held and 5 in the file, old gets the 3, m_objects the 5, and
    // the 3 are destroyed at the end.
    const bool kept = held == 0 || old.Set(m_objects.GetPtr(0), held) != 0;
    const bool swapped = kept && (count == 0 ? m_objects.Resize(0) : m_objects.Set(fresh.GetPtr(0), count)) != 0;
    if (!swapped) {
        // The container still owns the objects old points to, so old drops them without deleting.
        old.Resize(0);
        DeleteObjects(fresh);
        AlignedFree(name);
        return 0;
    }
    fresh.Resize(0);
    DeleteObjects(old);
    // The name changes last, so a failed load keeps the old one. SetName must take its own copy,
    // as the buffer is freed next.
    SetName(name);
    AlignedFree(name);
    return 1;
}

bool CEffectContainer::SaveToBytes(std::string& out)
{
    // After a false return out may already hold the head and some records, so the caller must
    // discard it.
    out.clear();
    EfcWriter head;
    head.WriteString(GetName());
    head.WriteU32(m_objects.GetCount());
    if (!head.Finish(out))
        return false;
    for (std::uint32_t i = 0; i < m_objects.GetCount(); ++i) {
        CEffectObject* o = GetObject(i);
        // The head has already counted this slot; skipping it would leave fewer records than the
        // count says.
        if (o == nullptr)
            return false;
        // The stored count is brought in line with the list before the record is written, so
        // saving changes the object.
        o->Particles().traceCount = o->m_traceList.GetCount();
        if (!o->AppendRecord(out))
            return false;
    }
    return true;
}

int CEffectContainer::Save(const char* path)
{
    std::string file;
    if (path != nullptr) {
        file = path;
    } else {
        // The name comes from a file: it must not steer the write elsewhere.
        if (!StaysBelowCurrentFolder(GetName()))
            return 0;
        // The check above has also ruled out a null name, from which no std::string may be built.
        file = std::string(GetName()) + ".efc";
    }
    std::string bytes;
    if (!SaveToBytes(bytes))
        return 0;
    return qplat::WriteFileAtomically(file.c_str(), bytes.data(), bytes.size()) ? 1 : 0;
}

void CEffectContainer::BindResources(CResourceList* meshes, CResourceList* textures, CResourceList* sounds,
                                     CResourceList* effects)
{
    for (std::uint32_t i = 0; i < m_objects.GetCount(); ++i) {
        CEffectObject* o = GetObject(i);
        if (o == nullptr)
            continue;
        // An object with no name, a kind outside these four or a null list keeps its binding;
        // otherwise the lookup's result is handed on, even a null one.
        if (o->GetResourceName() != nullptr) {
            CResourceList* list = nullptr;
            switch (o->Params().kind) {
            case EFFECT_KIND_TEXTURE:
                list = textures;
                break;
            case EFFECT_KIND_MESH:
                list = meshes;
                break;
            case EFFECT_KIND_SOUND:
                list = sounds;
                break;
            case EFFECT_KIND_EFFECT:
                list = effects;
                break;
            default:
                break;
            }
            if (list != nullptr)
                o->BindResource(list->FindByFileName(o->GetResourceName()));
        }
        for (std::uint32_t t = 0; t < o->m_traceList.GetCount(); ++t) {
            TracePoint* p = o->m_traceList.GetPtr(t);
            // Assigned even when nothing is found, so binding again without a texture list clears
            // the pointer.
            p->texture = static_cast<CTexture*>(FindOfType(textures, p->textureName, RESOURCE_TEXTURE));
        }
    }
}

CEffect* CEffectContainer::Instantiate(CEffectController* controller, const Vec3* position, const Vec3* rotation,
                                       const Vec3* scale, float duration, int managed,
                                       const EffectPlacement* placement, CEffect* parent)
{
    if (controller == nullptr)
        return nullptr;
    CEffect* first = nullptr;
    CEffect* previous = nullptr;
    for (std::uint32_t i = 0; i < m_objects.GetCount(); ++i) {
        CEffectObject* o = GetObject(i);
        if (o == nullptr)
            continue;
        CEffect* e = controller->GetEffectPool().Alloc();
        // A full pool ends the chain early but keeps what was made: with 5 objects and 3 free
        // slots the caller gets a chain of 3.
        if (e == nullptr)
            break;
        e->Setup(o, controller, placement);
        e->m_basePosition.CopyFromPtr(position);
        e->m_baseRotation.CopyFromPtr(rotation);
        e->m_baseScale.CopyFromPtr(scale);
        e->m_duration = duration;
        e->m_parent = parent;
        if (previous != nullptr)
            previous->m_nextSibling = e;
        else
            first = e;
        previous = e;
    }
    if (first == nullptr)
        return nullptr;
    // previous is the last new instance here. With children X, Y and new effects A, B the parent
    // ends up with A, B, X, Y, so following m_nextSibling from the returned A runs on into the
    // older children.
    if (parent != nullptr) {
        // The whole chain goes in front of the parent's children, which
        // then release it; on the live list as well it would go twice.
        previous->m_nextSibling = parent->m_firstChild;
        parent->m_firstChild = first;
        return first;
    }
    // Only the first instance is linked; the others hang on it through m_nextSibling. With managed
    // 0 and no parent nothing here keeps the chain, so the caller must hold the returned pointer
    // and release it.
    if (managed != 0) {
        CEffect* head = controller->GetLiveList();
        first->m_liveNext = head;
        if (head != nullptr)
            head->m_livePrevious = first;
        controller->SetLiveList(first);
    }
    return first;
}

CEffect* CEffectContainer::SpawnFollowEx(CEffectController* controller, const Vec3* position, const Vec3* rotation,
                                         const Vec3* scale, const Vec4* colour, float duration, int managed,
                                         int follow, CEffect* parent)
{
    EffectPlacement placement;
    placement.colour = Vec4(1.0f, 1.0f, 1.0f, 1.0f);
    // With follow 0 the sources stay null: the effects keep the start values copied by
    // Instantiate, and colour is not used.
    if (follow != 0) {
        placement.positionSource = position;
        placement.rotationSource = rotation;
        placement.scaleSource = scale;
        placement.colourSource = colour;
    }
    return Instantiate(controller, position, rotation, scale, duration, managed, &placement, parent);
}

CEffect* CEffectContainer::SpawnFollow(CEffectController* controller, const Vec3* position, const Vec3* rotation,
                                       const Vec3* scale, float duration, int managed, int follow, CEffect* parent)
{
    return SpawnFollowEx(controller, position, rotation, scale, nullptr, duration, managed, follow, parent);
}

CEffect* CEffectContainer::SpawnOnObject(CEffectController* controller, const Vec3* position, const Vec3* rotation,
                                         const Vec3* scale, int managed, CObjectBase* object, CEffect* parent)
{
    EffectPlacement placement;
    placement.colour = Vec4(1.0f, 1.0f, 1.0f, 1.0f);
    placement.followedObject = object;
    return Instantiate(controller, position, rotation, scale, 0.0f, managed, &placement, parent);
}

// No source pointer is stored, so the vectors need to live only for the call.
CEffect* CEffectContainer::SpawnStatic(CEffectController* controller, const Vec3* position, const Vec3* rotation,
                                       const Vec3* scale, int managed, CEffect* parent)
{
    EffectPlacement placement;
    placement.colour = Vec4(1.0f, 1.0f, 1.0f, 1.0f);
    return Instantiate(controller, position, rotation, scale, 0.0f, managed, &placement, parent);
}

CEffect* CEffectContainer::SpawnAt(CEffectController* controller, const Vec3* position, int managed, CEffect* parent)
{
    return SpawnStatic(controller, position, nullptr, nullptr, managed, parent);
}
