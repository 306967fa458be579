// Every text drop-file reader through read_drop_file (so the final
// adjustments apply), one table row per behaviour that matters.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dropfile/dropfile.h"
#include "dropfile/field_check.h"
#include "host/host.h"

using namespace corv_test;

namespace {

using Lines = std::map<int, std::string>;

// A full file with some of its lines replaced.
Lines changed(Lines lines, const Lines& changes)
{
    for (const auto& [n, text] : changes) lines[n] = text;
    return lines;
}

// One table row: what to write, what to set beforehand and what to expect. It is an aggregate
// filled by position, so a new member in the middle would shift the existing rows; the last three
// have defaults and may be left off. A row that sets only eol must still spell out the two before
// it, as the LF rows do with nullptr and {}.
struct ReaderCase {
    // For the failure text only. It may hold blanks and commas because it is not used as a gtest
    // test name.
    const char* name;
    // A plain int, cast to BbsType in the test, so that a row can also pass kinds that have no
    // reader, such as 0, 2 and 16.
    int bbs_type;
    const char* file; // name written in the scratch directory; nullptr: none
    int line_count;
    Lines lines;
    // Lines of key=value in the names the --check printer uses. Only the keys listed are compared,
    // so a row says nothing about a field it leaves out.
    std::string expected;
    // Runs after the door is reset and before the file is read, standing for what the command line
    // or door.ctl has already set. A plain function pointer, so a lambda used here cannot capture
    // anything.
    void (*preset)() = nullptr;
    std::vector<std::string> args = {};
    const char* eol = "\r\n";
};

// gtest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// ReaderCase. Without it a failing row would be shown as a dump of the struct's bytes instead of
// its name.
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

// Empty on purpose: all tables share this one fixture and the one test body below, and each
// INSTANTIATE line adds its rows under its own prefix. What the rows share is the global door
// state, which the body resets.
class DropReader : public ::testing::TestWithParam<ReaderCase> {};

// The order of the steps matters: scratch directory, reset, preset, file, arguments, read,
// compare. A reader that ends the process with a start-up error would take the whole test program
// with it, so rows here must be files that read; the failures are run in a child process
// elsewhere.
TEST_P(DropReader, Fields)
{
    const ReaderCase& c = GetParam();
    // Must come before the file is written, since the row's name is relative and the reader looks
    // in the current directory. It also starts empty, so no drop file from an earlier row can be
    // picked up.
    ScratchDir dir;
    // Before the preset, or it would wipe what the preset sets. Without it, fields from the
    // previous row would show through wherever a reader leaves one alone.
    reset_door();
    if (c.preset) c.preset();
    if (c.file) write_file(c.file, numbered_lines(c.line_count, c.lines, c.eol));
    // Called for every row, the empty list included, so that the parameters of one row are not
    // seen by the next. The LOCAL rows depend on this for their node number.
    host_set_args(c.args);
    // The kind is stored in door.bbs_type as part of the call, so the global state already agrees
    // with the argument when the reader starts.
    read_drop_file(door.bbs_type = static_cast<BbsType>(c.bbs_type), door_drop_fields());
    expect_fields(c.expected);
}

// ---- DOOR.SYS --------------------------------------------------------------

const Lines door_sys_full {{1, "COM1:"}, {5, "2400"}, {10, "john smith jr"}, {15, "30"}, {19, "45"}, {20, "GR"}};
// door_sys_full has to be defined above the table that calls this: both are built at program start
// in the order they stand in the file, and a table placed first would copy a map not yet
// constructed. The same holds for the other full maps and their helpers.
Lines door_sys(const Lines& changes) { return changed(door_sys_full, changes); }

const ReaderCase door_sys_cases[] = {
    {"full", 11, "DOOR.SYS", 20, door_sys_full,
     "com_port=1\nlocal_mode=0\nbaud_rate=2400\nuser_first_name=JOHN\nuser_last_name=SMITH JR\n"
     "security_level=30\nminutes_left=45\ngraphics_mode=3\nansi_enabled=1"},
    {"LF only, lower-case name", 11, "door.sys", 20, door_sys_full,
     "com_port=1\nlocal_mode=0\nbaud_rate=2400\nuser_last_name=SMITH JR\nminutes_left=45\ngraphics_mode=3",
     nullptr, {}, "\n"},
    {"COM0: is local", 11, "DOOR.SYS", 20, door_sys({{1, "COM0:"}}), "com_port=0\nlocal_mode=1"},
    {"COM2 without colon", 11, "DOOR.SYS", 20, door_sys({{1, "COM2"}}), "com_port=2\nlocal_mode=0"},
    {"COM10: reads 0", 11, "DOOR.SYS", 20, door_sys({{1, "COM10:"}}), "com_port=0\nlocal_mode=1"},
    {"speed 0 stays remote", 11, "DOOR.SYS", 20, door_sys({{1, "COM2:"}, {5, "0"}}),
     "com_port=2\nbaud_rate=0\nlocal_mode=0"},
    {"minutes with trailing blank", 11, "DOOR.SYS", 20, door_sys({{19, "45 "}}), "minutes_left=0"},
    {"minutes cut to max", 11, "DOOR.SYS", 20, door_sys({{19, "1440"}}), "minutes_left=999"},
    {"gr is not GR", 11, "DOOR.SYS", 20, door_sys({{20, "gr"}}), "graphics_mode=1\nansi_enabled=0"},
    {"GR with blank", 11, "DOOR.SYS", 20, door_sys({{20, "GR "}}), "graphics_mode=1"},
    {"NG", 11, "DOOR.SYS", 20, door_sys({{20, "NG"}}), "graphics_mode=1"},
    {"RIP", 11, "DOOR.SYS", 20, door_sys({{20, "RIP"}}), "graphics_mode=5\nansi_enabled=1"},
    {"name cut to 30", 11, "DOOR.SYS", 20, door_sys({{10, std::string(35, 'a') + " b"}}),
     "user_first_name=" + std::string(30, 'A') + "\nuser_last_name=B"},
    {"file ends after line 1", 11, "DOOR.SYS", 1, {{1, "COM1:"}},
     "com_port=1\nbaud_rate=0\nuser_first_name=\nuser_last_name=\nsecurity_level=0\nminutes_left=0\n"
     "graphics_mode=1"},
    {"empty file", 11, "DOOR.SYS", 0, {}, "com_port=0\nlocal_mode=1\ngraphics_mode=1"},
    {"from the /P directory", 11, "node1/DOOR.SYS", 20, door_sys_full, "com_port=1\nbaud_rate=2400",
     +[] { door.drop_file_dir = "node1/"; }},
    {"keeps node, sysop and lock", 11, "DOOR.SYS", 20, door_sys_full,
     "node_number=4\nlock_baud=9600\nsysop_first_name=KALDO\nbbs_name=The Brannock BBS",
     +[] { door.node_number = 4; door.lock_baud = 9600; }},
};
// No name function is given, since row names contain blanks, so gtest numbers the tests
// DoorSys/DropReader.Fields/0 and up. A row inserted in the middle changes the numbers of those
// after it, which matters to a saved --gtest_filter.
INSTANTIATE_TEST_SUITE_P(DoorSys, DropReader, ::testing::ValuesIn(door_sys_cases));

// ---- DORINFO ---------------------------------------------------------------

const Lines dorinfo_full {{4, "COM1"}, {5, "2400 BAUD,N,8,1"}, {7, "John "}, {8, "Smith"},
                          {10, "1"}, {11, "100"}, {12, "60"}};
Lines dorinfo(const Lines& changes) { return changed(dorinfo_full, changes); }
void color1() { door.dorinfo_color1 = true; }

const ReaderCase dorinfo_cases[] = {
    {"RBBS full", 7, "DORINFO1.DEF", 12, dorinfo_full,
     "com_port=1\nbaud_rate=2400\nlocal_mode=0\nuser_first_name=JOHN \nuser_last_name=SMITH\n"
     "graphics_mode=2\nansi_enabled=0\nsecurity_level=100\nminutes_left=60\ndorinfo_color1=0"},
    {"QUICK adds one", 3, "DORINFO1.DEF", 12, dorinfo_full, "graphics_mode=3\nansi_enabled=1\ndorinfo_color1=1"},
    {"COLOR1 adds one", 7, "DORINFO1.DEF", 12, dorinfo({{10, " 1 "}}), "graphics_mode=3", color1},
    {"blanks around numbers", 7, "DORINFO1.DEF", 12, dorinfo({{10, " 2 "}, {11, " 100 "}, {12, "  7  "}}),
     "graphics_mode=3\nsecurity_level=100\nminutes_left=7"},
    {"COM0 is local", 7, "DORINFO1.DEF", 12, dorinfo({{4, "COM0"}}), "com_port=0\nlocal_mode=1\nbaud_rate=2400"},
    {"COM10 gives 1", 7, "DORINFO1.DEF", 12, dorinfo({{4, "COM10"}}), "com_port=1\nlocal_mode=0"},
    {"bare port number", 7, "DORINFO1.DEF", 12, dorinfo({{4, "2"}}), "com_port=2\nlocal_mode=0"},
    {"short port line", 7, "DORINFO1.DEF", 12, dorinfo({{4, "CO"}}), "com_port=0\nlocal_mode=1"},
    {"38400 BAUD", 7, "DORINFO1.DEF", 12, dorinfo({{5, "38400 BAUD"}}), "baud_rate=38400\nlocal_mode=0"},
    {"lower-case baud", 7, "DORINFO1.DEF", 12, dorinfo({{5, "2400 baud"}}), "baud_rate=2400"},
    {"19200BAUD keeps every digit", 7, "DORINFO1.DEF", 12, dorinfo({{5, "19200BAUD"}}), "baud_rate=19200"},
    {"bare speed is remote", 7, "DORINFO1.DEF", 12, dorinfo({{5, "57600"}}), "baud_rate=57600\nlocal_mode=0"},
    {"0 BAUD", 7, "DORINFO1.DEF", 12, dorinfo({{5, "0 BAUD"}}), "baud_rate=0\nlocal_mode=1"},
    {"LOCAL", 7, "DORINFO1.DEF", 12, dorinfo({{5, "LOCAL"}}), "baud_rate=0\nlocal_mode=1"},
    {"LOCAL BAUD", 7, "DORINFO1.DEF", 12, dorinfo({{5, "LOCAL BAUD"}}), "baud_rate=0\nlocal_mode=1"},
    {"LOCALBAUD", 7, "DORINFO1.DEF", 12, dorinfo({{5, "LOCALBAUD"}}), "baud_rate=0\nlocal_mode=1"},
    {"node 0 opens DORINFO0.DEF", 7, "DORINFO0.DEF", 12, dorinfo_full, "com_port=1\nnode_number=1",
     +[] { door.node_number = 0; }},
    {"node 12", 7, "dorinfo12.def", 12, dorinfo_full, "com_port=1\nnode_number=12",
     +[] { door.node_number = 12; }},
    {"ends after line 4", 3, "DORINFO1.DEF", 4, {{4, "COM1"}},
     "baud_rate=0\nlocal_mode=1\nuser_first_name=\ngraphics_mode=2\nsecurity_level=0\nminutes_left=0"},
};
INSTANTIATE_TEST_SUITE_P(Dorinfo, DropReader, ::testing::ValuesIn(dorinfo_cases));

// ---- CALLINFO.BBS ----------------------------------------------------------

const Lines callinfo_full {{1, "MARY ANN JONES"}, {4, "20"}, {5, "33"}, {6, "Color"},
                           {28, "Remote"}, {29, "COM2"}, {31, "9600"}};
Lines callinfo(const Lines& changes) { return changed(callinfo_full, changes); }

const ReaderCase callinfo_cases[] = {
    {"full", 9, "callinfo.bbs", 31, callinfo_full,
     "user_first_name=MARY\nuser_last_name=ANN JONES\nsecurity_level=20\nminutes_left=33\n"
     "graphics_mode=3\nlocal_mode=0\ncom_port=2\nbaud_rate=9600"},
    {"upper-case name found", 9, "CALLINFO.BBS", 31, callinfo_full, "com_port=2"},
    {"color", 9, "callinfo.bbs", 31, callinfo({{6, "color"}}), "graphics_mode=3"},
    {"MONO", 9, "callinfo.bbs", 31, callinfo({{6, "MONO"}}), "graphics_mode=1"},
    {"COLOR with blank", 9, "callinfo.bbs", 31, callinfo({{6, "COLOR "}}), "graphics_mode=1"},
    {"LOCAL", 9, "callinfo.bbs", 31, callinfo({{28, "LOCAL"}}), "local_mode=1\ncom_port=2"},
    {"remote on COM0", 9, "callinfo.bbs", 31, callinfo({{28, "REMOTE"}, {29, "COM0"}}), "local_mode=0\ncom_port=0"},
    {"COM12 gives 1", 9, "callinfo.bbs", 31, callinfo({{29, "COM12"}}), "com_port=1"},
    {"bare port number", 9, "callinfo.bbs", 31, callinfo({{29, "3"}}), "com_port=3"},
    {"ends after line 6", 9, "callinfo.bbs", 6, callinfo({}), "local_mode=1\ncom_port=0\nbaud_rate=0"},
};
INSTANTIATE_TEST_SUITE_P(Callinfo, DropReader, ::testing::ValuesIn(callinfo_cases));

// ---- CHAIN.TXT -------------------------------------------------------------

const Lines chain_full {{2, "The Wizard"}, {11, "50"}, {14, "1"}, {15, "1"}, {16, "   3600.00"},
                        {20, "14400"}, {21, "2"}, {22, " The  Board "}, {23, "Jane Doe"}};
Lines chain(const Lines& changes) { return changed(chain_full, changes); }

const ReaderCase chain_cases[] = {
    {"full", 5, "chain.txt", 23, chain_full,
     "user_first_name=THE\nuser_last_name=WIZARD\nsecurity_level=50\ngraphics_mode=3\nlocal_mode=0\n"
     "minutes_left=60\nbaud_rate=14400\ncom_port=2\nbbs_name= The  Board \nsysop_first_name=Jane\n"
     "sysop_last_name=Doe"},
    {"colour 0", 5, "chain.txt", 23, chain({{14, "0"}}), "graphics_mode=1"},
    {"colour 0 with blank", 5, "chain.txt", 23, chain({{14, "0 "}}), "graphics_mode=3"},
    {"colour empty", 5, "chain.txt", 23, chain({{14, ""}}), "graphics_mode=3"},
    {"local call", 5, "chain.txt", 23, chain({{15, "0"}}), "local_mode=1"},
    {"90 seconds", 5, "chain.txt", 23, chain({{16, "  90.00"}}), "minutes_left=1"},
    {"seconds without fraction", 5, "chain.txt", 23, chain({{16, "600"}}), "minutes_left=10"},
    {"more than 65535 seconds", 5, "chain.txt", 23, chain({{16, "99999.5"}}), "minutes_left=1092",
     +[] { door.max_minutes = 2000; }},
    {"not a number", 5, "chain.txt", 23, chain({{16, "12abc"}}), "minutes_left=0"},
    {"negative seconds", 5, "chain.txt", 23, chain({{16, "-600.00"}}), "minutes_left=0"},
    {"sysop of three words", 5, "chain.txt", 23, chain({{23, "Mary  Ann Smith"}}),
     "sysop_first_name=Mary\nsysop_last_name=Ann Smith"},
};
INSTANTIATE_TEST_SUITE_P(ChainTxt, DropReader, ::testing::ValuesIn(chain_cases));

// ---- INFO.BBS --------------------------------------------------------------

const Lines info_full {{1, "ANN LEE"}, {2, "38400"}, {3, "1"}, {4, "10"}, {5, "FALSE"}, {7, "25"}, {8, "TRUE"}};
Lines info(const Lines& changes) { return changed(info_full, changes); }

const ReaderCase info_cases[] = {
    {"full", 8, "info.bbs", 9, info_full,
     "user_first_name=ANN\nuser_last_name=LEE\nbaud_rate=38400\ncom_port=1\nsecurity_level=10\n"
     "local_mode=0\nminutes_left=25\ngraphics_mode=3"},
    {"local in any case", 8, "info.bbs", 9, info({{5, "True"}}), "local_mode=1"},
    {"colour only TRUE", 8, "info.bbs", 9, info({{8, "True"}}), "graphics_mode=1"},
    {"name cut at 25", 8, "info.bbs", 9, info({{1, "ABCDEFGHIJ KLMNOPQRSTUVWXYZ"}}),
     "user_first_name=ABCDEFGHIJ\nuser_last_name=KLMNOPQRSTUVWX"},
    {"byte 0 separates", 8, "info.bbs", 9, info({{1, std::string("ann\0lee", 7)}}),
     "user_first_name=ANN\nuser_last_name=LEE"},
    {"empty lines", 8, "info.bbs", 9, {}, "local_mode=0\ngraphics_mode=1"},
};
INSTANTIATE_TEST_SUITE_P(InfoBbs, DropReader, ::testing::ValuesIn(info_cases));

// ---- SFDOORS.DAT, JUMPER.DAT, TRIBBS.SYS -----------------------------------

const Lines sf_full {{2, "joe user"}, {5, "2400"}, {6, "1"}, {7, "40"}, {10, "True"}, {11, "5"}};
Lines sf(const Lines& changes) { return changed(sf_full, changes); }
const Lines jumper_full {{5, "Joe "}, {6, " Smith"}, {8, "30"}, {9, "1"}, {10, "2400"}, {15, "FALSE"}, {16, "TRUE"}};
Lines jumper(const Lines& changes) { return changed(jumper_full, changes); }
const Lines tribbs_full {{2, "bob jones"}, {6, "Y"}, {7, "50"}, {11, "2"}, {12, "1"}, {13, "2400"}, {14, "19200"}};
Lines tribbs(const Lines& changes) { return changed(tribbs_full, changes); }
// The JUMPER and TRIBBS rows that use this expect security_level=0. Starting from 77 shows that
// the reader clears the field; from a fresh 0 the check would pass even if it were left alone.
void some_security() { door.security_level = 77; }

const ReaderCase other_cases[] = {
    {"SFDOORS full", 12, "SFDOORS.DAT", 11, sf_full,
     "user_first_name=JOE\nuser_last_name=USER\nbaud_rate=2400\ncom_port=1\nlocal_mode=0\n"
     "minutes_left=40\ngraphics_mode=3\nsecurity_level=5"},
    {"SFDOORS speed 0 is local", 12, "SFDOORS.DAT", 11, sf({{5, "0"}}), "baud_rate=0\ncom_port=1\nlocal_mode=1"},
    {"SFDOORS port 0 is local", 12, "SFDOORS.DAT", 11, sf({{6, "0"}}), "baud_rate=2400\nlocal_mode=1"},
    {"SFDOORS FALSE", 12, "SFDOORS.DAT", 11, sf({{10, "FALSE"}}), "graphics_mode=1"},
    {"JUMPER full", 13, "JUMPER.DAT", 16, jumper_full,
     "user_first_name=JOE \nuser_last_name= SMITH\nminutes_left=30\ncom_port=1\nbaud_rate=2400\n"
     "local_mode=0\ngraphics_mode=3\nsecurity_level=0", some_security},
    {"JUMPER TRUE FALSE", 13, "JUMPER.DAT", 16, jumper({{15, "TRUE"}, {16, "FALSE"}}), "graphics_mode=2"},
    {"JUMPER TRUE TRUE", 13, "JUMPER.DAT", 16, jumper({{15, "TRUE"}, {16, "TRUE"}}), "graphics_mode=3"},
    {"JUMPER true true", 13, "JUMPER.DAT", 16, jumper({{15, "true"}, {16, "true"}}), "graphics_mode=1"},
    {"JUMPER port 0", 13, "JUMPER.DAT", 16, jumper({{9, "0"}}), "local_mode=1"},
    {"JUMPER speed 0", 13, "JUMPER.DAT", 16, jumper({{10, "0"}}), "local_mode=1"},
    {"TRIBBS full", 14, "TRIBBS.SYS", 14, tribbs_full,
     "user_first_name=BOB\nuser_last_name=JONES\ngraphics_mode=3\nminutes_left=50\nnode_number=2\n"
     "com_port=1\nbaud_rate=19200\nlock_baud=19200\nlocal_mode=0\nsecurity_level=0", some_security},
    {"TRIBBS y", 14, "TRIBBS.SYS", 14, tribbs({{6, "y"}}), "graphics_mode=1"},
    {"TRIBBS caller speed 0", 14, "TRIBBS.SYS", 14, tribbs({{13, "0"}}), "baud_rate=19200\nlocal_mode=1"},
    {"TRIBBS locked speed 0", 14, "TRIBBS.SYS", 14, tribbs({{14, "0"}}), "lock_baud=0\nlocal_mode=1"},
    {"TRIBBS port 0", 14, "TRIBBS.SYS", 14, tribbs({{12, "0"}}), "local_mode=1"},
    {"TRIBBS node 0", 14, "TRIBBS.SYS", 14, tribbs({{11, "0"}}), "node_number=1"},
    {"TRIBBS short file", 14, "TRIBBS.SYS", 2, tribbs({}),
     "node_number=1\ncom_port=0\nlocal_mode=1\ngraphics_mode=1\nminutes_left=0"},
};
// Three kinds share this prefix, so the row's name has to begin with the kind for a failure to
// show which reader it came from.
INSTANTIATE_TEST_SUITE_P(Others, DropReader, ::testing::ValuesIn(other_cases));

// ---- DOOR32.SYS -------------------------------------------------------------

const Lines door32_full {{1, "2"}, {2, "7"}, {3, "38400"}, {4, "Mystic BBS 1.12"}, {5, "42"},
                         {6, "Ann Marie Lee"}, {7, "Annie"}, {8, "50"}, {9, "33"}, {10, "1"}, {11, "3"}};
Lines door32(const Lines& changes) { return changed(door32_full, changes); }
// The state a /H descriptor with TELNET leaves behind before the drop file is read.
void handle_3_with_telnet()
{
    // Different from the 7 in door32_full, so the printed line_handle shows whether the command
    // line or the file won.
    door.line_handle = 3;
    // Set although the serial row's file implies no telnet: that row expects 1 here, where the
    // same file without this preset gives 0.
    door.telnet = true;
}

const ReaderCase door32_cases[] = {
    {"telnet", 15, "DOOR32.SYS", 11, door32_full,
     "door32_comm_type=2\nlocal_mode=0\nuse_fossil=1\nline_handle=7\ntelnet=1\ncom_port=0\nbaud_rate=38400\n"
     "user_first_name=ANN\nuser_last_name=MARIE LEE\nsecurity_level=50\nminutes_left=33\ngraphics_mode=3\n"
     "ansi_enabled=1\nnode_number=3\nbbs_name=The Brannock BBS"},
    {"LF only, lower-case name", 15, "door32.sys", 11, door32_full, "line_handle=7\ntelnet=1\nnode_number=3",
     nullptr, {}, "\n"},
    {"TELNET OFF keeps it plain", 15, "DOOR32.SYS", 11, door32_full, "telnet=0\nline_handle=7",
     +[] { door.telnet_off = true; }},
    {"serial: telnet off", 15, "DOOR32.SYS", 11, door32({{1, "1"}}),
     "door32_comm_type=1\nlocal_mode=0\nuse_fossil=1\nline_handle=7\ntelnet=0"},
    // What the BBS said on the command line beats what the file implies:
    // /H's descriptor or target stays, with door.ctl's TELNET.
    {"/H kept over the handle", 15, "DOOR32.SYS", 11, door32({{1, "1"}}),
     "door32_comm_type=1\nlocal_mode=0\nuse_fossil=1\nline_handle=3\ndoor32_handle=7\ntelnet=1", handle_3_with_telnet},
    {"/H target kept over handle -1", 15, "DOOR32.SYS", 11, door32({{2, "-1"}}),
     "door32_comm_type=2\nlocal_mode=0\nuse_fossil=1\nline_handle=-1\ndoor32_handle=-1\ntelnet=0\n"
     "connect_host=127.0.0.1",
     +[] { door.connect_host = "127.0.0.1"; }},
    {"/H kept with a garbled handle", 15, "DOOR32.SYS", 11, door32({{2, "x"}}), "line_handle=3\nlocal_mode=0",
     handle_3_with_telnet},
    {"handle -1 is stdin/stdout", 15, "DOOR32.SYS", 11, door32({{2, " -1 "}}), "line_handle=-1\ntelnet=0"},
    {"comm type 0 with /H serves /H", 15, "DOOR32.SYS", 11, door32({{1, "0"}, {2, "junk"}}),
     "door32_comm_type=0\nlocal_mode=0\nuse_fossil=1\nline_handle=3\ntelnet=1\ncom_port=0", handle_3_with_telnet},
    // Without /H the reader leaves comm type 0 local and keeps the handle:
    // door_init looks at what the descriptors are.
    {"comm type 0 keeps its handle", 15, "DOOR32.SYS", 11, door32({{1, "0"}, {2, "9"}}),
     "door32_comm_type=0\nlocal_mode=1\nuse_fossil=0\nline_handle=-1\ndoor32_handle=9"},
    {"comm type 0 with junk for a handle", 15, "DOOR32.SYS", 11, door32({{1, "0"}, {2, "junk"}}),
     "door32_comm_type=0\nlocal_mode=1\ndoor32_handle=-1"},
    {"unknown comm type is local", 15, "DOOR32.SYS", 11, door32({{1, "3"}}), "door32_comm_type=0\nlocal_mode=1"},
    {"emulation 0 ASCII", 15, "DOOR32.SYS", 11, door32({{10, "0"}}), "graphics_mode=1\nansi_enabled=0"},
    {"emulation 2 AVATAR as ANSI", 15, "DOOR32.SYS", 11, door32({{10, "2"}}), "graphics_mode=3"},
    {"emulation 3 RIP", 15, "DOOR32.SYS", 11, door32({{10, "3"}}), "graphics_mode=5"},
    {"emulation 4 as ANSI", 15, "DOOR32.SYS", 11, door32({{10, "4"}}), "graphics_mode=3"},
    {"emulation 5 unknown", 15, "DOOR32.SYS", 11, door32({{10, "5"}}), "graphics_mode=1"},
    {"the alias without a real name", 15, "DOOR32.SYS", 11, door32({{6, "  "}}),
     "user_first_name=ANNIE\nuser_last_name="},
    {"no node keeps /N", 15, "DOOR32.SYS", 11, door32({{11, ""}}), "node_number=4",
     +[] { door.node_number = 4; }},
    {"ends after line 2", 15, "DOOR32.SYS", 2, door32_full,
     "local_mode=0\nline_handle=7\nbaud_rate=0\nuser_first_name=\nminutes_left=0\ngraphics_mode=1\nnode_number=1"},
};
INSTANTIATE_TEST_SUITE_P(Door32Sys, DropReader, ::testing::ValuesIn(door32_cases));

// ---- LOCAL and kinds without a reader --------------------------------------

void messy_state()
{
    // Each field gets a value that shows whether the final adjustments touch it. Lower-case names
    // are expected back in capitals, and node 0 as 1.
    door.user_first_name = "ann";
    door.user_last_name = "lee";
    door.node_number = 0;
    // ansi_enabled is not set here, so the 1 the row expects has to be derived from this mode,
    // which itself stays at 4.
    door.graphics_mode = GraphicsMode::ansi_music;
    // Above the default limit, so it comes back as 999.
    door.minutes_left = 1200;
    // Expected back as 0, while speeds such as 2400 and 9600 pass through unchanged in the tables
    // above.
    door.baud_rate = 5;
    // This and local_mode must come through unchanged: without a reader nothing works out local or
    // remote anew.
    door.com_port = 3;
    door.local_mode = false;
}

// Kind 1 fills in its own caller and takes the node from the first parameter if that is a number:
// "3" gives 3 even with /N5 after it, while "/N2" in first place gives 1. Its 120 minutes still
// obey max_minutes. The kind 0 row writes a valid DOOR.SYS with COM1: and expects port 3 from the
// preset, which shows the file is not read. Minutes are only cut from above, so -5 stays.
const ReaderCase local_cases[] = {
    {"LOCAL, no parameters", 1, nullptr, 0, {},
     "node_number=1\nuser_first_name=LOCAL\nuser_last_name=\nminutes_left=120\nsecurity_level=255\n"
     "graphics_mode=3\nansi_enabled=1\nlocal_mode=1\ncom_port=3\nbaud_rate=0",
     +[] { door.com_port = 3; door.baud_rate = 9600; }},
    {"LOCAL, first parameter 3", 1, nullptr, 0, {}, "node_number=3", nullptr, {"3", "/N5"}},
    {"LOCAL, first parameter /N2", 1, nullptr, 0, {}, "node_number=1", nullptr, {"/N2"}},
    {"LOCAL, max minutes", 1, nullptr, 0, {}, "minutes_left=60", +[] { door.max_minutes = 60; }},
    {"kind 2 adjusts only", 2, nullptr, 0, {},
     "user_first_name=ANN\nuser_last_name=LEE\nnode_number=1\nansi_enabled=1\nminutes_left=999\n"
     "baud_rate=0\ncom_port=3\nlocal_mode=0\ngraphics_mode=4",
     messy_state},
    {"kind 0", 0, "DOOR.SYS", 20, door_sys_full, "com_port=3\nbaud_rate=0", messy_state},
    {"kind 16", 16, nullptr, 0, {}, "node_number=1\nminutes_left=999", messy_state},
    {"negative minutes stay", 2, nullptr, 0, {}, "minutes_left=-5", +[] { door.minutes_left = -5; }},
};
INSTANTIATE_TEST_SUITE_P(Local, DropReader, ::testing::ValuesIn(local_cases));

} // namespace
