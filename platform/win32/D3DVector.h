// The three-float vector shared by the Direct3D and DirectSound layers.
#pragma once

struct D3DVECTOR {
    float x, y, z;
};
