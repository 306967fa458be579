// Helpers for the configuration and drop-file tests: a scratch directory,
// files in it, and the door's fields as the --check printer shows them, so
// a table row can say "com_port=2" and a failure reads as a text diff.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

#include "comm/comm.h"
#include "door/check.h"
#include "door/door.h"

namespace corv_test {

// A fresh directory, made the current directory while the object lives.
class ScratchDir {
public:
    ScratchDir()
    {
        char pattern[] = "/tmp/corv-test-XXXXXX";
        path_ = mkdtemp(pattern);
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
    ~ScratchDir()
    {
        std::filesystem::current_path(old_);
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::filesystem::path old_;
};

inline void write_file(const std::string& name, const std::string& bytes)
{
    std::filesystem::path p(name);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Lines 1..n of a text drop file, with the given lines set and the others
// empty, ended by CR LF.
inline std::string numbered_lines(int count, const std::map<int, std::string>& set, const char* eol = "\r\n")
{
    std::string out;
    for (int n = 1; n <= count; ++n) {
        auto it = set.find(n);
        if (it != set.end()) out += it->second;
        out += eol;
    }
    return out;
}

// The --check lines of the global door state, as key -> value.
inline std::map<std::string, std::string> printed_fields()
{
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* mem = open_memstream(&buffer, &size);
    door_print_check(mem);
    std::fclose(mem);
    std::map<std::string, std::string> fields;
    std::istringstream in(std::string(buffer, size));
    std::free(buffer);
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return fields;
}

// Every "key=value" line of `expected` (newline separated) holds.
inline void expect_fields(const std::string& expected)
{
    const auto actual = printed_fields();
    std::istringstream in(expected);
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        const auto eq = line.find('=');
        ASSERT_NE(eq, std::string::npos) << "bad expectation: " << line;
        const std::string key = line.substr(0, eq);
        auto it = actual.find(key);
        ASSERT_NE(it, actual.end()) << "no field " << key;
        EXPECT_EQ(key + "=" + it->second, line);
    }
}

// The door state as a start finds it before door_init.
inline void reset_door()
{
    door = DoorState {};
    comm_layer().fossil_no_init = false;
}

} // namespace corv_test
