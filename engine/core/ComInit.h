// Keeps COM initialised on the main thread while the application runs.
#pragma once

class CComInit {
public:
    int Init();
    void Release();
};
