// Choosing the node to attach to, and the words the client ends with.
#include "attach/attach.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/descriptor_number.h"
#include "host/attach_client.h"
#include "host/host.h"
#include "host/run_folder.h"
#include "host/terminal.h"

namespace {

struct Options {
    std::optional<int> node;
    std::string dir;
};

// Said once the terminal is back as it was, so it stays in view: on stdout
// for an ordinary end, on stderr for a failure.
struct FinalWords {
    std::string text;
    bool failure = false;
};
FinalWords last_words;

void say_final_words()
{
    if (last_words.failure) host_write_stderr(last_words.text);
    else std::fputs(last_words.text.c_str(), stdout);
}

[[noreturn]] void fail(const std::string& text, int code = 1)
{
    host_write_stderr("corvchat: " + text + "\n");
    host_exit(code);
}

// A node number: five digits at most.
bool parse_node(const std::string& text, int& node) { return text.size() <= 5 && decimal_number(text, node); }

Options parse(const std::vector<std::string>& args)
{
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        int node = 0;
        if (a == "--dir" && i + 1 < args.size()) o.dir = args[++i];
        else if (a.rfind("--dir=", 0) == 0) o.dir = a.substr(6);
        else if (!o.node && parse_node(a, node)) o.node = node;
        else fail("--attach takes a node number and --dir DIR, not " + a + "\nUsage: corvchat --attach [N] [--dir DIR]", 2);
    }
    return o;
}

// Whether the door on that socket is paging now, as its hello says.
bool paging(const ConsoleNode& n)
{
    AttachLink link;
    std::string why;
    if (!host_attach_open(n.path, link, why)) return false;
    const bool is = (link.reader.flags & proto_flag_paging) != 0;
    host_attach_close(link);
    return is;
}

std::string node_name(const ConsoleNode& n)
{
    std::string name = "node " + std::to_string(n.node);
    if (n.pid) name += " (pid " + std::to_string(n.pid) + ")";
    return name;
}

const ConsoleNode& choose(const std::vector<ConsoleNode>& nodes, const std::string& dir)
{
    if (nodes.size() == 1) return nodes[0];
    const ConsoleNode* pager = nullptr;
    int pagers = 0;
    for (const ConsoleNode& n : nodes)
        if (paging(n)) {
            pager = &n;
            ++pagers;
        }
    if (pagers == 1) return *pager;
    std::string list = "Nodes with a console in " + dir + ":\n";
    for (std::size_t i = 0; i < nodes.size(); ++i)
        list += "  " + std::to_string(i + 1) + ")  " + node_name(nodes[i]) + "\n";
    std::string answer;
    if (!host_attach_ask(list + "Attach to which (1-" + std::to_string(nodes.size()) + ")? ", answer))
        fail("no node chosen");
    int pick = 0;
    if (!parse_node(answer, pick) || pick < 1 || static_cast<std::size_t>(pick) > nodes.size())
        fail("no such choice: " + answer);
    return nodes[static_cast<std::size_t>(pick - 1)];
}

} // namespace

void attach_main(int argc, char** argv)
{
    host_init(argc, argv);
    const Options o = parse(std::vector<std::string>(argv + 2, argv + argc));
    const std::string dir = o.dir.empty() ? host_run_folder("") : o.dir;
    std::vector<ConsoleNode> nodes;
    std::string why;
    // A folder that may not be read may still be entered: a named node's
    // socket is tried by its name, and says for itself why it cannot be had.
    if (!host_console_list(dir, nodes, why)) {
        if (!o.node) fail("no door serves its console here (" + why + ")");
        nodes.push_back(ConsoleNode {*o.node, 0, host_console_socket_path(dir, *o.node)});
    }

    if (!host_run_folder_trusted(dir, o.dir.empty(), why)) fail(why);

    std::vector<ConsoleNode> wanted;
    for (const ConsoleNode& n : nodes)
        if (!o.node || n.node == *o.node) wanted.push_back(n);
    if (wanted.empty() && o.node)
        fail("cannot attach to node " + std::to_string(*o.node) + ": no such node (no console socket for it in " +
             dir + ")");
    if (wanted.empty()) fail("no door serves its console in " + dir);

    const ConsoleNode& node = o.node ? wanted[0] : choose(wanted, dir);
    host_write_stderr("corvchat: attaching to " + node_name(node) + "; Ctrl-] detaches\n");
    // The terminal is taken before the door is asked, so that Ctrl-] (or
    // Ctrl-C) gives up a door that does not answer; from here on the last
    // words wait until it is given back.
    host_add_restore(say_final_words); // before the terminal's own restore, so it runs after
    host_term_open(false);
    AttachLink link;
    if (!host_attach_open(node.path, link, why)) {
        last_words.text = "corvchat: cannot attach to " + node_name(node) + ": " + why + "\n";
        last_words.failure = true;
        host_exit(1);
    }

    const std::string name = "node " + std::to_string(node.node);
    switch (host_attach_run(link, why)) {
    case AttachEnd::ended:
        last_words.text = name + " ended\n";
        host_attach_close(link);
        host_exit(0);
    case AttachEnd::detached:
    case AttachEnd::stopped:
        last_words.text = "detached from " + name + "; the door goes on\n";
        host_attach_close(link);
        host_exit(0);
    case AttachEnd::lost:
        last_words.text = "corvchat: lost " + name + ": " + why + "\n";
        last_words.failure = true;
        host_attach_close(link);
        host_exit(1);
    case AttachEnd::no_terminal:
        last_words.text = "corvchat: --attach needs a terminal to draw on\n";
        last_words.failure = true;
        host_attach_close(link);
        host_exit(1);
    }
    host_exit(1);
}
