#pragma once

// The ARP table the address routines search for a MAC.

#include "controller/timing.h"
#include "scanner/arp_lookup.h"

namespace controller {

// The host's table; or, when VETRA_TEST_ARP_TABLE names a file (a test knob), that file's text,
// read at each search, in the lines `arp -a` prints ("? (10.0.0.7) at 0:1c:42:a:b:c on eth0").
// A file that cannot be read fails the search.
scanner::ArpCommandFactory macSearchFromEnvironment(const Getenv& getenv);

}  // namespace controller
