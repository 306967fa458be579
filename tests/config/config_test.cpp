// door.ctl and the command line: every key, keyword and parameter, the
// precedence between them, line rules, name completion and the error exits.
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "config/config.h"
#include "console/console.h"
#include "dropfile/field_check.h"
#include "host/host.h"
#include "rig/screen_dump.h"

using namespace corv_test;

namespace {

// One run of read_config: the parameters, the text of door.ctl, and the fields wanted afterwards
// as name=value lines. A case lists only the fields it is about. The key cases and the parameter
// cases share this type and one test body.
struct ConfigCase {
    const char* name;
    std::vector<std::string> args;
    std::string ctl; // contents of door.ctl
    std::string expected;
};

// The case names hold blanks, commas and slashes, which gtest does not allow in test names, so the
// suites are instantiated without a name generator and their tests are numbered. This printed name
// is what ties a number in the output to its case.
void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }

class ConfigRead : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(ConfigRead, SetsFields)
{
    const ConfigCase& c = GetParam();
    ScratchDir dir;
    // door is a global that every test here writes to, so each case starts from a reset one.
    reset_door();
    write_file("door.ctl", c.ctl);
    // read_config is not handed the parameters; it finds those set here. That is why this call
    // comes before it, and why cases without parameters still pass an empty list, which replaces
    // the list of the case before.
    host_set_args(c.args);
    read_config("door.ctl", door_config_fields());
    expect_fields(c.expected);
}

// Longer than each of the limits it is used against: 31 for the sysop's first name, 71 for the BBS
// name and 80 for the pause code.
const std::string long_x(100, 'x');

