// The Windows base layer as the engine uses it.
#pragma once

#include "platform/win32/CodePage.h"
#include "platform/win32/File.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/Sync.h"
#include "platform/win32/Time.h"
#include "platform/win32/Types.h"
