// Writes that fail part-way: the disk runs full (the process's file-size
// limit stands in for a full disk: every write past it fails with EFBIG, as
// on a full file system with ENOSPC), or the target cannot be replaced.
#include "SaveFixture.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>

namespace {

using namespace savetest;

// Files may grow to `bytes` while it lives.
class DiskFullAfter {
public:
    // Ignores SIGXFSZ before lowering the limit, because the signal's default action ends the
    // process; once it is ignored, the write returns EFBIG instead. Only the soft limit changes.
    // The hard limit stays as it was, so the destructor can raise the soft one again without
    // privileges.
    explicit DiskFullAfter(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        m_ok = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    // Undoes the constructor in reverse: the limit goes up first, so the old handler is not back
    // in place while the low limit still applies.
    ~DiskFullAfter()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    // A copy would restore the limit and the handler a second time, possibly in the middle of
    // another test.
    DiskFullAfter(const DiskFullAfter&) = delete;
    DiskFullAfter& operator=(const DiskFullAfter&) = delete;
    bool Active() const { return m_ok; }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_ok = false;
};

TEST_F(SaveTest, AConfigWriteThatRunsOutOfDiskFailsAndKeepsTheOldFile)
{
    CSaveData save;
    ASSERT_TRUE(save.ReadConfig());
    save.GetConfig()->ownPort = 1111;
    ASSERT_TRUE(save.WriteConfig());
    const std::string old = Read(ConfigPath());

    save.GetConfig()->ownPort = 2222;
    // The forty entries lengthen the file; the test relies on it being longer than the 600 bytes
    // allowed below.
    for (int i = 0; i < 40; ++i) {
        const IpEntry e = {{"10", "0", "0", "1"}};
        ASSERT_TRUE(save.AddAddress(ADDRESS_LIST_DENY, &e));
    }
    {
        DiskFullAfter full(600);
        ASSERT_TRUE(full.Active());
        // Google Test captures stderr in a temporary file, so the 600-byte limit covers the log as
        // well and the message must stay shorter than that.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(save.WriteConfig()) << "a short write is a failure";
        const std::string log = testing::internal::GetCapturedStderr();
        const std::string line = ConfigPath() + ": not saved: " + std::strerror(EFBIG);
        EXPECT_NE(log.find(line), std::string::npos) << "the file and why are said: " << log;
    }
    EXPECT_EQ(Read(ConfigPath()), old) << "the old file is whole";
    EXPECT_EQ(StrayFiles(), 0) << "the partial file is gone";
    EXPECT_EQ(save.GetConfig()->ownPort, 2222) << "the settings in memory are kept for a later try";
    EXPECT_TRUE(save.WriteConfig());
    EXPECT_EQ(Get16(Read(ConfigPath()), 4), 2222);
}

TEST_F(SaveTest, ARecordWriteThatFailsChangesNothing)
{
    CSaveData save;
    ASSERT_TRUE(save.ReadRecord()); // at 1000 ms
    // Loaded at 1000 and written at 4000, the record gains 3000 ms of play time.
    qplat::SetTestClock(4000);
    ASSERT_TRUE(save.WriteRecord());
    const std::string old = Read(RecordPath());
    qplat::SetTestClock(9000);
    {
        DiskFullAfter full(100);
        ASSERT_TRUE(full.Active());
        EXPECT_FALSE(save.WriteRecord());
    }
    EXPECT_EQ(Read(RecordPath()), old);
    EXPECT_EQ(StrayFiles(), 0);
    // The failed write at 9000 must neither add its 5000 ms nor restart the count. The later write
    // then stores 3000 + 5000 = 8000.
    EXPECT_EQ(save.GetRecord()->playTimeMs, 3000u) << "the failed write added no play time";
    EXPECT_EQ(save.GetMsSinceLoad(), 5000u) << "the time since is still to be counted";
    ASSERT_TRUE(save.WriteRecord());
    EXPECT_EQ(Get32(Read(RecordPath()), 4), 8000u);
}

TEST_F(SaveTest, AFileThatCannotBeReadOrReplacedIsLeftAlone)
{
    // A folder where the file should be: it can be neither read nor replaced.
    std::filesystem::create_directories(ConfigPath());
    std::filesystem::create_directories(RecordPath());
    CSaveData save;
    EXPECT_FALSE(save.ReadConfig());
    EXPECT_EQ(save.GetLastConfigRead(), SaveReadResult::Unavailable) << "what is there is not replaced";
    EXPECT_EQ(save.GetConfig()->ownPort, 16000) << "the defaults are in use";
    EXPECT_FALSE(save.ReadRecord());
    EXPECT_EQ(save.GetLastRecordRead(), SaveReadResult::Unavailable);
    EXPECT_EQ(save.GetRecord()->local[0].score, 20000u);
    EXPECT_FALSE(save.WriteConfig());
    EXPECT_FALSE(save.WriteRecord());
    EXPECT_TRUE(std::filesystem::is_directory(ConfigPath()));
    EXPECT_EQ(StrayFiles(), 0) << "no temporary file left behind";
}

} // namespace
