// corvchat-web: the web gateway as a program of its own, which corvchat
// --web and --web-token run in their place with the same arguments.
#include <cstdio>
#include <cstring>

#include "web/web.h"

int main(int argc, char** argv)
{
    if (argc < 2 || (std::strcmp(argv[1], "--web") != 0 && std::strcmp(argv[1], "--web-token") != 0)) {
        std::fprintf(stderr, "corvchat-web is started by corvchat --web or corvchat --web-token\n");
        return 2;
    }
    web_main(argc, argv);
}
