/*
 * Hands out the installed ranking downloader, or a built-in one that reports to stderr and fails,
 * so callers get a usable object either way.
 */
#include "game/base/RankingDownload.h"

#include <cstdio>

namespace {

class CUnbuiltDownloader final : public IRankingDownloader {
public:
    bool DownloadRanking(const CSaveData& /*save*/, NameRecord /*rows*/[kNameRanks]) override
    {
        std::fprintf(stderr, "quorvane: the record server client is not built: no ranking to download\n");
        // The rows stay as the caller passed them.
        return false;
    }
};

CUnbuiltDownloader s_unbuilt;
IRankingDownloader* s_downloader = &s_unbuilt;

} // namespace

IRankingDownloader* GetRankingDownloader() { return s_downloader; }

void SetRankingDownloader(IRankingDownloader* downloader) { s_downloader = downloader != nullptr ? downloader : &s_unbuilt; }