// Every key, with the value forms that matter.
const ConfigCase key_cases[] = {
    {"empty file keeps defaults", {}, "",
     "max_minutes=999\nuse_color=1\nsysop_first_name=KALDO\nsysop_last_name=VENTRI\n"
     "bbs_name=The Brannock BBS\npause_code=@PAUSE@\nbbs_type=1\nstatus_line_on=1\n"
     "dorinfo_color1=0\ndos5_release_slices=0\nlocal_screen_off=0\nuse_fossil=0\nlock_baud=0\n"
     "fossil_no_init=0\nport_base1=1016\nport_irq1=4\ndevice_path1=\ntelnet=0\nline_handle=-1\ncharset=CP437\nrip_check=1\ninactivity_seconds=300\n"
     "console_dir=\nconsole_group=\nlog_file=corvchat.log\nchat_log=\npage_command=\npage_hours=\nnotes=1\npage_seconds=9"},
    {"texts keep inner blanks and case", {},
     "SYSOPFIRST John   Q  \r\nsysoplast  van Dyke\r\nBBSNAME   The  Board \r\nPAUSECODE <Pause>\r\n",
     "sysop_first_name=John   Q\nsysop_last_name=van Dyke\nbbs_name=The  Board\npause_code=<Pause>"},
    {"text cut to 80, then to the field", {},
     "SYSOPFIRST " + long_x + "\r\nPAUSECODE " + long_x + "\r\nBBSNAME " + long_x + "\r\n",
     "sysop_first_name=" + std::string(31, 'x') + "\npause_code=" + std::string(80, 'x') +
         "\nbbs_name=" + std::string(71, 'x') + "\nsysop_last_name=VENTRI"},
    {"status off in lower case", {}, "STATUS off\r\n", "status_line_on=0"},
    {"status on", {}, "STATUS OFF\r\nstatus On\r\n", "status_line_on=1"},
    {"fossil", {}, "FOSSIL\r\n", "use_fossil=1\nfossil_no_init=0"},
    {"fossil then xfossil", {}, "FOSSIL\r\nXFOSSIL\r\n", "use_fossil=1\nfossil_no_init=1"},
    {"lockbaud decimal, hex, junk", {}, "LOCKBAUD 19200\r\n", "lock_baud=19200"},
    {"lockbaud hex", {}, "LOCKBAUD $4B00\r\n", "lock_baud=19200"},
    {"lockbaud junk reads 0", {}, "LOCKBAUD 38400\r\nLOCKBAUD 19200bps\r\n", "lock_baud=0"},
    {"port2 base and irq", {}, "PORT2 2f8 3\r\n", "port_base2=760\nport_irq2=3"},
    {"port with its own $ reads 0", {}, "PORT1 $3F8 4\r\n", "port_base1=0\nport_irq1=4"},
    {"port3 without irq", {}, "PORT3 3E8\r\n", "port_base3=1000\nport_irq3=0"},
    {"port4 low 16 bits", {}, "PORT4 12345 $13\r\n", "port_base4=9029\nport_irq4=19"},
    {"status colours low 8 bits", {}, "STATFORE 270\r\nSTATBACK 4\r\n", "status_fore=14\nstatus_back=4"},
    {"maxtime low 16 bits", {}, "MAXTIME 66535\r\n", "max_minutes=999"},
    {"maxtime", {}, "MAXTIME 60\r\n", "max_minutes=60"},
    {"mono after color", {}, "COLOR\r\nMONO\r\n", "use_color=0"},
    {"color after mono", {}, "MONO\r\nCOLOR\r\n", "use_color=1"},
    {"color1", {}, "COLOR1\r\n", "dorinfo_color1=1"},
    {"comport low 8 bits", {}, "COMPORT 258\r\n", "com_port=2"},
    {"tab joins a word: no key", {}, "COMPORT\t2\r\n", "com_port=0"},
    {"keys ignore what follows", {}, "MONO please\r\nFOSSIL yes\r\n", "use_color=0\nuse_fossil=1"},
    {"last occurrence wins", {}, "COMPORT 1\r\nCOMPORT 3\r\n", "com_port=3"},
    {"devices keep case and blanks", {},
     "DEVICE1 /dev/ttyUSB0\r\ndevice4   /dev/serial/by-id/My Modem  \r\n",
     "device_path1=/dev/ttyUSB0\ndevice_path4=/dev/serial/by-id/My Modem\ndevice_path2="},
    {"device longer than a text value", {}, "DEVICE2 /" + std::string(120, 'd') + "\r\n",
     "device_path2=/" + std::string(120, 'd')},
    {"telnet", {}, "TELNET\r\n", "telnet=1\ntelnet_off=0"},
    {"telnet off", {}, "TELNET\r\ntelnet off\r\n", "telnet=0\ntelnet_off=1"},
    {"telnet after telnet off", {}, "TELNET OFF\r\nTELNET\r\n", "telnet=1\ntelnet_off=0"},
    {"telnet with another word stays on", {}, "TELNET ON\r\n", "telnet=1\ntelnet_off=0"},
    {"ripcheck off in lower case", {}, "ripcheck off\r\n", "rip_check=0"},
    {"ripcheck on again", {}, "RIPCHECK OFF\r\nRIPCHECK On\r\n", "rip_check=1"},
    {"inactivity seconds", {}, "INACTIVITY 600\r\n", "inactivity_seconds=600"},
    {"inactivity 0 is no limit", {}, "INACTIVITY 0\r\n", "inactivity_seconds=0"},
    {"inactivity junk reads 0", {}, "INACTIVITY 5min\r\n", "inactivity_seconds=0"},
    {"charset utf8 in lower case", {}, "charset utf8\r\n", "charset=UTF8"},
    {"charset auto", {}, "CHARSET Auto extra\r\n", "charset=AUTO"},
    {"charset last wins", {}, "CHARSET UTF8\r\nCHARSET CP437\r\n", "charset=CP437"},
    {"console folder beyond a text value, as written", {}, "consoledir /srv/Bbs/" + long_x + "\r\n",
     "console_dir=/srv/Bbs/" + long_x},
    {"console group keeps its case", {}, "CONSOLEGROUP BbsOps\r\n", "console_group=BbsOps"},
    {"log file off in lower case, chat log as written", {}, "LOGFILE off\r\nCHATLOG Chat Log.txt\r\n",
     "log_file=\nchat_log=Chat Log.txt"},
    {"page command and hours keep the whole line", {},
     "PAGECMD  notify-send \"Page\" {user}: {reason}  \r\npagehours 22:00-06:30, 12:00-13:00\r\n",
     "page_command=notify-send \"Page\" {user}: {reason}\npage_hours=22:00-06:30, 12:00-13:00"},
    // Without the key, notes go with the call log; the key decides
    // wherever it stands against LOGFILE.
    {"notes off in lower case", {}, "notes off\r\n", "notes=0\nlog_file=corvchat.log"},
    {"no call log, no notes", {}, "LOGFILE OFF\r\n", "notes=0\nlog_file="},
    {"notes on without a call log", {}, "NOTES ON\r\nLOGFILE OFF\r\n", "notes=1\nlog_file="},
    {"notes last wins", {}, "NOTES OFF\r\nNOTES On\r\n", "notes=1"},
    // The page's length, both bounds included.
    {"page seconds", {}, "PAGESECONDS 60\r\n", "page_seconds=60"},
    {"page seconds lower bound", {}, "pageseconds 9\r\n", "page_seconds=9"},
    {"page seconds upper bound", {}, "PAGESECONDS 300  \r\n", "page_seconds=300"},
    {"page seconds leading zeros", {}, "PAGESECONDS 0045\r\n", "page_seconds=45"},
    {"page seconds last wins", {}, "PAGESECONDS 120\r\nPAGESECONDS 30\r\n", "page_seconds=30"},
    {"trace file, case and blanks kept", {}, "TRACE  logs/Trace Node1.log \r\n", "trace_file=logs/Trace Node1.log"},
    {"trace off", {}, "TRACE trace.log\r\nTRACE off\r\n", "trace_file="},
    {"comments and unknown keys", {},
     ";COMPORT 1\r\n ;COMPORT 2\r\nX;COMPORT 3\r\n   \r\nFOO 4\r\n\r\n  COMPORT 4\r\n", "com_port=4"},
    {"LF alone ends a line", {}, "COMPORT 2\nMAXTIME 30\n", "com_port=2\nmax_minutes=30"},
    {"CR alone ends a line", {}, "COMPORT 2\rMAXTIME 30\r", "com_port=2\nmax_minutes=30"},
    {"CR LF once, CR CR twice", {}, "COMPORT 2\r\n\r\rMAXTIME 30", "com_port=2\nmax_minutes=30"},
    {"Ctrl-Z ends the text", {}, "COMPORT 2\r\n\x1aMAXTIME 30\r\n", "com_port=2\nmax_minutes=999"},
    // Characters past 255 are dropped, and the rest of that line is not a new line.
    {"value at 255 is kept", {}, "COMPORT" + std::string(247, ' ') + "3\r\n", "com_port=3"},
    {"value past 255 is lost", {}, "COMPORT" + std::string(248, ' ') + "3 MAXTIME 7\r\nSTATBACK 2\r\n",
     "com_port=0\nmax_minutes=999\nstatus_back=2"},
};
// Numbers wider than their field keep the low bits: STATFORE 270 is 256 + 14 and gives 14, COMPORT
// 258 gives 2, MAXTIME 66535 is 65536 + 999. A port base is hexadecimal without a $: 2f8 is 760,
// and 12345 keeps 2345 hex, which is 9029. The line bound is exact: COMPORT and 247 blanks make
// 254 characters, so the 3 is the 255th and stays; one more blank pushes it out.
INSTANTIATE_TEST_SUITE_P(Keys, ConfigRead, ::testing::ValuesIn(key_cases));

