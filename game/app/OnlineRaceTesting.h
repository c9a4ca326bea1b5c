// Test seam of the online race's waits: how many spins the start handshake
// and the end-of-block wait make before they give up (0 puts the game's
// own limits back).
#pragma once

void SetOnlineWaitLimitsForTesting(int handshakeSpins, int blockSpins);
