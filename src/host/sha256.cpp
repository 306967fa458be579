#include "host/sha256.h"

#include <dlfcn.h>

#include <cstddef>

#include "common/web_code.h"

namespace {

// OpenSSL's one-shot SHA256(), whose signature has not changed since 0.9.8.
using OneShot = unsigned char* (*)(const unsigned char*, std::size_t, unsigned char*);

// Looked up at the first hash; the library stays loaded for the rest of the
// call, and a library that is not there is not looked for again.
struct Library {
    bool looked = false;
    OneShot one_shot = nullptr;
    std::string why;
};
Library library;

OneShot find_one_shot(std::string& why)
{
    for (const char* name : {"libcrypto.so.3", "libcrypto.so"}) {
        void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (!library) continue;
        if (void* found = dlsym(library, "SHA256")) return reinterpret_cast<OneShot>(found);
        dlclose(library);
    }
    const char* error = dlerror();
    why = std::string("OpenSSL's libcrypto cannot be loaded") + (error ? std::string(": ") + error : std::string());
    return nullptr;
}

} // namespace

std::string host_sha256_hex(std::string_view bytes, std::string& why)
{
    if (!library.looked) library.one_shot = find_one_shot(library.why);
    library.looked = true;
    if (!library.one_shot) {
        why = library.why;
        return "";
    }
    unsigned char digest[32];
    library.one_shot(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return web_hex_text(digest, sizeof digest);
}