// A BBSTYPE keyword and the number bbs_type_number must give for it. WC30 and DOORSYS share 11,
// and no keyword gives 2.
struct Keyword {
    const char* value;
    int code;
};

TEST(ConfigBbsType, EveryKeyword)
{
    // Three entries are not in capitals, to show that the case of a keyword does not matter. The
    // word "extra" written after each one must be ignored.
    const Keyword keywords[] = {
        {"LOCAL", 1}, {"QUICK", 3}, {"PCB12", 4}, {"WWIV", 5}, {"PCB15", 6}, {"RBBS", 7},
        {"PHOENIX", 8}, {"CALLINFO", 9}, {"PCB14", 10}, {"WC30", 11}, {"DOORSYS", 11},
        {"doorsys", 11}, {"SPITFIRE", 12}, {"2AM", 13}, {"TriBBS", 14}, {"door32", 15},
    };
    ScratchDir dir;
    host_set_args({});
    for (const Keyword& k : keywords) {
        // Without a reset in each round, a keyword that set nothing could pass on the type left by
        // the one before, as DOORSYS could after WC30.
        reset_door();
        write_file("door.ctl", std::string("BBSTYPE ") + k.value + " extra\r\n");
        read_config("door.ctl", door_config_fields());
        EXPECT_EQ(bbs_type_number(door.bbs_type), k.code) << k.value;
    }
}

