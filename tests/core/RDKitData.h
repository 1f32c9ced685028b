// The SD files of Debian's rdkit-data, real files as a chemistry package ships them.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// Listed by the package manager, so that the tests follow the package wherever it puts them; none
// where it is not installed.
inline std::vector<std::string> RDKitDataSDFiles() {
    std::vector<std::string> files;
    FILE* listing = ::popen("dpkg-query -L rdkit-data 2>/dev/null", "r");
    if (listing == nullptr) {
        return files;
    }
    std::string path;
    for (int c = std::fgetc(listing); c != EOF; c = std::fgetc(listing)) {
        if (c != '\n') {
            path += static_cast<char>(c);
            continue;
        }
        if (path.ends_with(".sdf") && std::filesystem::is_regular_file(path)) {
            files.push_back(path);
        }
        path.clear();
    }
    ::pclose(listing);
    return files;
}
