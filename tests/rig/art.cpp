/*
 * Supplies display-file bytes to tests, either by listing a folder of real pieces or by making art
 * up. Made-up art grows from weighted random pieces (words, block runs, escape sequences, line
 * ends) until there are enough bytes, then is cut to length. The functions share no state; each
 * call has its own generator, started from the seed.
 */
#include "rig/art.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>

namespace rig {

bool folder_exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> art_files(const std::string& dir)
{
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list, not an error.
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != ".." && name != "MANIFEST.md") names.push_back(name);
        }
        closedir(d);
    }
    // readdir promises no order, so sorting is what makes the list repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

std::string generated_art(std::size_t size, std::uint32_t seed)
{
    // minstd is fully defined by the standard, so the bytes are the same on
    // every library; the distributions are not, hence the plain modulo.
    std::minstd_rand rng(seed);
    auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
    auto num = [&](unsigned n) { return std::to_string(pick(n)); };
    static constexpr unsigned char blocks[] = {0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF,
                                               0xC4, 0xCD, 0xB3, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC};
    static constexpr const char* words[] = {"corvchat ", "the sysop ", "page ", "chat ", "BBS ",
                                            "welcome ", "node 1 ", "ANSI ", "art by nobody ", "- "};
    const std::string esc = "\x1b[";
    std::string art;
    while (art.size() < size) {
        // The bounds below are running totals in percent: a draw of 42 is past 30 and under 50, so
        // it adds a run of blocks.
        const unsigned kind = pick(100);
        if (kind < 30) {
            for (unsigned n = 1 + pick(6); n > 0; --n) art += words[pick(std::size(words))];
        } else if (kind < 50) {
            const unsigned char b = blocks[pick(std::size(blocks))];
            art.append(1 + pick(24), static_cast<char>(b));
        } else if (kind < 65) {
            switch (pick(5)) {
            case 0: art += esc + "0m"; break;
            case 1: art += esc + "1;3" + num(8) + "m"; break;
            case 2: art += esc + "0;" + (pick(2) ? "1;" : "") + "3" + num(8) + ";4" + num(8) + "m"; break;
            case 3: art += esc + "4" + num(8) + "m"; break;
            default: art += esc + (pick(2) ? "5;3" + num(8) : std::string()) + "m"; break;
            }
        } else if (kind < 75) {
            const char moves[] = "ABCD";
            art += esc + (pick(4) ? num(30) : std::string()) + moves[pick(4)];
        } else if (kind < 80) {
            // Rows run from 0 to 29 and columns from 0 to 89, so on a 25 by 80 screen a draw such
            // as 28;85 lies outside.
            art += esc + num(30) + ";" + num(90) + (pick(2) ? "H" : "f");
        } else if (kind < 83) {
            art += esc + (pick(2) ? "s" : "u");
        } else if (kind < 86) {
            art += esc + "K";
        } else if (kind < 97) {
            art += pick(5) ? "\r\n" : "\n";
        } else if (kind < 99) {
            art += '\t';
        } else {
            art += esc + "2J";
        }
    }
    // The last piece can overshoot, so this cut may leave an unfinished escape sequence at the
    // end.
    art.resize(size);
    return art;
}

} // namespace rig