// Parameters alone, and against the file.
const ConfigCase parameter_cases[] = {
    {"/c2 in lower case", {"/c2"}, "", "com_port=2"},
    {"/B speed", {"/B19200"}, "", "lock_baud=19200"},
    {"/B without a number", {"/B"}, "", "lock_baud=0"},
    {"/N low 8 bits", {"/N300"}, "", "node_number=44"},
    {"/N0 stays 0 here", {"/N0"}, "", "node_number=0"},
    {"/N hex", {"/n$0A"}, "", "node_number=10"},
    {"/P adds a slash, keeps case", {"/p/home/BBS/Node1"}, "", "drop_file_dir=/home/BBS/Node1/"},
    {"/P ending in / stays", {"/P/bbs/"}, "", "drop_file_dir=/bbs/"},
    {"/P ending in backslash stays", {"/Pc:\\bbs\\"}, "", "drop_file_dir=c:\\bbs\\"},
    {"/P alone is the root", {"/P"}, "", "drop_file_dir=/"},
    // BBSes that hand over the drop file's own path: no slash, so that the
    // door reads that file rather than a DOOR.SYS inside it.
    {"/P naming a regular file is the file", {"/Pdoor.ctl"}, "", "drop_file_dir=door.ctl"},
    {"/P naming a folder gets its slash", {"/P."}, "", "drop_file_dir=./"},
    {"/R", {"/Rxyz"}, "", "forced_emulation=4"},
    {"/V and /W", {"/v", "/W"}, "", "local_screen_off=1\ndos5_release_slices=1"},
    {"/H selects the inherited handle", {"/H5"}, "", "line_handle=5\nuse_fossil=1"},
    {"not a parameter", {"-C2", "/", "C3", "2"}, "", "com_port=0\nbbs_type=1"},
    {"unknown letter", {"/X9", "/Q"}, "COMPORT 1\r\n", "com_port=1"},
    {"later letter wins", {"/C1", "/C3"}, "", "com_port=3"},
    {"COMPORT replaces /C", {"/C2"}, "COMPORT 1\r\n", "com_port=1"},
    {"LOCKBAUD replaces /B", {"/B2400"}, "LOCKBAUD 19200\r\n", "lock_baud=19200"},
    {"/L replaces BBSTYPE", {"/L"}, "BBSTYPE DOORSYS\r\n", "bbs_type=1"},
    {"/L text ignored", {"/Lfoo"}, "BBSTYPE PCB14\r\n", "bbs_type=1"},
    {"/H survives the file", {"/H3"}, "COMPORT 2\r\n", "use_fossil=1\nline_handle=3\ncom_port=2"},
    {"/H IPv4 target", {"/H127.0.0.1:2323"}, "",
     "connect_host=127.0.0.1\nconnect_port=2323\nline_handle=-1\nuse_fossil=1"},
    {"/H IPv6 target keeps its case", {"/h[::fFff:127.0.0.1]:23"}, "", "connect_host=::fFff:127.0.0.1\nconnect_port=23"},
    {"/H localhost in any case", {"/HLocalHost:65535"}, "", "connect_host=localhost\nconnect_port=65535"},
    {"later /H digits replace a target", {"/H127.0.0.1:23", "/H4"}, "",
     "connect_host=\nconnect_port=0\nline_handle=4"},
    {"later /H target replaces digits", {"/H4", "/H[::1]:23"}, "", "connect_host=::1\nline_handle=-1"},
    // The BBS knows this caller's terminal: /U wins over the file, as /L does.
    {"/U in lower case", {"/u"}, "", "charset=UTF8"},
    {"/U replaces CHARSET", {"/U"}, "CHARSET AUTO\r\nCHARSET CP437\r\n", "charset=UTF8"},
};
// The file is applied over the parameters, so COMPORT replaces /C and LOCKBAUD replaces /B, but
// /L, /U and /H hold against it. /N300 keeps its low 8 bits, 300 - 256 = 44, and /n$0A is
// hexadecimal 10. The case with /Pdoor.ctl depends on the test body: door.ctl has been written by
// the time read_config runs, so the path names a regular file and gets no slash.
INSTANTIATE_TEST_SUITE_P(Parameters, ConfigRead, ::testing::ValuesIn(parameter_cases));

