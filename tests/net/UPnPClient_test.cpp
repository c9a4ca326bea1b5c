// Port mapping against the test gateway on loopback. The search is sent by
// unicast to the gateway from the loopback interface only: nothing is
// multicast off the machine.
#include "fakes/GatewayEndpoints.h"
#include "net/UPnPClient.h"
#include "support/ThreadCount.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using qentest::CTestGateway;
using qentest::GatewayOptions;
using qentest::HttpMode;
using qentest::SsdpMode;

// The gateway's endpoints, with short waits for the failure cases.
UPnPEndpoints EndpointsOf(const CTestGateway& gateway, int interfaces = 1)
{
    // With one interface the tests expect five searches at the gateway, with three they expect
    // fifteen, so the number passed here sets what SearchesSeen should wait for.
    return qentest::GatewayEndpoints(gateway, interfaces);
}

// The gateway counts searches on its own thread, and the first one it answers
// may already have sent the client on: wait for the rest to be counted.
int SearchesSeen(const CTestGateway& gateway, int expected)
{
    // The deadline only keeps a failing run from hanging: the loop ends as soon as the count is
    // reached, and after 20 seconds the lower count goes back to the caller, whose EXPECT_EQ then
    // shows it.
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (gateway.Searches() < expected && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(5ms);
    // A moment more, so that a search too many would show as well.
    std::this_thread::sleep_for(20ms);
    // Read afresh after the pause, not taken from the loop: a sixth search that came late is
    // returned as 6 where 5 was expected.
    return gateway.Searches();
}

// Keeps the order of the log and drops the lines that begin with the prefix. rfind from position 0
// can match only at the very front, so "GET" drops "GET /rootDesc.xml" but keeps "IP
// GetSpecificPortMappingEntry".
std::vector<std::string> Without(const std::vector<std::string>& log, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const auto& l : log)
        if (l.rfind(prefix, 0) != 0)
            out.push_back(l);
    return out;
}

TEST(UPnPClient, DiscoversMapsChecksAndRemovesItsMappingAtTheEnd)
{
    // Taken before the gateway starts, so that its threads count as extra until it is stopped; a
    // later baseline would hide one left running.
    const int threadsBefore = qentest::ThreadBaseline();
    CTestGateway gateway(GatewayOptions{});
    ASSERT_TRUE(gateway.Start());
    {
        // The inner scope matters: the test never calls DeleteMapping, so the DeletePortMapping
        // that ends the expected log comes from the client's destructor at the closing brace.
        CUPnPClient client(EndpointsOf(gateway));
        ASSERT_TRUE(client.Discover());
        EXPECT_EQ(SearchesSeen(gateway, 5), 5);
        EXPECT_EQ(client.GetServices().ipControl, "/ctl/IPConn");
        EXPECT_TRUE(client.GetServices().pppType.empty());

        EXPECT_FALSE(client.IsMapped(16000, "TCP"));
        EXPECT_EQ(client.GetLocalAddress(), "127.0.0.1");
        ASSERT_TRUE(client.AddMapping(16000, 16000, "TCP", client.GetLocalAddress().c_str(), "Quorvane16000TCP"));
        ASSERT_EQ(gateway.Mappings().size(), 1u);
        EXPECT_EQ(gateway.Mappings()[0].client, "127.0.0.1");
        // Both checks ask the gateway again, which is why the log has two queries after the
        // addition. GetMappings below leaves no line there: it reads the client's own record.
        EXPECT_TRUE(client.IsMapped(16000, "TCP"));
        EXPECT_FALSE(client.IsMapped(16001, "TCP"));
        ASSERT_EQ(client.GetMappings().size(), 1u);
    }
    EXPECT_TRUE(gateway.Mappings().empty());
    // In order: the description fetched by Discover, the check before the addition, the addition,
    // the two checks after it, and the removal by the destructor. A request more or less anywhere
    // breaks the comparison.
    const std::vector<std::string> expected = {"GET /rootDesc.xml", "IP GetSpecificPortMappingEntry",
                                               "IP AddPortMapping", "IP GetSpecificPortMappingEntry",
                                               "IP GetSpecificPortMappingEntry", "IP DeletePortMapping"};
    EXPECT_EQ(gateway.Log(), expected);

    // What reached the gateway is the request, byte for byte.
    const auto raw = gateway.RawRequests();
    // Has to be an ASSERT, since the lines below index into raw. The requests stand in the order
    // of the log, so raw[2] is the AddPortMapping.
    ASSERT_EQ(raw.size(), expected.size());
    EXPECT_EQ(raw[0], BuildUPnPDescriptionRequest("/rootDesc.xml", "127.0.0.1", gateway.HttpPort()));
    const UPnPMappingArguments args{16000, "TCP", 16000, "127.0.0.1", "Quorvane16000TCP"};
    EXPECT_EQ(raw[2], BuildUPnPSoapRequest(UPnPAction::AddPortMapping, "/ctl/IPConn",
                                           "urn:schemas-upnp-org:service:WANIPConnection:1", "127.0.0.1",
                                           gateway.HttpPort(), args));
    // The gateway runs threads of its own, so it must stop before the thread count can return to
    // the baseline.
    gateway.Stop();
    EXPECT_TRUE(qentest::ThreadsBackTo(threadsBefore));
}

