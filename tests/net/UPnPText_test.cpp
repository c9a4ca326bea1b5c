// The texts of port mapping: what a router's answers are read for, and the
// requests byte for byte.
#include "net/UPnPText.h"

#include <gtest/gtest.h>

namespace {

TEST(UPnPText, MarksAreFoundWithoutRegardToCase)
{
    // The result is an offset into the text as given: "abc" fills 0 to 2, so the mark starts at 3.
    EXPECT_EQ(FindTextNoCase("abcLOCATION:x", "location:"), 3u);
    EXPECT_EQ(FindTextNoCase("abc", "abcd"), std::string_view::npos);
    // An empty mark counts as not found, where std::string_view::find would return 0.
    EXPECT_EQ(FindTextNoCase("abc", ""), std::string_view::npos);
    // The first pair wins, and the marks may differ in case from the text on either side.
    EXPECT_EQ(ExtractBetween("<A>one</a><a>two</a>", "<a>", "</A>"), "one");
    EXPECT_EQ(ExtractBetween("x</a><a>y", "<a>", "</a>"), std::nullopt); // the end must follow the start
    EXPECT_EQ(ExtractBetween("<a>open", "<a>", "</a>"), std::nullopt);
    // An element that is there but empty gives an empty string, which callers can tell from
    // nullopt for one that is missing.
    EXPECT_EQ(ExtractBetween("<a></a>", "<a>", "</a>"), "");
}

TEST(UPnPText, TheLocationNeedsADottedHostAnExplicitPortAndAPath)
{
    // Host, port and path count only where ok is true; the refused rows just fill them. The limits
    // of the port are tried from outside: 0 is no usable port, and 65536 would wrap to 0 in 16
    // bits. The row with port 1 shows that the space after the colon may be left out.
    const struct {
        const char* reply;
        bool ok;
        const char* host;
        std::uint16_t port;
        const char* path;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nLocation: http://192.168.1.1:5000/rootDesc.xml\r\n\r\n", true, "192.168.1.1", 5000,
         "/rootDesc.xml"},
        {"HTTP/1.1 200 OK\r\nLOCATION: http://10.0.0.1:80/a/b.xml\r\nST: x\r\n\r\n", true, "10.0.0.1", 80,
         "/a/b.xml"},
        {"HTTP/1.1 200 OK\r\nlocation:http://10.0.0.1:1/d\r\n", true, "10.0.0.1", 1, "/d"},
        {"HTTP/1.1 200 OK\r\nLocation: http://192.168.1.1/rootDesc.xml\r\n\r\n", false, "", 0, ""}, // no port
        {"HTTP/1.1 200 OK\r\nLocation: http://router.home:5000/d.xml\r\n\r\n", false, "", 0, ""},   // a name
        {"HTTP/1.1 200 OK\r\nLocation: http://10.0.0.1:0/d.xml\r\n\r\n", false, "", 0, ""},
        {"HTTP/1.1 200 OK\r\nLocation: http://10.0.0.1:65536/d.xml\r\n\r\n", false, "", 0, ""},
        {"HTTP/1.1 200 OK\r\nLocation: http://10.0.0.1:80x/d.xml\r\n\r\n", false, "", 0, ""},
        {"HTTP/1.1 200 OK\r\nLocation: http://10.0.0.1:80/a b\r\n\r\n", false, "", 0, ""}, // no spaces in a path
        {"HTTP/1.1 200 OK\r\nLocation: http://10.0.0.1:80/d.xml", false, "", 0, ""},       // line never ends
        {"HTTP/1.1 200 OK\r\nST: x\r\n\r\n", false, "", 0, ""},
        {"", false, "", 0, ""},
    };
    for (const auto& c : cases) {
        UPnPLocation l;
        EXPECT_EQ(ParseUPnPLocation(c.reply, &l), c.ok) << c.reply;
        // After a refusal nothing is checked in l, so callers should not rely on what it holds
        // then.
        if (c.ok) {
            EXPECT_EQ(l.host, c.host);
            EXPECT_EQ(l.port, c.port);
            EXPECT_EQ(l.path, c.path);
        }
    }
}

