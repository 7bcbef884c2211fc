#include "scanner/arp_source_linux.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "scanner/arp_lookup.h"
#include "scanner/arp_snapshot.h"
#include "support/temp_dir.h"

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

// The look-ups of one address through the host's query share the process's copy of the table:
// the same results and output as a reading of their own, and a change of the table is seen
// once the copy is a second old.
TEST(ProcNetArp, HostLookUpsShareOneCopyOfTheTableForASecond) {
    test_support::TempDir dir;
    const auto table = dir.path() / "arp";
    const auto writeTable = [&table](std::string_view text) {
        std::ofstream(table) << "IP address       HW type     Flags       HW address            "
                                "Mask     Device\n"
                             << text;
    };
    writeTable(
        "10.0.0.1         0x1         0x2         00:1c:42:0a:0b:01     *        eth0\n"
        "10.0.0.12        0x1         0x2         00:1c:42:0a:0b:12     *        eth0\n");
    ::setenv("VETRA_TEST_PROC_NET_ARP", table.c_str(), 1);
    const auto host = scanner::ArpCommandFactory(scanner::commandARPforSearchIP);
    const auto waitUntilStale = [&host] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (scanner::getMacAddressIfFresh("10.0.0.1", host).has_value() &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    };
    testing::internal::CaptureStdout();
    waitUntilStale();  // an earlier test may have read the real table
    testing::internal::GetCapturedStdout();

    const auto readingsBefore = scanner::hostArpSnapshot().readings();
    testing::internal::CaptureStdout();
    EXPECT_EQ(scanner::getMacAddress("10.0.0.12", host).value(), "00:1c:42:0a:0b:12");
    const auto readOutput = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    const auto fresh = scanner::getMacAddressIfFresh("10.0.0.12", host);
    const auto freshOutput = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(fresh.has_value());
    EXPECT_EQ(fresh->value(), "00:1c:42:0a:0b:12");
    EXPECT_EQ(freshOutput, readOutput);
    EXPECT_EQ(freshOutput, "outputString: ? (10.0.0.12) at 00:1c:42:0a:0b:12 [ether] on eth0\n\n");

    testing::internal::CaptureStdout();
    // 10.0.0.1 is not a prefix match of 10.0.0.12's entry.
    EXPECT_EQ(scanner::getMacAddressIfFresh("10.0.0.1", host)->value(), "00:1c:42:0a:0b:01");
    EXPECT_EQ(scanner::getMacAddressIfFresh("10.0.0.99", host)->error().message,
              "MAC address not found for IP: 10.0.0.99");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(scanner::hostArpSnapshot().readings(), readingsBefore + 1);
    // Other queries (a test's table, the MAC searches) never take the copy.
    const scanner::ArpCommandFactory other = [](std::string_view) {
        return common::Result<scanner::ArpCommand>(
            scanner::ArpCommand([] { return common::Result<std::string>(""); }));
    };
    EXPECT_FALSE(scanner::getMacAddressIfFresh("10.0.0.12", other).has_value());

    // The miner at 10.0.0.12 took a new address.
    writeTable("10.0.0.13        0x1         0x2         00:1c:42:0a:0b:12     *        eth0\n");
    testing::internal::CaptureStdout();
    waitUntilStale();
    EXPECT_EQ(scanner::getMacAddress("10.0.0.13", host).value(), "00:1c:42:0a:0b:12");
    EXPECT_EQ(scanner::getMacAddress("10.0.0.12", host).error().message,
              "MAC address not found for IP: 10.0.0.12");
    testing::internal::GetCapturedStdout();
    ::unsetenv("VETRA_TEST_PROC_NET_ARP");
}

}  // namespace
