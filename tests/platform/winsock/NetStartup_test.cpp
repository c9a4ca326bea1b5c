/*
 * Checks that startups and cleanups are counted in balance, that an extra cleanup does not take
 * the count below zero, and that SIGPIPE is ignored after a startup.
 */
#include "platform/winsock/NetStartup.h"

#include <gtest/gtest.h>

#include <csignal>

TEST(NetStartup, KeepsTheBalanceAndIgnoresBrokenPipes)
{
    const int before = qplat::NetStartupCount();
    ASSERT_TRUE(NetStartup());
    ASSERT_TRUE(NetStartup());
    EXPECT_EQ(qplat::NetStartupCount(), before + 2);

    struct sigaction current {};
    // A null new action only reads the current one.
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_IGN);

    NetCleanup();
    NetCleanup();
    EXPECT_EQ(qplat::NetStartupCount(), before);
}

TEST(NetStartup, ACleanupWithoutAStartupIsIgnored)
{
    // Earlier startups would hide the effect of an extra cleanup.
    while (qplat::NetStartupCount() > 0)
        NetCleanup();
    NetCleanup();
    EXPECT_EQ(qplat::NetStartupCount(), 0);
    ASSERT_TRUE(NetStartup());
    EXPECT_EQ(qplat::NetStartupCount(), 1);
    NetCleanup();
    EXPECT_EQ(qplat::NetStartupCount(), 0);
}