TEST(UPnPText, ServicesAreFoundByTheirExactTypeAndTagsOfAnyCase)
{
    // Opening and closing tag differ in case on purpose, and the version is 2, so that a parser
    // that expects one spelling or writes version 1 itself fails.
    const std::string ip = "<serviceType>urn:schemas-upnp-org:service:WANIPConnection:2</serviceType>"
                           "<CONTROLURL>/ctl/ip</controlurl>";
    const std::string ppp = "<serviceType>urn:schemas-upnp-org:service:WANPPPConnection:1</serviceType>"
                            "<controlURL>/ctl/ppp</controlURL>";
    UPnPServices s;
    // Each service must get the control URL that follows its own type. A search from the start of
    // the document would give /ctl/ip to both.
    ASSERT_TRUE(FindUPnPServices("<root>" + ip + ppp + "</root>", &s));
    EXPECT_EQ(s.ipType, "urn:schemas-upnp-org:service:WANIPConnection:2"); // the version kept
    EXPECT_EQ(s.ipControl, "/ctl/ip");
    EXPECT_EQ(s.pppType, "urn:schemas-upnp-org:service:WANPPPConnection:1");
    EXPECT_EQ(s.pppControl, "/ctl/ppp");

    // The same s is used again, still holding the IP service from above: the call has to clear
    // what the new description does not name.
    ASSERT_TRUE(FindUPnPServices(ppp, &s));
    EXPECT_TRUE(s.ipType.empty());

    // Tags match in any case but the type does not, so the lower-case wanipconnection is refused.
    // The others lack a control URL, have a quote in it, or name neither of the two services.
    const char* refused[] = {
        "<serviceType>urn:schemas-upnp-org:service:wanipconnection:1</serviceType><controlURL>/c</controlURL>",
        "<serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>", // no control URL
        "<serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType><controlURL>/a\"b</controlURL>",
        "<serviceType>urn:schemas-upnp-org:service:Layer3Forwarding:1</serviceType><controlURL>/c</controlURL>",
        "",
    };
    for (const char* d : refused)
        EXPECT_FALSE(FindUPnPServices(d, &s)) << d;
    // The slash and kUPnPMaxRouterText letters make a URL one character longer than that constant,
    // and it is refused, not cut to fit.
    EXPECT_FALSE(FindUPnPServices("<serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>"
                                  "<controlURL>/" + std::string(kUPnPMaxRouterText, 'a') + "</controlURL>", &s));
}

TEST(UPnPText, RepliesAreOkOnlyWithTheExactStatusLine)
{
    EXPECT_TRUE(IsUPnPReplyOk("HTTP/1.1 200 OK\r\n\r\n"));
    // Only the case differs from the accepted line above, and that is enough to refuse it.
    EXPECT_FALSE(IsUPnPReplyOk("http/1.1 200 ok\r\n\r\n"));
    EXPECT_FALSE(IsUPnPReplyOk("HTTP/1.1 500 Internal Server Error\r\n\r\n"));
    EXPECT_EQ(UPnPReplyInternalClient("<NewInternalClient>192.168.1.5</NewInternalClient>"), "192.168.1.5");
    // A reply without the element gives nullopt, so that a missing client is not taken for an
    // empty address.
    EXPECT_EQ(UPnPReplyInternalClient("<NewEnabled>1</NewEnabled>"), std::nullopt);
}

