// Scratch folders for whole-program tests: the door runs in one, with its
// door.ctl and display files, and leaves page.log and the screen dump there.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rig {

class TempDir {
public:
    // A fresh folder under $TMPDIR (or /tmp); removed with everything in it
    // when the object goes, unless CORV_KEEP_TMP is set in the environment.
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return dir; }
    std::string path(std::string_view name) const;

    // Writes name (relative, parent folders made) with exactly these bytes.
    void write(std::string_view name, std::string_view bytes) const;
    // Copies a file from elsewhere into the folder under name.
    void copy_in(const std::string& from, std::string_view name) const;
    // The file's bytes; empty when it does not exist.
    std::string read(std::string_view name) const;
    bool exists(std::string_view name) const;

private:
    std::string dir;
};

// The example page and notavail screens in examples/local, by name: a
// folder copied by pattern would also take what a local run left there
// (page.log), and a test must start from the same files on every machine.
inline constexpr const char* example_screens[] = {"page", "page.ANS", "page.ASC",
                                                  "notavail", "notavail.ANS", "notavail.ASC"};

// A local call's folder: door.ctl (BBSTYPE LOCAL, then extra_ctl lines)
// and the example screens from source_dir/examples/local.
void write_local_setup(const TempDir& dir, const std::string& source_dir, std::string_view extra_ctl = {});

// Reads a whole file; empty when it cannot be read.
std::string read_file(const std::string& path);

// Waits until the file holds text (polling every few ms), up to ms. True when
// it does.
bool wait_file_contains(const std::string& path, std::string_view text, int ms);

// Monotonic milliseconds.
long long now_ms();

} // namespace rig