TEST(UPnPClient, TheSearchGoesOutFiveTimesOnEveryInterface)
{
    CTestGateway gateway(GatewayOptions{});
    ASSERT_TRUE(gateway.Start());
    CUPnPClient client(EndpointsOf(gateway, 3));
    ASSERT_TRUE(client.Discover());
    // The first answer decides; the rest of the searches still arrive.
    EXPECT_EQ(SearchesSeen(gateway, 15), 15);
}

TEST(UPnPClient, APortMappedToAnotherMachineIsNotMappedForUs)
{
    CTestGateway gateway(GatewayOptions{});
    ASSERT_TRUE(gateway.Start());
    gateway.AddMapping({"IP", 16000, "TCP", "192.168.1.77"});
    CUPnPClient client(EndpointsOf(gateway));
    ASSERT_TRUE(client.Discover());
    EXPECT_FALSE(client.IsMapped(16000, "TCP"));
    // The router keeps the other machine's mapping: ours is refused.
    EXPECT_FALSE(client.AddMapping(16000, 16000, "TCP", "127.0.0.1", "Quorvane16000TCP"));
    // A refused addition must not be recorded, or the destructor would try to delete a mapping
    // that belongs to the other machine.
    EXPECT_TRUE(client.GetMappings().empty());
}

TEST(UPnPClient, BothServicesAreAskedInOrderAndEachMappingIsRemovedWhereItWasMade)
{
    // The two flags say which service turns an addition down, added is what AddMapping should
    // return, and log is the requests up to and including the client's destruction.
    struct Case {
        bool refuseIp, refusePpp;
        bool added;
        std::vector<std::string> log; // without the description
    };
    // AddMapping succeeds when at least one service accepts. With only PPP refusing, both are
    // asked, the result is true, and a single deletion goes to IP; with both refusing, the result
    // is false and no deletion follows.
    const Case cases[] = {
        {false, false, true,
         {"IP GetSpecificPortMappingEntry", "IP AddPortMapping", "PPP AddPortMapping", "IP DeletePortMapping",
          "PPP DeletePortMapping"}},
        // A check that fails on the first service skips the second; an
        // addition is asked of both, and kept where it was made.
        {false, true, true,
         {"IP GetSpecificPortMappingEntry", "IP AddPortMapping", "PPP AddPortMapping", "IP DeletePortMapping"}},
        {true, false, true,
         {"IP GetSpecificPortMappingEntry", "IP AddPortMapping", "PPP AddPortMapping", "PPP DeletePortMapping"}},
        {true, true, false, {"IP GetSpecificPortMappingEntry", "IP AddPortMapping", "PPP AddPortMapping"}},
    };
    for (const Case& c : cases) {
        GatewayOptions options;
        // The default gateway describes the IP service alone, as the empty pppType in the first
        // test shows; without this no PPP line could appear.
        options.pppService = true;
        options.refuseIp = c.refuseIp;
        options.refusePpp = c.refusePpp;
        CTestGateway gateway(options);
        ASSERT_TRUE(gateway.Start());
        {
            CUPnPClient client(EndpointsOf(gateway));
            ASSERT_TRUE(client.Discover());
            EXPECT_FALSE(client.IsMapped(16000, "TCP"));
            EXPECT_EQ(client.AddMapping(16000, 16000, "TCP", "127.0.0.1", "Quorvane16000TCP"), c.added);
        }
        // Compared only after the client's scope has closed, so that the deletions are in the log.
        // A failure prints the two flags, such as 01 for the case where only PPP refuses.
        EXPECT_EQ(Without(gateway.Log(), "GET"), c.log) << c.refuseIp << c.refusePpp;
        EXPECT_TRUE(gateway.Mappings().empty());
    }
}

