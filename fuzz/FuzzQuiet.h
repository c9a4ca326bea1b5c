// Message boxes answer at once in the fuzz targets: a parser's error box must
// never wait for a person.
#pragma once

#include "platform/win32/MessageBox.h"

#include <cstdlib>

inline void SilenceMessageBoxes()
{
    setenv("QUORVANE_NO_MESSAGE_BOX", "1", 1);
    qplat::SetMessageBoxSink([](const qplat::MessageBoxRecord&) { return IDOK; });
}
