/*
 * Rebuilds an object's world matrix from its rotation, scale and position.
 */
#include "engine/core/ObjectBase.h"

void CObjectBase::UpdateWorldMatrix()
{
    m_world.SetRotationZXY(&m_rotation);
    Matrix4::ScaleRowsBy(&m_scale, &m_world);
    Matrix4::TranslateBy(&m_world, &m_position);
}
