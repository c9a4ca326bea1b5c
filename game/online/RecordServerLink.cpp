/*
 * Plugs the record server client into the game's upload and download interfaces. Installing
 * registers two file-scope adapters, whose addresses stay valid while the game holds them;
 * removing registers null again.
 */
#include "game/online/RecordServerLink.h"

#include "game/base/RankingDownload.h"
#include "game/base/RecordUpload.h"
#include "game/online/RankingClient.h"

#include <cstring>

namespace {

class CRecordServerUploader final : public IRecordUploader {
public:
    bool UploadRecord(const CSaveData& saveData, const NameRecord& row) override
    {
        CRankingClient client;
        return client.UploadRecord(saveData, row);
    }
};

class CRecordServerDownloader final : public IRankingDownloader {
public:
    bool DownloadRanking(const CSaveData& /*save*/, NameRecord rows[kNameRanks]) override
    {
        CRankingClient client;
        if (!client.DownloadRanking())
            return false;
        // Only a whole table replaces the rows.
        RecordBlock block{};
        if (!client.TakeRanking(block))
            return false;
        // The rows parameter is really a pointer, so the size must come from the block's array;
        // the caller must provide room for all kNameRanks rows.
        std::memcpy(rows, block.online, sizeof block.online);
        return true;
    }
};

CRecordServerUploader s_uploader;
CRecordServerDownloader s_downloader;

} // namespace

void InstallRecordServerLink()
{
    SetRecordUploader(&s_uploader);
    SetRankingDownloader(&s_downloader);
}

void RemoveRecordServerLink()
{
    SetRecordUploader(nullptr);
    SetRankingDownloader(nullptr);
}