// read_config puts the defaults back itself before it applies parameters and file, so nothing from
// an earlier read carries over.
TEST(ConfigDefaults, ReplaceEarlierValues)
{
    ScratchDir dir;
    reset_door();
    // Each value set from here on differs from its default, so one left in place shows up in
    // expect_fields.
    door.bbs_type = BbsType::doorsys;
    door.use_color = false;
    door.max_minutes = 5;
    door.lock_baud = 1;
    door.use_fossil = true;
    door.drop_file_dir = "/old/";
    door.charset = Charset::utf8;
    host_set_args({});
    // The file has to exist even when it is empty, since a missing one ends the process.
    write_file("door.ctl", "");
    read_config("door.ctl", door_config_fields());
    expect_fields("bbs_type=1\nuse_color=1\nmax_minutes=999\nlock_baud=0\nuse_fossil=0\ndrop_file_dir=\ncharset=CP437");
}

// One search for the configuration file: the parameters, the name the caller asks for, and the
// name of the single file on disk that must be found for it.
struct NameCase {
    const char* name;
    std::vector<std::string> args;
    const char* config_name; // given to read_config
    const char* file;        // the one file that exists
};

TEST(ConfigFileName, CompletionAndFallback)
{
    // /M adds at most two characters to the base name, so /M123 turns door.ctl into door12.ctl.
    // The long name is cut to verylong and .ctl, the dot counting as one of the four. The fallback
    // is tessel.ctl in any case, and it never takes the suffix: with /M2 it is still TESSEL.CTL.
    const NameCase cases[] = {
        {"suffix from /M, two characters", {"/M123"}, "door.ctl", "door12.ctl"},
        {"suffix upper-cased, name matched in any case", {"/mx"}, "door.ctl", "doorx.ctl"},
        {"upper-case file found", {}, "door.ctl", "DOOR.CTL"},
        {"base cut to 8, extension to 4", {}, "verylongname.ctlxyz", "verylong.ctl"},
        {"directory kept", {"/M2"}, "sub/door.ctl", "sub/door2.ctl"},
        {"fallback", {}, "door.ctl", "tessel.ctl"},
        {"fallback without the suffix", {"/M2"}, "door.ctl", "TESSEL.CTL"},
    };
    for (const NameCase& c : cases) {
        // The loop runs all cases inside one test, so the trace is what names the failing one.
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        reset_door();
        // COMPORT 4 serves as the mark of this file. com_port is 0 when nothing sets it, so a 4
        // proves that the file was found and read. A name that is not found does not reach the
        // check at all, because read_config then ends the process.
        write_file(c.file, "COMPORT 4\r\n");
        host_set_args(c.args);
        read_config(c.config_name, door_config_fields());
        EXPECT_EQ(door.com_port, 4);
    }
}

// ---- error exits --------------------------------------------------------

std::string report_path;
// Set in the child just before read_config and read by write_report, which takes no arguments and
// so gets both this and the report path from globals.
std::int64_t started_ms = 0;

// Runs as the exit procedure in the dying child: what the sysop saw.
void write_report()
{
    // Opened for appending, so that a second run of the exit procedure adds a second end mark
    // instead of overwriting the first. The test counts on this to notice it.
    std::ofstream out(report_path, std::ios::app);
    out << "bells=" << console_bell_count() << "\n"
        << "waited=" << (host_now_ms() - started_ms >= 2000) << "\n"
        << "port_open=" << comm_layer().comm_open_ok << door.port_open << "\n"
        << console_dump_text() << "--end--\n";
}

// A name that is no plain text file.
enum class Special { none, self_link, fifo, zero_link, oversize };

// Puts something at name that read_config must refuse; Special::none leaves the folder as it is.
// The function returns void because ASSERT_EQ requires that, and a failed mkfifo ends only this
// function, not the test that called it.
void make_special(Special kind, const char* name)
{
    switch (kind) {
    case Special::none: break;
    // A link to itself never opens, not even for root, as an unreadable file would.
    case Special::self_link: std::filesystem::create_symlink(name, name); break;
    case Special::fifo: ASSERT_EQ(mkfifo(name, 0644), 0); break;
    case Special::zero_link: std::filesystem::create_symlink("/dev/zero", name); break;
    case Special::oversize:
        // resize_file works only on a file that exists, hence the empty one first. The new size is
        // 4194305 bytes, one more than the 4 MiB allowed.
        write_file(name, "");
        std::filesystem::resize_file(name, 4 * 1024 * 1024 + 1);
        break;
    }
}

