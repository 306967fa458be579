// corvchat: the Corvantine Sysop Page & Chat Door.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "attach/attach.h"
#include "monitor/monitor.h"
#include "web/web.h"
#include "door/check.h"
#include "door/door.h"
#include "door/program_start.h"
#include "door/show.h"
#include "program/program.h"

namespace {

void print_help()
{
    std::printf(
        "Usage: corvchat [parameters]          run the door for one caller\n"
        "       corvchat --check [parameters]  show what the door reads from door.ctl,\n"
        "                                      the parameters and the drop file, and\n"
        "                                      what a start here would use (opens nothing)\n"
        "       corvchat --show FILE           preview a display file on this console\n"
        "       corvchat --attach [N] [--dir DIR]\n"
        "                                      show node N's console on this terminal\n"
        "                                      and type to its door; Ctrl-] detaches\n"
        "       corvchat --monitor [--dir DIR]\n"
        "                                      every node on one screen: caller, doing\n"
        "                                      what, since when; rings on a page; Enter\n"
        "                                      or a node's number attaches\n"
        "       corvchat --web [ADDR:PORT] [--dir DIR] [--url PUBLIC_URL]\n"
        "                                      the board and the nodes in a browser\n"
        "                                      (default 127.0.0.1:8023)\n"
        "       corvchat --web-token add NAME | list | revoke NAME\n"
        "                                      the devices that may use --web\n"
        "       corvchat --help | --version\n"
        "\n"
        "Parameters (as the BBS passes them):\n"
        "  /B<speed>  lock the line speed        /C<port>  COM port 1-4\n"
        "  /L         local call                 /M<xx>    door<xx>.ctl instead of door.ctl\n"
        "  /N<node>   node number                /P<dir>   directory of the drop file\n"
        "  /R         RIP for a local call       /V        local screen off\n"
        "  /W         DOS 5 idle calls           /H<fd>    the caller's connection is fd\n"
        "                                        /H<host>:<port>  connect to a TCP port\n"
        "  /U         the caller's terminal is UTF-8 (CHARSET UTF8)\n"
        "\n"
        "The door runs in the directory that holds door.ctl, page.* and notavail.*;\n"
        "it appends one line per page to page.log there, the call's events to\n"
        "corvchat.log (LOGFILE) and callers' notes to notes.log. See corvchat(1).\n");
}

constexpr const char* usage_line =
    "Usage: corvchat [/parameters] | --check [/parameters] | --show FILE | --attach [N] [--dir DIR] |\n"
    "       --monitor [--dir DIR] | --web [ADDR:PORT] [options] | --web-token add|list|revoke |\n"
    "       --help | --version\n";

// BBS parameters begin with "/"; a word that begins with "-" is meant as an
// option, and one the door does not know must not start a call.
const char* unknown_option(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-' && argv[i][1] != '\0') return argv[i];
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "-h") == 0) argv[1] = const_cast<char*>("--help");
    const bool known_first = argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0 ||
                                          std::strcmp(argv[1], "--check") == 0 || std::strcmp(argv[1], "--show") == 0 ||
                                          std::strcmp(argv[1], "--attach") == 0 ||
                                          std::strcmp(argv[1], "--monitor") == 0 ||
                                          std::strcmp(argv[1], "--web") == 0 || std::strcmp(argv[1], "--web-token") == 0);
    if (const char* option = known_first ? nullptr : unknown_option(argc, argv)) {
        std::fprintf(stderr, "corvchat: unknown option %s\n%s", option, usage_line);
        return 2;
    }
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        print_help();
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s\n", program_name);
        return 0;
    }

    if (argc > 1 && std::strcmp(argv[1], "--attach") == 0)
        attach_main(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--monitor") == 0) monitor_main(argc, argv);
    if (argc > 1 && (std::strcmp(argv[1], "--web") == 0 || std::strcmp(argv[1], "--web-token") == 0))
        web_main(argc, argv);

    door_program_start(argc, argv);

    if (argc > 1 && std::strcmp(argv[1], "--check") == 0) {
        door_program_set_args(std::vector<std::string>(argv + 2, argv + argc));
        door_program_end(door_check_main());
    }
    if (argc > 1 && std::strcmp(argv[1], "--show") == 0) {
        if (argc < 3) {
            std::fprintf(stderr, "corvchat: --show needs a file name\n");
            return 2;
        }
        door_program_end(door_show_main(argv[2]));
    }

    door_init("door.ctl");
    door_clear_screen();
    show_credits();
    sysop_page();
    door_program_end(0);
}
