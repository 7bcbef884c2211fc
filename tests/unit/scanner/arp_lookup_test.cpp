#include "scanner/arp_lookup.h"

#include <gtest/gtest.h>

#include "logger/line_safety.h"

namespace {

using Addresses = std::vector<std::string>;

// An ARP table source that prints a fixed table, remembering what it was asked for.
scanner::ArpCommandFactory printedTable(std::string table, std::string* askedFor = nullptr) {
    return [table = std::move(table),
            askedFor](std::string_view subject) -> common::Result<scanner::ArpCommand> {
        if (askedFor != nullptr) {
            *askedFor = subject;
        }
        return scanner::ArpCommand([table] { return common::Result<std::string>(table); });
    };
}

const char kMacOSTable[] =
    "? (192.168.1.1) at 4:d9:f5:11:22:33 on en0 ifscope [ethernet]\n"
    "? (192.168.1.20) at 0:1c:42:a:b:c on en0 ifscope [ethernet]\n"
    "? (192.168.1.21) at (incomplete) on en0 ifscope [ethernet]\n"
    "? (192.168.1.30) at 0:1c:42:a:b:c1 on en0 ifscope [ethernet]\n"
    "? (192.168.1.31) at 10:1c:42:a:b:c on en0 ifscope [ethernet]\n"
    "? (192.168.2.20) at 0:1c:42:a:b:c on en1 ifscope [ethernet]\n"
    "? (224.0.0.251) at 1:0:5e:0:0:fb on en0 ifscope permanent [ethernet]\n";

const char kLinuxProcTable[] =
    "IP address       HW type     Flags       HW address            Mask     Device\n"
    "192.168.1.20     0x1         0x2         00:1c:42:0a:0b:0c     *        eth0\n"
    "192.168.1.22     0x1         0x2         00:1C:42:0A:0B:0D     *        eth0\n";

TEST(GetMacAddress, ReadsTheFirstLineThatMentionsTheAddress) {
    struct Case {
        std::string table;
        std::string want;
        std::string wantError;
    };
    const Case cases[] = {
        {"? (192.168.1.20) at 0:1c:42:a:b:c on en0 ifscope [ethernet]\n", "0:1c:42:a:b:c", ""},
        {"? (192.168.1.20) at (incomplete) on en0 ifscope [ethernet]\n", "",
         "no MAC address found in arp"},
        {"? (192.168.1.20) at 00-1C-42-0A-0B-0C on en0\n", "00:1C:42:0A:0B:0C", ""},
        {"192.168.1.20     0x1    0x2    00:1c:42:0a:0b:0c     *     eth0\n", "00:1c:42:0a:0b:0c",
         ""},
        {"? (192.168.1.20) at 00:1c:42:0a:0b:0c [ether] on eth0\n", "00:1c:42:0a:0b:0c", ""},
        {"? (192.168.1.20) at <incomplete> on eth0\n", "", "no MAC address found in arp"},
        {"  192.168.1.20          00-1c-42-0a-0b-0c     dynamic\n", "00:1c:42:0a:0b:0c", ""},
        // Later lines are not looked at once a line mentions the address.
        {"? (192.168.1.20) at (incomplete) on en0\n? (192.168.1.20) at 1:2:3:4:5:6 on en1\n", "",
         "no MAC address found in arp"},
        {"192.168.1.20 (192.168.1.20) -- no entry\n", "", "no MAC address found in arp"},
        {"? (192.168.1.21) at 0:1c:42:a:b:c on en0\n", "",
         "MAC address not found for IP: 192.168.1.20"},
        {"", "", "MAC address not found for IP: 192.168.1.20"},
    };
    for (const auto& c : cases) {
        std::string askedFor;
        testing::internal::CaptureStdout();
        const auto got = scanner::getMacAddress("192.168.1.20", printedTable(c.table, &askedFor));
        // The table's text is traced as one line: its inner line feeds show escaped.
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "outputString: " + logger::escapeInLine(c.table) + "\n");
        EXPECT_EQ(askedFor, "192.168.1.20");
        if (c.wantError.empty()) {
            ASSERT_TRUE(got.has_value()) << c.table << got.error().message;
            EXPECT_EQ(*got, c.want);
        } else {
            ASSERT_FALSE(got.has_value()) << c.table;
            EXPECT_EQ(got.error().message, c.wantError) << c.table;
        }
    }
}