// A setup that read_config must refuse, and the message for it. A null file means that none is
// written. {dir} in the message stands for the scratch folder, whose path is known only at run
// time. Most rows stop at the message and leave the last two members at their defaults.
struct ErrorCase {
    const char* name;
    std::vector<std::string> args;
    const char* file;
    std::string ctl;
    const char* message;
    Special special = Special::none; // made as special_name, after file
    const char* special_name = "door.ctl";
};

class ConfigError : public ::testing::TestWithParam<ErrorCase> {};
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

// Runs read_config in a child process that has to end with code 1, then checks the report which
// the child's exit procedure left on disk: the bells, the wait, the closed port and the error text
// on the console.
TEST_P(ConfigError, BeepsShowsWaitsAndEndsWithOne)
{
    const ErrorCase& c = GetParam();
    ScratchDir dir;
    report_path = dir.path() + "/report";
    if (c.file) write_file(c.file, c.ctl);
    // Comes after write_file so that a case can have both: a FIFO as door.ctl beside a readable
    // tessel.ctl.
    make_special(c.special, c.special_name);
    // read_config ends the process on an error, so it runs in a child, and what the child changes
    // in door and the console is lost with it. Only the report file gets back. If read_config
    // returned, the exit code would be 99 and the test would fail. The empty pattern accepts any
    // output on stderr.
    EXPECT_EXIT(
        {
            reset_door();
            console_reset();
            host_set_fast_waits(true);
            started_ms = host_now_ms();
            host_set_exit_proc(write_report);
            host_set_args(c.args);
            read_config("door.ctl", door_config_fields());
            std::exit(99); // must not get here
        },
        ::testing::ExitedWithCode(1), "");
    const std::string report = read_file(report_path);
    // The first and last end mark are at the same place when there is exactly one, but also when
    // there is none, as both searches then give npos. The next check rules that out.
    EXPECT_EQ(report.find("--end--"), report.rfind("--end--")) << "exit procedure ran twice";
    EXPECT_NE(report.find("--end--"), std::string::npos) << "exit procedure did not run";
    EXPECT_NE(report.find("bells=4\n"), std::string::npos) << report;
    EXPECT_NE(report.find("waited=1\n"), std::string::npos) << report;
    // The two digits are separate flags, comm_open_ok and door.port_open. Both must be 0: the
    // error comes before any port is opened.
    EXPECT_NE(report.find("port_open=00\n"), std::string::npos) << report;
    std::string message = c.message;
    // The placeholder is 5 characters long and occurs at most once in a message, so one
    // replacement is enough.
    if (std::size_t at = message.find("{dir}"); at != std::string::npos) message.replace(at, 5, dir.path());
    // The line breaks on both sides make the message fill whole rows, so extra text before or
    // after it fails the check.
    EXPECT_NE(report.find("\n" + rig::console_rows("ERROR: " + message) + "\n"), std::string::npos) << report;
}

// A macro and not a string object, because adjacent literals join at compile time and message is a
// plain const char pointer.
#define KNOWN "LOCAL, QUICK, PCB12, WWIV, PCB15, RBBS, PHOENIX, CALLINFO, PCB14, DOORSYS, WC30, SPITFIRE, 2AM, TRIBBS, DOOR32"

