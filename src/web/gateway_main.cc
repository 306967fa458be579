// corvchat-web: the web gateway as a program of its own, which corvchat
// --web, --web-token and --web-url run in their place with the same
// arguments.
#include <cstdio>
#include <cstring>

#include "web/web.h"

int main(int argc, char** argv)
{
    const bool ours = argc >= 2 && (std::strcmp(argv[1], "--web") == 0 || std::strcmp(argv[1], "--web-token") == 0 ||
                                     std::strcmp(argv[1], "--web-url") == 0);
    if (!ours) {
        std::fprintf(stderr, "corvchat-web is started by corvchat --web, --web-token or --web-url\n");
        return 2;
    }
    web_main(argc, argv);
}
