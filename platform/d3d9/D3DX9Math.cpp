// D3DXQuaternionSlerp is defined inline in its header; this file keeps the
// header compiled on its own.
#include "platform/d3d9/D3DX9Math.h"