// The file cases fix when the fallback applies. With /M2 and only door.ctl present, the search
// ends with an error naming door2.ctl; the name without its suffix is not tried. A door.ctl that
// exists but is refused, such as a FIFO, is reported even though a readable tessel.ctl lies beside
// it. Writing door.ctl/x makes door.ctl itself a folder.
const ErrorCase error_cases[] = {
    {"unknown BBSTYPE", {}, "door.ctl", "COMPORT 2\r\nBBSTYPE GT\r\n", "BBSTYPE GT is not a BBS kind (known: " KNOWN ")"},
    {"BBSTYPE without value", {}, "door.ctl", "BBSTYPE\r\n", "BBSTYPE needs a BBS kind (known: " KNOWN ")"},
    {"BBSTYPE code 2 has no keyword", {}, "door.ctl", "BBSTYPE 2\r\n", "BBSTYPE 2 is not a BBS kind (known: " KNOWN ")"},
    {"STATUS without value", {}, "door.ctl", "STATUS\r\n", "STATUS needs ON or OFF"},
    {"STATUS other value", {}, "door.ctl", "STATUS YES\r\n", "STATUS YES is not ON or OFF"},
    {"RIPCHECK without value", {}, "door.ctl", "RIPCHECK\r\n", "RIPCHECK needs ON or OFF"},
    {"RIPCHECK other value", {}, "door.ctl", "RIPCHECK NO\r\n", "RIPCHECK NO is not ON or OFF"},
    {"NOTES other value", {}, "door.ctl", "NOTES YES\r\n", "NOTES YES is not ON or OFF"},
    {"PAGESECONDS without value", {}, "door.ctl", "PAGESECONDS\r\n", "PAGESECONDS needs a number of seconds from 9 to 300"},
    {"PAGESECONDS below nine", {}, "door.ctl", "PAGESECONDS 8\r\n", "PAGESECONDS 8 is not a number of seconds from 9 to 300"},
    {"PAGESECONDS above 300", {}, "door.ctl", "PAGESECONDS 301\r\n", "PAGESECONDS 301 is not a number of seconds from 9 to 300"},
    {"PAGESECONDS not a number", {}, "door.ctl", "PAGESECONDS 1min\r\n", "PAGESECONDS 1MIN is not a number of seconds from 9 to 300"},
    {"PAGESECONDS negative", {}, "door.ctl", "PAGESECONDS -60\r\n", "PAGESECONDS -60 is not a number of seconds from 9 to 300"},
    {"PAGESECONDS overflowing", {}, "door.ctl", "PAGESECONDS 4294967356\r\n", "PAGESECONDS 4294967356 is not a number of seconds from 9 to 300"},
    {"CHARSET without value", {}, "door.ctl", "CHARSET\r\n", "CHARSET needs CP437, UTF8 or AUTO"},
    {"CHARSET other value", {}, "door.ctl", "CHARSET UTF-8\r\n", "CHARSET UTF-8 is not CP437, UTF8 or AUTO"},
    {"missing file", {}, nullptr, "", "Cannot open configuration file {dir}/door.ctl: No such file or directory"},
    {"missing file names the completed name", {"/M2"}, "door.ctl", "", "Cannot open configuration file {dir}/door2.ctl: No such file or directory"},
    {"directory in place of the file", {}, "door.ctl/x", "", "Cannot open configuration file {dir}/door.ctl: Is a directory"},
    {"name that never opens", {}, nullptr, "", "Cannot open configuration file {dir}/door.ctl: Too many levels of symbolic links", Special::self_link},
    // The open of a FIFO waited for a writer and reads of /dev/zero never
    // end; neither took a signal.
    {"FIFO", {}, nullptr, "", "door.ctl is not a regular file", Special::fifo},
    {"completed name a link to /dev/zero", {"/M2"}, nullptr, "", "door2.ctl is not a regular file",
     Special::zero_link, "door2.ctl"},
    {"fallback a FIFO", {}, nullptr, "", "tessel.ctl is not a regular file", Special::fifo, "tessel.ctl"},
    {"fallback not taken for a refused file", {}, "tessel.ctl", "BBSTYPE LOCAL\r\n",
     "door.ctl is not a regular file", Special::fifo},
    {"over the bound", {}, nullptr, "", "door.ctl is larger than 4 MiB", Special::oversize},
    {"/H with letters", {"/Habc"}, "door.ctl", "", "/Habc: not a descriptor number"},
    {"/H past every descriptor", {"/H99999999999"}, "door.ctl", "", "/H99999999999: not a descriptor number"},
    {"/H without a number", {"/h"}, "door.ctl", "", "/h: not a descriptor number"},
    {"/H in hexadecimal", {"/H$5"}, "door.ctl", "", "/H$5: not a descriptor number"},
#define TARGET ": not a host:port to connect to (an IPv4 address, [IPv6 address] or localhost, and a port of 1 to 65535)"
    {"/H port 0", {"/H127.0.0.1:0"}, "door.ctl", "", "/H127.0.0.1:0" TARGET},
    {"/H port past 65535", {"/H127.0.0.1:65536"}, "door.ctl", "", "/H127.0.0.1:65536" TARGET},
    {"/H port in letters", {"/Hlocalhost:telnet"}, "door.ctl", "", "/Hlocalhost:telnet" TARGET},
    {"/H no port", {"/H127.0.0.1:"}, "door.ctl", "", "/H127.0.0.1:" TARGET},
    {"/H a name that needs a resolver", {"/Hbbs.example.org:23"}, "door.ctl", "", "/Hbbs.example.org:23" TARGET},
    {"/H IPv6 without brackets", {"/H::1:23"}, "door.ctl", "", "/H::1:23" TARGET},
    {"/H IPv6 unclosed", {"/H[::1:23"}, "door.ctl", "", "/H[::1:23" TARGET},
    // The alert and the paging hours are checked as door.ctl is read, not at the first page.
    {"PAGECMD with an unclosed quote", {}, "door.ctl", "PAGECMD notify-send \"Page {user}\r\n",
     "PAGECMD notify-send \"Page {user}: a double quote is not closed"},
    {"PAGECMD without a program", {}, "door.ctl", "PAGECMD\r\n", "PAGECMD: no program to run"},
    {"PAGECMD as long as a line can be", {}, "door.ctl", "PAGECMD prog " + std::string(243, 'x') + "\r\n",
     "PAGECMD: the line is 255 characters or longer and may have been cut; put a long command in a script"},
    {"PAGEHOURS with a bad time", {}, "door.ctl", "PAGEHOURS 22:00-6:60\r\n",
     "PAGEHOURS 22:00-6:60: \"6:60\" is not a time of day (hh:mm, 00:00 to 23:59)"},
    {"PAGEHOURS without hours", {}, "door.ctl", "PAGEHOURS\r\n", "PAGEHOURS: no hours (ranges such as 08:00-22:00)"},
};
// PAGESECONDS 4294967356 is 2 to the power of 32 plus 60, so a value cut to 32 bits would pass as
// a valid 60. The long PAGECMD line has 13 + 243 = 256 characters, one more than a line keeps, and
// is refused rather than run cut short. The value 1min comes back as 1MIN because words are
// upper-cased when read, while PAGECMD and PAGEHOURS quote their line as written.
INSTANTIATE_TEST_SUITE_P(Errors, ConfigError, ::testing::ValuesIn(error_cases));

