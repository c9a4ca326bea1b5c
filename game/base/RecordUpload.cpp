/*
 * Hands out the installed record uploader, or a built-in one that reports to stderr and fails.
 */
#include "game/base/RecordUpload.h"

#include <atomic>
#include <cstdio>

namespace {

class CNotBuiltUploader final : public IRecordUploader {
public:
    bool UploadRecord(const CSaveData& /*saveData*/, const NameRecord& /*row*/) override
    {
        std::fprintf(stderr, "quorvane: record upload failed: the record server client is not built yet\n");
        return false;
    }
};

CNotBuiltUploader s_notBuilt;
// Read by the upload worker, set by the main thread.
std::atomic<IRecordUploader*> s_uploader{nullptr};

} // namespace

IRecordUploader* GetRecordUploader()
{
    // Acquire pairs with the release in SetRecordUploader: a worker that sees the new pointer also
    // sees the object as it was set up before installation.
    IRecordUploader* uploader = s_uploader.load(std::memory_order_acquire);
    return uploader != nullptr ? uploader : &s_notBuilt;
}

void SetRecordUploader(IRecordUploader* uploader) { s_uploader.store(uploader, std::memory_order_release); }
