/*
 * Makes throwaway folders, fills and reads the files in them, and supplies the clock and the
 * polling wait for files. Everything placed in a folder goes through TempDir::write, which makes
 * the parent folders first. Failing to write, or to read a file being copied in, throws; a plain
 * read of an unreadable file just gives empty text.
 */
#include "rig/temp_dir.h"
#include "rig/wait_note.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace rig {

namespace fs = std::filesystem;

// The monotonic clock keeps a wait's length right when the wall clock is set. Nanoseconds are cut,
// not rounded: 2 s and 345999999 ns give 2345.
long long now_ms()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/corv-test-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern holds the real name only after this call.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir = pattern;
}

TempDir::~TempDir()
{
    if (std::getenv("CORV_KEEP_TMP")) return;
    // The error_code overloads keep failures from throwing, since an exception leaving a
    // destructor would end the test process.
    std::error_code ec;
    // A test may leave a read-only folder behind; open it up so it goes too.
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // The permissions are added before increment descends into the folder, so the walk can
        // enter it.
        if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir, ec);
}

std::string TempDir::path(std::string_view name) const { return dir + "/" + std::string(name); }

void TempDir::write(std::string_view name, std::string_view bytes) const
{
    fs::path p = path(name);
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

void TempDir::copy_in(const std::string& from, std::string_view name) const
{
    std::ifstream in(from, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + from);
    std::ostringstream s;
    s << in.rdbuf();
    write(name, s.str());
}

std::string TempDir::read(std::string_view name) const { return read_file(path(name)); }

bool TempDir::exists(std::string_view name) const
{
    struct stat st {};
    // stat follows links, so folders count as existing and a dangling link does not.
    return ::stat(path(name).c_str(), &st) == 0;
}

void write_local_setup(const TempDir& dir, const std::string& source_dir, std::string_view extra_ctl)
{
    // extra_ctl is appended as it stands, so it must bring its own line ends.
    dir.write("door.ctl", "BBSTYPE LOCAL\r\n" + std::string(extra_ctl));
    for (const char* name : example_screens) dir.copy_in(source_dir + "/examples/local/" + name, name);
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool wait_file_contains(const std::string& path, std::string_view text, int ms)
{
    long long end = now_ms() + ms;
    for (;;) {
        // The file is read before the clock is checked, so even a wait of 0 ms looks once.
        std::string now = read_file(path);
        if (now.find(text) != std::string::npos) return true;
        if (now_ms() >= end) {
            if (ms >= note_from_ms)
                note_timeout("\"" + std::string(text) + "\" in " + path, ms, note_screen("the file holds", now));
            return false;
        }
        poll(nullptr, 0, 5);
    }
}

} // namespace rig
