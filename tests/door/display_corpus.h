// The real display files the door tests show (shared/testdata/ansi).
#pragma once

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

inline const std::string corpus_dir = std::string(CORV_TESTDATA) + "/ansi";

// The corpus's file names, sorted, without its manifest.
inline std::vector<std::string> corpus_files()
{
    std::vector<std::string> names;
    if (DIR* d = opendir(corpus_dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != ".." && name != "MANIFEST.md") names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}