// Covers a failure after the open. The path is a regular file of size 0 to the system, so the
// checks on kind and size let it through and the error comes from the read. The message therefore
// starts with the path, without "Cannot open configuration file".
TEST(ConfigReadError, ShowsTheSystemText)
{
    ScratchDir dir;
    report_path = dir.path() + "/report";
    // Reading this file fails after it opened: offset 0 is never mapped.
    EXPECT_EXIT(
        {
            reset_door();
            console_reset();
            host_set_fast_waits(true);
            host_set_exit_proc(write_report);
            host_set_args({});
            read_config("/proc/self/mem", door_config_fields());
            std::exit(99);
        },
        ::testing::ExitedWithCode(1), "");
    // The child does not set started_ms, so the waited line of this report means nothing and only
    // the message is checked.
    EXPECT_NE(read_file(report_path).find("ERROR: /proc/self/mem: Input/output error\n"), std::string::npos)
        << read_file(report_path);
}

// config_word counts words from 1, upper-cases them and gives an empty string past the last one.
// config_rest gives what follows the key with its case and inner blanks kept and the outer blanks
// removed.
TEST(ConfigWords, WordsAndRest)
{
    EXPECT_EQ(config_word("  key  Value third fourth", 1), "KEY");
    EXPECT_EQ(config_word("  key  Value third fourth", 2), "VALUE");
    EXPECT_EQ(config_word("  key  Value third fourth", 3), "THIRD");
    EXPECT_EQ(config_word("key", 2), "");
    // Only a blank separates words. This is why COMPORT, a tab and 2 make one unknown key and
    // leave com_port at 0.
    EXPECT_EQ(config_word("a\tb c", 1), "A\tB");
    EXPECT_EQ(config_word("k \xe9t\xe9", 2), "\xe9T\xe9"); // ASCII letters only
    EXPECT_EQ(config_rest("  KEY   some  Text   "), "some  Text");
    EXPECT_EQ(config_rest("KEY"), "");
    // The cut to 80 belongs to config_rest, not to every key: DEVICE2 keeps a path of 121
    // characters in the cases above.
    EXPECT_EQ(config_rest("KEY " + std::string(100, 'y')).size(), 80u);
}

} // namespace