TEST(UPnPText, RequestsByteForByte)
{
    // The builder takes no arguments: the text names the multicast group and port even when the
    // search goes out by unicast, as in the client's tests.
    EXPECT_EQ(BuildUPnPSearchRequest(), "M-SEARCH * HTTP/1.1\r\nMX: 3\r\nHost: 239.255.255.250:1900\r\n"
                                        "Man: \"ssdp:discover\"\r\n"
                                        "ST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n\r\n");
    // Asked as HTTP/1.0, to which a server does not answer in chunks, so the description can be
    // read as plain text.
    EXPECT_EQ(BuildUPnPDescriptionRequest("/rootDesc.xml", "192.168.1.1", 5000),
              "GET /rootDesc.xml HTTP/1.0\r\nHost: 192.168.1.1:5000\r\n\r\n");

    // The two ports differ so that a swap shows: 16000 is the external one and 16001 the internal
    // one.
    const UPnPMappingArguments args{16000, "TCP", 16001, "192.168.1.5", "Game16000TCP"};
    const std::string type = "urn:schemas-upnp-org:service:WANIPConnection:1";
    const std::string head = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                             "s:encordingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\r\n\t<s:Body>\r\n";
    const std::string tail = "\t</s:Body>\r\n</s:Envelope>\r\n";
    // The order of the elements is part of what is checked. In version 1 of the service a lease of
    // 0 does not run out, so such a mapping stays until it is deleted.
    const std::string addBody = head +
                                "\t\t<u:AddPortMapping xmlns:u=\"" + type + "\">\r\n"
                                "\t\t\t<NewRemoteHost></NewRemoteHost>\r\n"
                                "\t\t\t<NewExternalPort>16000</NewExternalPort>\r\n"
                                "\t\t\t<NewProtocol>TCP</NewProtocol>\r\n"
                                "\t\t\t<NewInternalPort>16001</NewInternalPort>\r\n"
                                "\t\t\t<NewInternalClient>192.168.1.5</NewInternalClient>\r\n"
                                "\t\t\t<NewEnabled>1</NewEnabled>\r\n"
                                "\t\t\t<NewPortMappingDescription>Game16000TCP</NewPortMappingDescription>\r\n"
                                "\t\t\t<NewLeaseDuration>0</NewLeaseDuration>\r\n"
                                "\t\t</u:AddPortMapping>\r\n" + tail;
    // Content-Length counts the body alone, from the opening of the envelope to the line break
    // after its end, and not the headers. It is worked out from the expected body, so a byte more
    // or less there changes the header too.
    EXPECT_EQ(BuildUPnPSoapRequest(UPnPAction::AddPortMapping, "/ctl/IPConn", type, "192.168.1.1", 5000, args),
              "POST /ctl/IPConn HTTP/1.1\r\nContent-Type: text/xml\r\nSOAPACTION: \"" + type +
                  "#AddPortMapping\"\r\nContent-Length: " + std::to_string(addBody.size()) +
                  "\r\nHost: 192.168.1.1:5000\r\n\r\n" + addBody);
    // The other two close their element after three tabs.
    for (const auto& [action, name] : {std::pair{UPnPAction::GetSpecificPortMappingEntry, "GetSpecificPortMappingEntry"},
                                       std::pair{UPnPAction::DeletePortMapping, "DeletePortMapping"}}) {
        // The same args go in, but only the external port and the protocol come out: together with
        // the remote host they identify a mapping, so the internal port, client and description
        // are left out.
        const std::string body = head + "\t\t<u:" + name + " xmlns:u=\"" + type + "\">\r\n"
                                 "\t\t\t<NewRemoteHost></NewRemoteHost>\r\n"
                                 "\t\t\t<NewExternalPort>16000</NewExternalPort>\r\n"
                                 "\t\t\t<NewProtocol>TCP</NewProtocol>\r\n"
                                 "\t\t\t</u:" + name + ">\r\n" + tail;
        // The port is written in the Host line even when it is 80, the default for HTTP.
        EXPECT_EQ(BuildUPnPSoapRequest(action, "/c", type, "10.0.0.1", 80, args),
                  "POST /c HTTP/1.1\r\nContent-Type: text/xml\r\nSOAPACTION: \"" + type + "#" + name +
                      "\"\r\nContent-Length: " + std::to_string(body.size()) + "\r\nHost: 10.0.0.1:80\r\n\r\n" + body);
    }
}

} // namespace
