// Build-time tool: writes a C++ source that holds every file below a folder.
// Usage: embed_files_tool DIR OUT qualified::function
// A missing or empty folder yields a function returning an empty span.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: embed_files_tool DIR OUT qualified::function\n";
        return 2;
    }
    const fs::path dir = argv[1];
    const fs::path out = argv[2];
    const std::string function = argv[3];
    const auto split = function.rfind("::");
    const std::string ns = function.substr(0, split);
    const std::string name = function.substr(split + 2);

    std::vector<fs::path> files;
    std::error_code ec;
    if (fs::is_directory(dir, ec)) {
        for (const auto& entry : fs::recursive_directory_iterator(dir, ec)) {
            if (entry.is_regular_file()) {
                files.push_back(fs::relative(entry.path(), dir));
            }
        }
    }
    std::sort(files.begin(), files.end());

    std::ostringstream code;
    code << "// Generated from " << dir.string() << "; do not edit.\n"
         << "#include \"common/embedded_files.h\"\n\nnamespace {\n";
    static const char* hex = "0123456789abcdef";
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::ifstream in(dir / files[i], std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        code << "alignas(8) const unsigned char file" << i << "[] = {";
        for (std::size_t k = 0; k < bytes.size(); ++k) {
            const auto b = static_cast<unsigned char>(bytes[k]);
            code << "0x" << hex[b >> 4] << hex[b & 15] << (k % 32 == 31 ? ",\n" : ",");
        }
        code << "0};\nconstexpr unsigned long size" << i << " = " << bytes.size() << ";\n";
    }
    if (files.empty()) {
        code << "}  // namespace\n\nnamespace " << ns
             << " {\nstd::span<const common::EmbeddedFile> " << name << "() { return {}; }\n}\n";
    } else {
        code << "const common::EmbeddedFile files[] = {\n";
        for (std::size_t i = 0; i < files.size(); ++i) {
            code << "    {\"" << files[i].generic_string()
                 << "\", {reinterpret_cast<const char*>(file" << i << "), size" << i << "}},\n";
        }
        code << "};\n}  // namespace\n\nnamespace " << ns
             << " {\nstd::span<const common::EmbeddedFile> " << name << "() { return files; }\n}\n";
    }
    std::ofstream(out, std::ios::binary) << code.str();
    return 0;
}
