// Where the records scene gets the online ranking from. The record server
// client installs itself here; until then the download answers "not built"
// and fails, so the scene shows the failure and keeps the table it has.
#pragma once

#include "game/save/SaveData.h"

class IRankingDownloader {
public:
    virtual ~IRankingDownloader() = default;
    // On a worker thread: the twenty rows of the current ranking, best
    // first. False when the server could not be reached. Returns within a
    // bounded time (its connects and reads have time-outs). Reads nothing
    // of the save data but what it is given.
    virtual bool DownloadRanking(const CSaveData& save, NameRecord rows[kNameRanks]) = 0;
};

// Never null: the one that fails with "not built" when none is installed.
IRankingDownloader* GetRankingDownloader();
// Null puts the default back. Not owned.
void SetRankingDownloader(IRankingDownloader* downloader);