TEST(FindIPInNetwork, FindsEveryAddressShowingTheMAC) {
    struct Case {
        std::string name;
        std::string table;
        std::string mac;
        Addresses want;
        std::string wantError;
    };
    const Case cases[] = {
        {"stored full, printed short",
         kMacOSTable,
         "00:1C:42:0A:0B:0C",
         {"192.168.1.20", "192.168.2.20"},
         ""},
        {"stored short", kMacOSTable, "0:1c:42:a:b:c", {"192.168.1.20", "192.168.2.20"}, ""},
        {"table in the kernel's form", kLinuxProcTable, "0:1c:42:a:b:c", {"192.168.1.20"}, ""},
        {"upper case in the table", kLinuxProcTable, "00:1c:42:0a:0b:0d", {"192.168.1.22"}, ""},
        {"same address twice",
         "? (10.0.0.5) at 0:1c:42:a:b:c on en0\n"
         "? (10.0.0.5) at 00:1c:42:0a:0b:0c on en1\n",
         "00:1c:42:0a:0b:0c",
         {"10.0.0.5"},
         ""},
        {"device layer's fallback MAC",
         kMacOSTable,
         "unknown",
         {},
         "IP address not found for MAC: unknown"},
        {"absent",
         kMacOSTable,
         "aa:bb:cc:dd:ee:ff",
         {},
         "IP address not found for MAC: aa:bb:cc:dd:ee:ff"},
        // Found by fuzzing: the address is handed on as the table prints it, NULs and all
        // around it, without being made canonical.
        {"address as printed, in a line with NULs",
         std::string("? (10.0.00.7) at aa:bb:cc:dd:ee:f on en0 ifsco ep[ethern\ne\0\0\0\0]\n", 64),
         "aa:bb:cc:dd:ee:0f",
         {"10.0.00.7"},
         ""},
        {"matching line without an address",
         "lladdr 0:1c:42:a:b:c on en0\n",
         "00:1c:42:0a:0b:0c",
         {},
         "no IP address found in arp"},
        {"neighbours sharing digits are not it",
         "? (192.168.1.30) at 0:1c:42:a:b:c1 on en0\n? (192.168.1.31) at 10:1c:42:a:b:c on en0\n",
         "00:1c:42:0a:0b:0c",
         {},
         "IP address not found for MAC: 00:1c:42:0a:0b:0c"},
    };
    for (const auto& c : cases) {
        std::string askedFor;
        const auto got = scanner::findIPInNetwork(c.mac, printedTable(c.table, &askedFor));
        EXPECT_EQ(askedFor, c.mac) << c.name;
        if (c.wantError.empty()) {
            ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().message;
            EXPECT_EQ(*got, c.want) << c.name;
        } else {
            ASSERT_FALSE(got.has_value()) << c.name;
            EXPECT_EQ(got.error().message, c.wantError) << c.name;
        }
    }
}

TEST(ArpLookups, PassFactoryAndCommandErrorsThrough) {
    const scanner::ArpCommandFactory refusing =
        [](std::string_view) -> common::Result<scanner::ArpCommand> {
        return common::fail("invalid IP address: -d");
    };
    const scanner::ArpCommandFactory failing =
        [](std::string_view) -> common::Result<scanner::ArpCommand> {
        return scanner::ArpCommand(
            [] { return common::Result<std::string>(common::fail("exit status 1")); });
    };
    testing::internal::CaptureStdout();
    EXPECT_EQ(scanner::getMacAddress("-d", refusing).error().message, "invalid IP address: -d");
    EXPECT_EQ(scanner::getMacAddress("10.0.0.1", failing).error().message, "exit status 1");
    EXPECT_EQ(scanner::findIPInNetwork("0:1:2:3:4:5", refusing).error().message,
              "invalid IP address: -d");
    EXPECT_EQ(scanner::findIPInNetwork("0:1:2:3:4:5", failing).error().message, "exit status 1");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
