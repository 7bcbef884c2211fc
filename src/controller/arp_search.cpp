#include "controller/arp_search.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/go_format.h"
#include "logger/stdout.h"

namespace controller {

scanner::ArpCommandFactory macSearchFromEnvironment(const Getenv& getenv) {
    const char* file = getenv ? getenv("VETRA_TEST_ARP_TABLE") : nullptr;
    if (file == nullptr || *file == '\0') {
        return scanner::commandARPforSearchMac;
    }
    return [path = std::string(file)](std::string_view mac) -> common::Result<scanner::ArpCommand> {
        logger::Println("find mac:", mac);
        return scanner::ArpCommand([path]() -> common::Result<std::string> {
            std::ifstream in(path);
            if (!in) {
                return common::fail(common::Sprintf("open %s: %s", path, std::strerror(errno)));
            }
            std::ostringstream text;
            text << in.rdbuf();
            return text.str();
        });
    };
}

}  // namespace controller
