#pragma once

#include <span>
#include <string_view>

namespace common {

// A file compiled into the program by the build (see cmake/embed_files.cmake).
struct EmbeddedFile {
    std::string_view name;  // relative to the embedded folder, "/"-separated
    std::string_view data;
};

inline const EmbeddedFile* findEmbedded(std::span<const EmbeddedFile> files,
                                        std::string_view name) {
    for (const auto& file : files) {
        if (file.name == name) {
            return &file;
        }
    }
    return nullptr;
}

}  // namespace common
