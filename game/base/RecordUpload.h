// Where the name entry sends a new challenge record: the record server
// client installs its uploader when it exists. Until then the default one
// sends nothing and says so, and the scene shows the failure.
#pragma once

class CSaveData;
struct NameRecord;

class IRecordUploader {
public:
    virtual ~IRecordUploader() = default;
    // Sends one row of the local challenge table; true only when the whole
    // request went out and was answered. Runs on the scene's worker thread,
    // which the scene joins before it is left and before the save files are
    // written at exit: it must return within a bounded time (a connect and
    // every wait with a time-out of a few seconds), never block for good.
    virtual bool UploadRecord(const CSaveData& saveData, const NameRecord& row) = 0;
};

// Never null: the "not built" uploader when none is installed.
IRecordUploader* GetRecordUploader();
// Null puts the default back. Not owned; install it before a scene uses it.
void SetRecordUploader(IRecordUploader* uploader);
