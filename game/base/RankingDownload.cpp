#include "game/base/RankingDownload.h"

#include <cstdio>

namespace {

class CUnbuiltDownloader final : public IRankingDownloader {
public:
    bool DownloadRanking(const CSaveData& /*save*/, NameRecord /*rows*/[kNameRanks]) override
    {
        std::fprintf(stderr, "quorvane: the record server client is not built: no ranking to download\n");
        return false;
    }
};

CUnbuiltDownloader g_unbuilt;
IRankingDownloader* g_downloader = &g_unbuilt;

} // namespace

IRankingDownloader* GetRankingDownloader() { return g_downloader; }

void SetRankingDownloader(IRankingDownloader* downloader) { g_downloader = downloader != nullptr ? downloader : &g_unbuilt; }
