#pragma once

// The system log inside the archive API 3's get.log.download streams: a gzip-compressed tar
// (.tgz) of the miner's log files. Pure; bounded by kMaxUnpackedBytes however the archive is
// built.

#include <cstddef>
#include <string>
#include <string_view>

#include "common/error.h"

namespace whatsminer {

inline constexpr std::size_t kMaxUnpackedBytes = 64 * 1024 * 1024;

// The last `keep` bytes of the member whose file name is system.log (else syslog, else
// messages). A plain tar, or a gzip stream of plain text, is read as well.
common::Result<std::string> systemLogFromArchive(std::string_view archive, std::size_t keep);

}  // namespace whatsminer
