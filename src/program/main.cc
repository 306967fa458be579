// corvchat: the Corvantine Sysop Page & Chat Door.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "attach/attach.h"
#include "monitor/monitor.h"
#include "door/check.h"
#include "door/door.h"
#include "door/program_start.h"
#include "door/show.h"
#include "program/program.h"

namespace {

int help_main(int argc, char** argv);

int version_main(int, char**)
{
    std::printf("%s\n", program_name);
    return 0;
}

int attach_mode(int argc, char** argv) { attach_main(argc, argv); }

int monitor_mode(int argc, char** argv) { monitor_main(argc, argv); }

// The gateway is a program of its own, so that no door loads what only the
// gateway uses; it gets the arguments as they are, --web or --web-token first.
int web_mode(int, char** argv)
{
    const std::string why = door_program_run_helper("corvchat-web", argv);
    std::fprintf(stderr, "corvchat: cannot start the web gateway: %s\n", why.c_str());
    return 1;
}

int check_mode(int argc, char** argv)
{
    door_program_set_args(std::vector<std::string>(argv + 2, argv + argc));
    door_program_end(door_check_main());
}

int show_mode(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "corvchat: --show needs a file name\n");
        return 2;
    }
    door_program_end(door_show_main(argv[2]));
}

// A mode the first word of the command line chooses instead of a call. The
// help, the usage line of an unknown option and the dispatch all read this
// table, so a new mode is one row here.
struct Mode {
    const char* name;     // the first word that chooses it
    const char* synopsis; // its words in the usage line
    const char* help;     // its lines in --help after "corvchat " (null: said on another row's line)
    bool door_start;      // the door's program start first (signals, the console, the exit chain)
    int (*run)(int argc, char** argv); // the exit code, when it returns at all
};

constexpr Mode modes[] = {
    {"--check", "--check [/parameters]",
     "--check [parameters]  show what the door reads from door.ctl,\n"
     "                                      the parameters and the drop file, and\n"
     "                                      what a start here would use (opens nothing)\n",
     true, check_mode},
    {"--show", "--show FILE", "--show FILE           preview a display file on this console\n", true, show_mode},
    {"--attach", "--attach [N] [--dir DIR]",
     "--attach [N] [--dir DIR]\n"
     "                                      show node N's console on this terminal\n"
     "                                      and type to its door; Ctrl-] detaches\n",
     false, attach_mode},
    {"--monitor", "--monitor [--dir DIR]",
     "--monitor [--dir DIR]\n"
     "                                      every node on one screen: caller, doing\n"
     "                                      what, since when; rings on a page; Enter\n"
     "                                      or a node's number attaches\n",
     false, monitor_mode},
    {"--web", "--web [ADDR:PORT] [options]",
     "--web [ADDR:PORT] [--dir DIR] [--url PUBLIC_URL]\n"
     "                                      the board and the nodes in a browser\n"
     "                                      (default 127.0.0.1:8023)\n",
     false, web_mode},
    {"--web-token", "--web-token add|list|revoke",
     "--web-token add NAME | list | revoke NAME\n"
     "                                      the devices that may use --web\n",
     false, web_mode},
    {"--web-url", "--web-url URL|--remove",
     "--web-url PUBLIC_URL | --remove [--dir DIR]\n"
     "                                      tell the doors the gateway's URL (as\n"
     "                                      root, for a gateway of its own user)\n",
     false, web_mode},
    {"--help", "--help", "--help | --version\n", false, help_main},
    {"--version", "--version", nullptr, false, version_main},
};

int help_main(int, char**)
{
    std::string text = "Usage: corvchat [parameters]          run the door for one caller\n";
    for (const Mode& mode : modes)
        if (mode.help) text.append("       corvchat ").append(mode.help);
    text += "\n"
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
            "corvchat.log (LOGFILE) and callers' notes to notes.log. See corvchat(1).\n";
    std::fputs(text.c_str(), stdout);
    return 0;
}

// Every mode's synopsis after a call's, a line broken before a synopsis that
// would take it past usage_width columns.
std::string usage_line()
{
    constexpr std::size_t usage_width = 100;
    std::string text = "Usage: corvchat [/parameters]";
    std::size_t line_start = 0;
    for (const Mode& mode : modes) {
        if (text.size() - line_start + 3 + std::strlen(mode.synopsis) > usage_width) {
            text += " |\n";
            line_start = text.size();
            text += "       ";
        } else {
            text += " | ";
        }
        text += mode.synopsis;
    }
    return text + "\n";
}

const Mode* mode_named(const char* word)
{
    for (const Mode& mode : modes)
        if (std::strcmp(word, mode.name) == 0) return &mode;
    return nullptr;
}

// BBS parameters begin with "/"; a word that begins with "-" is meant as an
// option, and one the door does not know must not start a call.
const char* unknown_option(int argc, char** argv)
{
    // Starts past the program name. A lone "-" is let through, and so is an empty argument, whose
    // first character is already the closing zero.
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-' && argv[i][1] != '\0') return argv[i];
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "-h") == 0) argv[1] = const_cast<char*>("--help");
    const Mode* mode = argc > 1 ? mode_named(argv[1]) : nullptr;
    if (const char* option = mode ? nullptr : unknown_option(argc, argv)) {
        std::fprintf(stderr, "corvchat: unknown option %s\n%s", option, usage_line().c_str());
        return 2;
    }
    if (mode && !mode->door_start) return mode->run(argc, argv);

    door_program_start(argc, argv);
    if (mode) return mode->run(argc, argv);

    door_init("door.ctl");
    door_clear_screen();
    show_credits();
    sysop_page();
    door_program_end(0);
}
