// A helper program found beside this one or in the install's helper folder
// (CORV_HELPER_DIR, relative to the folder this program is in), and run in
// its place.
#include "host/helper_program.h"

#include <cerrno>
#include <climits>
#include <unistd.h>

#include "host/files.h"

#ifndef CORV_HELPER_DIR
#define CORV_HELPER_DIR "."
#endif

namespace {

// The folder this program was started from, as the kernel knows it.
std::string own_folder()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    std::string text(path, static_cast<std::size_t>(n));
    const std::size_t slash = text.rfind('/');
    return slash == std::string::npos ? std::string {} : text.substr(0, slash);
}

} // namespace

std::string host_exec_helper(const char* name, char** argv)
{
    const std::string folder = own_folder();
    if (folder.empty()) return "cannot find this program's folder (/proc/self/exe)";
    std::string why;
    for (const std::string& dir : {folder, folder + "/" + CORV_HELPER_DIR}) {
        const std::string path = dir + "/" + name;
        argv[0] = const_cast<char*>(path.c_str());
        execv(path.c_str(), argv);
        why += (why.empty() ? "" : "; ") + path + ": " + host_error_text(errno);
    }
    return why;
}
