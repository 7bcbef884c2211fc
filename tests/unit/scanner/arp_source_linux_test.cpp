#include "scanner/arp_source_linux.h"

#include <gtest/gtest.h>

#include "scanner/arp_lookup.h"

namespace {

const char kProcNetArp[] =
    "IP address       HW type     Flags       HW address            Mask     Device\n"
    "192.168.1.2      0x1         0x2         00:1c:42:0a:0b:02     *        eth0\n"
    "192.168.1.20     0x1         0x2         00:1c:42:0a:0b:0c     *        eth0\n"
    "192.168.1.21     0x1         0x0         00:00:00:00:00:00     *        eth0\n"
    "192.168.1.22     0x1         0x6         00:1c:42:0a:0b:0d     *        eth1\n"
    "10.8.0.1         0x200       0x2         0a:0b:0c:0d:0e:0f     *        tun0\n";

TEST(ProcNetArp, RendersEntriesAsArpPrintsThem) {
    EXPECT_EQ(scanner::renderProcNetArp(kProcNetArp, std::nullopt),
              "? (192.168.1.2) at 00:1c:42:0a:0b:02 [ether] on eth0\n"
              "? (192.168.1.20) at 00:1c:42:0a:0b:0c [ether] on eth0\n"
              "? (192.168.1.21) at <incomplete> on eth0\n"
              "? (192.168.1.22) at 00:1c:42:0a:0b:0d [ether] on eth1\n"
              "? (10.8.0.1) at 0a:0b:0c:0d:0e:0f on tun0\n");
    // Only the exact address: 192.168.1.2 must not pick up 192.168.1.20's entry.
    EXPECT_EQ(scanner::renderProcNetArp(kProcNetArp, scanner::parseIPv4("192.168.1.2")),
              "? (192.168.1.2) at 00:1c:42:0a:0b:02 [ether] on eth0\n");
    EXPECT_EQ(scanner::renderProcNetArp(kProcNetArp, scanner::parseIPv4("192.168.1.99")), "");
    EXPECT_EQ(scanner::renderProcNetArp("", std::nullopt), "");
    EXPECT_EQ(scanner::renderProcNetArp("IP address HW type Flags HW address Mask Device\n"
                                        "garbage line\n",
                                        std::nullopt),
              "");
}

TEST(ProcNetArp, LookupsReadTheRenderedTable) {
    const scanner::ArpCommandFactory kernelTable =
        [](std::string_view subject) -> common::Result<scanner::ArpCommand> {
        const auto only = scanner::parseIPv4(subject);
        return scanner::ArpCommand([only] {
            return common::Result<std::string>(scanner::renderProcNetArp(kProcNetArp, only));
        });
    };
    EXPECT_EQ(scanner::getMacAddress("192.168.1.2", kernelTable).value(), "00:1c:42:0a:0b:02");
    EXPECT_EQ(scanner::getMacAddress("192.168.1.21", kernelTable).error().message,
              "no MAC address found in arp");
    EXPECT_EQ(scanner::findIPInNetwork("0:1C:42:A:B:D", kernelTable).value(),
              std::vector<std::string>{"192.168.1.22"});
}

TEST(ProcNetArp, FactoriesRefuseAnythingButAnAddressAndReadTheRealTable) {
    for (const char* bad : {"-d", "192.168.1.1; reboot", "", "host.lan", "::1"}) {
        const auto command = scanner::commandARPforSearchIP(bad);
        ASSERT_FALSE(command.has_value()) << bad;
        EXPECT_EQ(command.error().message, std::string("invalid IP address: ") + bad);
    }
    const auto single = scanner::commandARPforSearchIP("127.0.20.1");
    ASSERT_TRUE(single.has_value());
    EXPECT_EQ((*single)().value(), "");  // loopback has no ARP entries

    const auto whole = scanner::commandARPforSearchMac("00:1c:42:0a:0b:0c");
    ASSERT_TRUE(whole.has_value());
    EXPECT_TRUE((*whole)().has_value());
}

}  // namespace