TEST(UPnPClient, AClientThatNeverDiscoveredSendsNothing)
{
    CTestGateway gateway(GatewayOptions{});
    ASSERT_TRUE(gateway.Start());
    {
        CUPnPClient client(EndpointsOf(gateway));
        // True here does not mean that a mapping exists: with no service to ask, IsMapped and
        // DeleteMapping report success and only AddMapping fails. A caller has to look at the
        // result of Discover first.
        EXPECT_TRUE(client.IsMapped(16000, "TCP")); // no service known
        EXPECT_FALSE(client.AddMapping(16000, 16000, "TCP", "127.0.0.1", "Quorvane16000TCP"));
        EXPECT_TRUE(client.DeleteMapping(16000, "TCP"));
    }
    gateway.Stop();
    // The client is destroyed by now, so this covers its destructor as well as the three calls.
    EXPECT_TRUE(gateway.Log().empty());
    EXPECT_EQ(gateway.Searches(), 0);
}

TEST(UPnPClient, AGatewayThatAnswersBadlyFailsTheDiscoveryInItsTime)
{
    // Each case spoils one step and leaves the other normal: the first five the answer to the
    // search, the last three the description fetched after a good answer.
    const struct {
        SsdpMode ssdp;
        HttpMode description;
        const char* what;
    } cases[] = {
        {SsdpMode::Silent, HttpMode::Normal, "no answer to the search"},
        {SsdpMode::Garbage, HttpMode::Normal, "garbage answer"},
        {SsdpMode::TooLong, HttpMode::Normal, "Location past the buffer"},
        {SsdpMode::NoPort, HttpMode::Normal, "Location without a port"},
        {SsdpMode::OtherHost, HttpMode::Normal, "Location naming another machine"},
        {SsdpMode::Normal, HttpMode::Garbage, "garbage description"},
        {SsdpMode::Normal, HttpMode::Flood, "endless description"},
        {SsdpMode::Normal, HttpMode::Silent, "silent description"},
    };
    for (const auto& c : cases) {
        GatewayOptions options;
        options.ssdp = c.ssdp;
        options.description = c.description;
        CTestGateway gateway(options);
        ASSERT_TRUE(gateway.Start());
        UPnPEndpoints e = EndpointsOf(gateway);
        // Cuts the wait for search answers to 300 ms, as a case with no usable answer may have to
        // sit it out.
        e.searchWaitMs = 300;
        CUPnPClient client(e);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(client.Discover()) << c.what;
        // A generous ceiling, not a measurement: it is there to catch a client that reads an
        // endless description on and on or waits for a silent one.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << c.what;
        // A failed discovery must leave no half-known service behind that an addition could be
        // sent to.
        EXPECT_FALSE(client.AddMapping(16000, 16000, "TCP", "127.0.0.1", "Quorvane16000TCP")) << c.what;
    }
}

TEST(UPnPClient, AControlThatAnswersBadlyMapsNothing)
{
    // Search and description stay normal here, so that discovery succeeds and only the SOAP calls
    // meet the bad answers.
    for (const HttpMode mode : {HttpMode::Garbage, HttpMode::Flood, HttpMode::Silent}) {
        GatewayOptions options;
        options.control = mode;
        CTestGateway gateway(options);
        ASSERT_TRUE(gateway.Start());
        CUPnPClient client(EndpointsOf(gateway));
        ASSERT_TRUE(client.Discover());
        const auto start = std::chrono::steady_clock::now();
        // Unlike the client without a service, one that asked and got no usable answer says false.
        EXPECT_FALSE(client.IsMapped(16000, "TCP"));
        EXPECT_FALSE(client.AddMapping(16000, 16000, "TCP", "127.0.0.1", "Quorvane16000TCP"));
        // One limit for the check and the addition together, so both have to give up on a silent
        // or endless reply within it.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
        EXPECT_TRUE(client.GetMappings().empty());
    }
}

TEST(UPnPClient, OwnTextsThatWouldBreakTheRequestAreRefused)
{
    CTestGateway gateway(GatewayOptions{});
    ASSERT_TRUE(gateway.Start());
    CUPnPClient client(EndpointsOf(gateway));
    ASSERT_TRUE(client.Discover());
    // Discovery has succeeded, so only the texts can be the reason for refusal. In turn: a closing
    // tag that would end its element early, a line break in the protocol, a protocol that is too
    // long, and a null address.
    EXPECT_FALSE(client.AddMapping(16000, 16000, "TCP", "127.0.0.1", "a</NewPortMappingDescription>"));
    EXPECT_FALSE(client.AddMapping(16000, 16000, "TCP\r\n", "127.0.0.1", "x"));
    EXPECT_FALSE(client.AddMapping(16000, 16000, "TCPTCPTCPTCPTCPTCP", "127.0.0.1", "x"));
    EXPECT_FALSE(client.AddMapping(16000, 16000, "TCP", nullptr, "x"));
    // Refused means never sent: apart from the description request the gateway saw nothing, not
    // even a request with the text cut short.
    EXPECT_EQ(Without(gateway.Log(), "GET"), std::vector<std::string>{});
}

} // namespace
