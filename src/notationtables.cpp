// The vocabulary of petcat's notation, of the Unicode notation and of the
// names other tools use. petcat's tables are what its lister writes and its
// tokenizer reads (VICE 3.10), found by running it on programs that hold
// every code on each side of the quotes.
#include "notationtables.h"

#include <iterator>

#include "tables.h"

namespace morvane {

// Indexed by the byte: the text petcat has for it within quotes. Unshifted letters are small and
// shifted ones capital, so 0x41 is "a" and 0xC1 is "A". petcatnamesof takes names from here too:
// an entry that starts with a brace, but not with "{$", goes into the search table, so a change to
// such an entry changes that table as well. The position alone gives the code, so an entry added
// or dropped in the middle shifts the codes of those behind it.
constexpr const char* petcatquoted[256] = {
    /* 0x00 */ "", "{CTRL-A}", "{CTRL-B}", "{stop}", "{CTRL-D}", "{wht}", "{CTRL-F}", "{CTRL-G}",
    /* 0x08 */ "{dish}", "{ensh}", "{$0a}", "{CTRL-K}", "{CTRL-L}", "{$0d}", "{swlc}", "{CTRL-O}",
    /* 0x10 */ "{CTRL-P}", "{down}", "{rvon}", "{home}", "{del}", "{CTRL-U}", "{CTRL-V}", "{CTRL-W}",
    /* 0x18 */ "{CTRL-X}", "{CTRL-Y}", "{CTRL-Z}", "{esc}", "{red}", "{rght}", "{grn}", "{blu}",
    /* 0x20 */ " ", "!", "\"", "#", "$", "%", "&", "'",
    /* 0x28 */ "(", ")", "*", "+", ",", "-", ".", "/",
    /* 0x30 */ "0", "1", "2", "3", "4", "5", "6", "7",
    /* 0x38 */ "8", "9", ":", ";", "<", "=", ">", "?",
    /* 0x40 */ "@", "a", "b", "c", "d", "e", "f", "g",
    /* 0x48 */ "h", "i", "j", "k", "l", "m", "n", "o",
    /* 0x50 */ "p", "q", "r", "s", "t", "u", "v", "w",
    /* 0x58 */ "x", "y", "z", "[", "\\", "]", "^", "_",
    /* 0x60 */ "{$60}", "{$61}", "{$62}", "{$63}", "{$64}", "{$65}", "{$66}", "{$67}",
    /* 0x68 */ "{$68}", "{$69}", "{$6a}", "{$6b}", "{$6c}", "{$6d}", "{$6e}", "{$6f}",
    /* 0x70 */ "{$70}", "{$71}", "{$72}", "{$73}", "{$74}", "{$75}", "{$76}", "{$77}",
    /* 0x78 */ "{$78}", "{$79}", "{$7a}", "{$7b}", "{$7c}", "{$7d}", "{$7e}", "{$7f}",
    /* 0x80 */ "{$80}", "{orng}", "{$82}", "{$83}", "{$84}", "{f1}", "{f3}", "{f5}",
    /* 0x88 */ "{f7}", "{f2}", "{f4}", "{f6}", "{f8}", "{sret}", "{swuc}", "{$8f}",
    /* 0x90 */ "{blk}", "{up}", "{rvof}", "{clr}", "{inst}", "{brn}", "{lred}", "{gry1}",
    /* 0x98 */ "{gry2}", "{lgrn}", "{lblu}", "{gry3}", "{pur}", "{left}", "{yel}", "{cyn}",
    /* 0xA0 */ "{$a0}", "{CBM-K}", "{CBM-I}", "{CBM-T}", "{CBM-@}", "{CBM-G}", "{CBM-+}", "{CBM-M}",
    /* 0xA8 */ "{CBM-POUND}", "{SHIFT-POUND}", "{CBM-N}", "{CBM-Q}", "{CBM-D}", "{CBM-Z}", "{CBM-S}", "{CBM-P}",
    /* 0xB0 */ "{CBM-A}", "{CBM-E}", "{CBM-R}", "{CBM-W}", "{CBM-H}", "{CBM-J}", "{CBM-L}", "{CBM-Y}",
    /* 0xB8 */ "{CBM-U}", "{CBM-O}", "{SHIFT-@}", "{CBM-F}", "{CBM-C}", "{CBM-X}", "{CBM-V}", "{CBM-B}",
    /* 0xC0 */ "{SHIFT-*}", "A", "B", "C", "D", "E", "F", "G",
    /* 0xC8 */ "H", "I", "J", "K", "L", "M", "N", "O",
    /* 0xD0 */ "P", "Q", "R", "S", "T", "U", "V", "W",
    /* 0xD8 */ "X", "Y", "Z", "{SHIFT-+}", "{CBM--}", "{SHIFT--}", "{$de}", "{CBM-*}",
    /* 0xE0 */ "{$e0}", "{$e1}", "{$e2}", "{$e3}", "{$e4}", "{$e5}", "{$e6}", "{$e7}",
    /* 0xE8 */ "{$e8}", "{$e9}", "{$ea}", "{$eb}", "{$ec}", "{$ed}", "{$ee}", "{$ef}",
    /* 0xF0 */ "{$f0}", "{$f1}", "{$f2}", "{$f3}", "{$f4}", "{$f5}", "{$f6}", "{$f7}",
    /* 0xF8 */ "{$f8}", "{$f9}", "{$fa}", "{$fb}", "{$fc}", "{$fd}", "{$fe}", "~",
};

// The same for codes below 0x80 outside quotes; from 0x80 on, a byte there is a keyword's token.
// It differs from petcatquoted in eight places, the characters * + - / < = > ^, which stand in
// braces. BASIC has keyword tokens for these operators, so a bare "+" would be read as the token
// 0xAA and not as the character 0x2B. petcatnamesof does not read this table, so "{+}" gives no
// entry in the search table.
constexpr const char* petcatunquoted[128] = {
    /* 0x00 */ "", "{CTRL-A}", "{CTRL-B}", "{stop}", "{CTRL-D}", "{wht}", "{CTRL-F}", "{CTRL-G}",
    /* 0x08 */ "{dish}", "{ensh}", "{$0a}", "{CTRL-K}", "{CTRL-L}", "{$0d}", "{swlc}", "{CTRL-O}",
    /* 0x10 */ "{CTRL-P}", "{down}", "{rvon}", "{home}", "{del}", "{CTRL-U}", "{CTRL-V}", "{CTRL-W}",
    /* 0x18 */ "{CTRL-X}", "{CTRL-Y}", "{CTRL-Z}", "{esc}", "{red}", "{rght}", "{grn}", "{blu}",
    /* 0x20 */ " ", "!", "\"", "#", "$", "%", "&", "'",
    /* 0x28 */ "(", ")", "{*}", "{+}", ",", "{-}", ".", "{/}",
    /* 0x30 */ "0", "1", "2", "3", "4", "5", "6", "7",
    /* 0x38 */ "8", "9", ":", ";", "{<}", "{=}", "{>}", "?",
    /* 0x40 */ "@", "a", "b", "c", "d", "e", "f", "g",
    /* 0x48 */ "h", "i", "j", "k", "l", "m", "n", "o",
    /* 0x50 */ "p", "q", "r", "s", "t", "u", "v", "w",
    /* 0x58 */ "x", "y", "z", "[", "\\", "]", "{^}", "_",
    /* 0x60 */ "{$60}", "{$61}", "{$62}", "{$63}", "{$64}", "{$65}", "{$66}", "{$67}",
    /* 0x68 */ "{$68}", "{$69}", "{$6a}", "{$6b}", "{$6c}", "{$6d}", "{$6e}", "{$6f}",
    /* 0x70 */ "{$70}", "{$71}", "{$72}", "{$73}", "{$74}", "{$75}", "{$76}", "{$77}",
    /* 0x78 */ "{$78}", "{$79}", "{$7a}", "{$7b}", "{$7c}", "{$7d}", "{$7e}", "{$7f}",
};

// Further names for codes, written without braces. Many repeat one another or a name of
// petcatquoted but for the case, as "WHT" does "{wht}"; petcatnamesof drops those, and no two such
// repeats disagree about the code. Spaces do count: "RVS ON" and "RVSON" are two names. The last
// three rows give names to 0xA0 and 0xDE, which petcatquoted writes by number, and there "CBM-^"
// and "SHIFT-^" mean the same code.
constexpr notationname petcataliases[75] = {
    {"WHITE", 0x05}, {"WHT", 0x05}, {"white", 0x05}, {"RETURN", 0x0D}, {"return", 0x0D},
    {"lower case", 0x0E}, {"DOWN", 0x11}, {"REVERSE ON", 0x12}, {"RVS ON", 0x12}, {"RVSON", 0x12},
    {"reverse on", 0x12}, {"HOME", 0x13}, {"DEL", 0x14}, {"delete", 0x14}, {"RED", 0x1C},
    {"RIGHT", 0x1D}, {"right", 0x1D}, {"GREEN", 0x1E}, {"GRN", 0x1E}, {"green", 0x1E},
    {"BLU", 0x1F}, {"BLUE", 0x1F}, {"blue", 0x1F}, {"SPACE", 0x20}, {"space", 0x20},
    {"ORANGE", 0x81}, {"orange", 0x81}, {"F1", 0x85}, {"F3", 0x86}, {"F5", 0x87}, {"F7", 0x88},
    {"F2", 0x89}, {"F4", 0x8A}, {"F6", 0x8B}, {"F8", 0x8C}, {"shift return", 0x8D},
    {"upper case", 0x8E}, {"BLACK", 0x90}, {"BLK", 0x90}, {"black", 0x90}, {"UP", 0x91},
    {"RVS OFF", 0x92}, {"RVSOFF", 0x92}, {"reverse off", 0x92}, {"CLR", 0x93}, {"clear", 0x93},
    {"INST", 0x94}, {"insert", 0x94}, {"BROWN", 0x95}, {"brown", 0x95}, {"pink", 0x96},
    {"GREY 1", 0x97}, {"GREY1", 0x97}, {"dark gray", 0x97}, {"GREY 2", 0x98}, {"GREY2", 0x98},
    {"gray", 0x98}, {"light green", 0x99}, {"lt green", 0x99}, {"light blue", 0x9A},
    {"GREY 3", 0x9B}, {"GREY3", 0x9B}, {"light gray", 0x9B}, {"PUR", 0x9C}, {"PURPLE", 0x9C},
    {"purple", 0x9C}, {"LEFT", 0x9D}, {"YEL", 0x9E}, {"YELLOW", 0x9E}, {"yellow", 0x9E},
    {"CYAN", 0x9F}, {"cyan", 0x9F}, {"SHIFT-SPACE", 0xA0}, {"CBM-^", 0xDE}, {"SHIFT-^", 0xDE},
};

// A row holds for one dialect only, so the two C128 dialects each have their own for the same
// prefix and token. The last row has 0 for the prefix and null for the text: code that walks the
// table must test the text before it reads it as a string.
constexpr petcatspelling petcatspellings[3] = {
    {c128basic70, ceprefix, 0x05, "RSPPOS"},
    {c128basic71, ceprefix, 0x05, "RSPPOS"},
    {tfc3, 0, 0xD0, nullptr},
};

constexpr const char* petcatc128guards[1] = {"RLUM"};
constexpr const char* petcatc128keywords[1] = {"POINTER"};

// The character for each code in the set of capitals and graphics, with 0 for the control codes
// 0x00 to 0x1F and 0x80 to 0x9F. PETSCII shows some characters under two codes: the rows from 0xC0
// repeat those from 0x60, those from 0xE0 repeat 0xA0 to 0xBE, and 0xFF is pi like 0x7E and 0xDE.
// unicodestandsfor picks the code that a character is read back as. 0xA0 is the no-break space
// U+00A0, so that it stays apart from the space 0x20.
constexpr std::uint32_t unicodegraphics[256] = {
    /* 0x00 */ 0, 0, 0, 0, 0, 0, 0, 0,
    /* 0x08 */ 0, 0, 0, 0, 0, 0, 0, 0,
    /* 0x10 */ 0, 0, 0, 0, 0, 0, 0, 0,
    /* 0x18 */ 0, 0, 0, 0, 0, 0, 0, 0,
    /* 0x20 */ 0x00020, 0x00021, 0x00022, 0x00023, 0x00024, 0x00025, 0x00026, 0x00027,
    /* 0x28 */ 0x00028, 0x00029, 0x0002A, 0x0002B, 0x0002C, 0x0002D, 0x0002E, 0x0002F,
    /* 0x30 */ 0x00030, 0x00031, 0x00032, 0x00033, 0x00034, 0x00035, 0x00036, 0x00037,
    /* 0x38 */ 0x00038, 0x00039, 0x0003A, 0x0003B, 0x0003C, 0x0003D, 0x0003E, 0x0003F,
    /* 0x40 */ 0x00040, 0x00041, 0x00042, 0x00043, 0x00044, 0x00045, 0x00046, 0x00047,
    /* 0x48 */ 0x00048, 0x00049, 0x0004A, 0x0004B, 0x0004C, 0x0004D, 0x0004E, 0x0004F,
    /* 0x50 */ 0x00050, 0x00051, 0x00052, 0x00053, 0x00054, 0x00055, 0x00056, 0x00057,
    /* 0x58 */ 0x00058, 0x00059, 0x0005A, 0x0005B, 0x000A3, 0x0005D, 0x02191, 0x02190,
    /* 0x60 */ 0x02500, 0x02660, 0x1FB72, 0x1FB78, 0x1FB77, 0x1FB76, 0x1FB7A, 0x1FB71,
    /* 0x68 */ 0x1FB74, 0x0256E, 0x02570, 0x0256F, 0x1FB7C, 0x02572, 0x02571, 0x1FB7D,
    /* 0x70 */ 0x1FB7E, 0x025CF, 0x1FB7B, 0x02665, 0x1FB70, 0x0256D, 0x02573, 0x025CB,
    /* 0x78 */ 0x02663, 0x1FB75, 0x02666, 0x0253C, 0x1FB8C, 0x02502, 0x003C0, 0x025E5,
    /* 0x80 */ 0, 0, 0, 0, 0, 0, 0, 0,
    /* 0x88 */ 0, 0, 0, 0, 0, 0, 0, 0,
    /* 0x90 */ 0, 0, 0, 0, 0, 0, 0, 0,
    /* 0x98 */ 0, 0, 0, 0, 0, 0, 0, 0,
    /* 0xA0 */ 0x000A0, 0x0258C, 0x02584, 0x02594, 0x02581, 0x0258F, 0x02592, 0x02595,
    /* 0xA8 */ 0x1FB8F, 0x025E4, 0x1FB87, 0x0251C, 0x02597, 0x02514, 0x02510, 0x02582,
    /* 0xB0 */ 0x0250C, 0x02534, 0x0252C, 0x02524, 0x0258E, 0x0258D, 0x1FB88, 0x1FB82,
    /* 0xB8 */ 0x1FB83, 0x02583, 0x1FB7F, 0x02596, 0x0259D, 0x02518, 0x02598, 0x0259A,
    /* 0xC0 */ 0x02500, 0x02660, 0x1FB72, 0x1FB78, 0x1FB77, 0x1FB76, 0x1FB7A, 0x1FB71,
    /* 0xC8 */ 0x1FB74, 0x0256E, 0x02570, 0x0256F, 0x1FB7C, 0x02572, 0x02571, 0x1FB7D,
    /* 0xD0 */ 0x1FB7E, 0x025CF, 0x1FB7B, 0x02665, 0x1FB70, 0x0256D, 0x02573, 0x025CB,
    /* 0xD8 */ 0x02663, 0x1FB75, 0x02666, 0x0253C, 0x1FB8C, 0x02502, 0x003C0, 0x025E5,
    /* 0xE0 */ 0x000A0, 0x0258C, 0x02584, 0x02594, 0x02581, 0x0258F, 0x02592, 0x02595,
    /* 0xE8 */ 0x1FB8F, 0x025E4, 0x1FB87, 0x0251C, 0x02597, 0x02514, 0x02510, 0x02582,
    /* 0xF0 */ 0x0250C, 0x02534, 0x0252C, 0x02524, 0x0258E, 0x0258D, 0x1FB88, 0x1FB82,
    /* 0xF8 */ 0x1FB83, 0x02583, 0x1FB7F, 0x02596, 0x0259D, 0x02518, 0x02598, 0x003C0,
};

// The same for the set of small and capital letters: 0x41 is "a" here and "A" in unicodegraphics,
// while 0xC1 is "A" here and a spade there. A listing read with the wrong set therefore gives
// other bytes. Besides the letters, only 0x7E, 0x7F, 0xA9, 0xBA and the codes that repeat them
// differ between the two tables. The repeats run as in unicodegraphics, so one unicodestandsfor
// can serve both sets.
constexpr std::uint32_t unicodetext[256] = {
    /* 0x00 */ 0, 0, 0, 0, 0, 0, 0, 0,
    /* 0x08 */ 0, 0, 0, 0, 0, 0, 0, 0,
    /* 0x10 */ 0, 0, 0, 0, 0, 0, 0, 0,
    /* 0x18 */ 0, 0, 0, 0, 0, 0, 0, 0,
    /* 0x20 */ 0x00020, 0x00021, 0x00022, 0x00023, 0x00024, 0x00025, 0x00026, 0x00027,
    /* 0x28 */ 0x00028, 0x00029, 0x0002A, 0x0002B, 0x0002C, 0x0002D, 0x0002E, 0x0002F,
    /* 0x30 */ 0x00030, 0x00031, 0x00032, 0x00033, 0x00034, 0x00035, 0x00036, 0x00037,
    /* 0x38 */ 0x00038, 0x00039, 0x0003A, 0x0003B, 0x0003C, 0x0003D, 0x0003E, 0x0003F,
    /* 0x40 */ 0x00040, 0x00061, 0x00062, 0x00063, 0x00064, 0x00065, 0x00066, 0x00067,
    /* 0x48 */ 0x00068, 0x00069, 0x0006A, 0x0006B, 0x0006C, 0x0006D, 0x0006E, 0x0006F,
    /* 0x50 */ 0x00070, 0x00071, 0x00072, 0x00073, 0x00074, 0x00075, 0x00076, 0x00077,
    /* 0x58 */ 0x00078, 0x00079, 0x0007A, 0x0005B, 0x000A3, 0x0005D, 0x02191, 0x02190,
    /* 0x60 */ 0x02500, 0x00041, 0x00042, 0x00043, 0x00044, 0x00045, 0x00046, 0x00047,
    /* 0x68 */ 0x00048, 0x00049, 0x0004A, 0x0004B, 0x0004C, 0x0004D, 0x0004E, 0x0004F,
    /* 0x70 */ 0x00050, 0x00051, 0x00052, 0x00053, 0x00054, 0x00055, 0x00056, 0x00057,
    /* 0x78 */ 0x00058, 0x00059, 0x0005A, 0x0253C, 0x1FB8C, 0x02502, 0x1FB96, 0x1FB98,
    /* 0x80 */ 0, 0, 0, 0, 0, 0, 0, 0,
    /* 0x88 */ 0, 0, 0, 0, 0, 0, 0, 0,
    /* 0x90 */ 0, 0, 0, 0, 0, 0, 0, 0,
    /* 0x98 */ 0, 0, 0, 0, 0, 0, 0, 0,
    /* 0xA0 */ 0x000A0, 0x0258C, 0x02584, 0x02594, 0x02581, 0x0258F, 0x02592, 0x02595,
    /* 0xA8 */ 0x1FB8F, 0x1FB99, 0x1FB87, 0x0251C, 0x02597, 0x02514, 0x02510, 0x02582,
    /* 0xB0 */ 0x0250C, 0x02534, 0x0252C, 0x02524, 0x0258E, 0x0258D, 0x1FB88, 0x1FB82,
    /* 0xB8 */ 0x1FB83, 0x02583, 0x02713, 0x02596, 0x0259D, 0x02518, 0x02598, 0x0259A,
    /* 0xC0 */ 0x02500, 0x00041, 0x00042, 0x00043, 0x00044, 0x00045, 0x00046, 0x00047,
    /* 0xC8 */ 0x00048, 0x00049, 0x0004A, 0x0004B, 0x0004C, 0x0004D, 0x0004E, 0x0004F,
    /* 0xD0 */ 0x00050, 0x00051, 0x00052, 0x00053, 0x00054, 0x00055, 0x00056, 0x00057,
    /* 0xD8 */ 0x00058, 0x00059, 0x0005A, 0x0253C, 0x1FB8C, 0x02502, 0x1FB96, 0x1FB98,
    /* 0xE0 */ 0x000A0, 0x0258C, 0x02584, 0x02594, 0x02581, 0x0258F, 0x02592, 0x02595,
    /* 0xE8 */ 0x1FB8F, 0x1FB99, 0x1FB87, 0x0251C, 0x02597, 0x02514, 0x02510, 0x02582,
    /* 0xF0 */ 0x0250C, 0x02534, 0x0252C, 0x02524, 0x0258E, 0x0258D, 0x1FB88, 0x1FB82,
    /* 0xF8 */ 0x1FB83, 0x02583, 0x02713, 0x02596, 0x0259D, 0x02518, 0x02598, 0x1FB96,
};

// The names tok64 notation knows itself (petscii[]) are not repeated here,
// nor the keys held down, which othercode spells as tok64 does ("CBM-A" as
// "cm a"); the keys tok64 has no name for are, in its spelling.
constexpr othername othernames[78] = {
    {"stop", 0x03, nullptr, "petcat"},
    {"wht", 0x05, nullptr, "petcat, magazines"},
    {"dish", 0x08, nullptr, "petcat"},
    {"ensh", 0x09, nullptr, "petcat"},
    {"swlc", 0x0E, nullptr, "petcat"},
    {"rvon", 0x12, nullptr, "petcat"},
    {"del", 0x14, nullptr, "petcat, magazines"},
    {"esc", 0x1B, nullptr, "petcat"},
    {"rght", 0x1D, nullptr, "petcat"},
    {"grn", 0x1E, nullptr, "petcat, magazines"},
    {"blu", 0x1F, nullptr, "petcat, magazines"},
    {"orng", 0x81, nullptr, "petcat"},
    {"sret", 0x8D, nullptr, "petcat"},
    {"swuc", 0x8E, nullptr, "petcat"},
    {"blk", 0x90, nullptr, "petcat, magazines"},
    {"rvof", 0x92, nullptr, "petcat"},
    {"clr", 0x93, nullptr, "petcat, magazines"},
    {"inst", 0x94, nullptr, "petcat, magazines"},
    {"brn", 0x95, nullptr, "petcat"},
    {"lred", 0x96, nullptr, "petcat"},
    {"gry1", 0x97, nullptr, "petcat"},
    {"gry2", 0x98, nullptr, "petcat"},
    {"lgrn", 0x99, nullptr, "petcat"},
    {"lblu", 0x9A, nullptr, "petcat"},
    {"gry3", 0x9B, nullptr, "petcat"},
    {"pur", 0x9C, nullptr, "petcat, magazines"},
    {"yel", 0x9E, nullptr, "petcat, magazines"},
    {"cyn", 0x9F, nullptr, "petcat, magazines"},
    {"lower case", 0x0E, nullptr, "petcat, other tools"},
    {"rvs on", 0x12, nullptr, "petcat, other tools"},
    {"rvson", 0x12, nullptr, "petcat, other tools"},
    {"shift return", 0x8D, nullptr, "petcat, other tools"},
    {"upper case", 0x8E, nullptr, "petcat, other tools"},
    {"rvs off", 0x92, nullptr, "petcat, other tools"},
    {"rvsoff", 0x92, nullptr, "petcat, other tools"},
    {"insert", 0x94, nullptr, "petcat, other tools"},
    {"purple", 0x9C, nullptr, "petcat, other tools"},
    {"grey 1", 0x97, nullptr, "petcat, other tools"},
    {"grey1", 0x97, nullptr, "petcat, other tools"},
    {"grey 2", 0x98, nullptr, "petcat, other tools"},
    {"grey2", 0x98, nullptr, "petcat, other tools"},
    {"grey 3", 0x9B, nullptr, "petcat, other tools"},
    {"grey3", 0x9B, nullptr, "petcat, other tools"},
    {"lt green", 0x99, nullptr, "petcat, other tools"},
    {"rvs", 0x12, nullptr, "magazines"},
    {"off", 0x92, nullptr, "magazines"},
    {"cursor up", 0x91, nullptr, "other tools"},
    {"cursor down", 0x11, nullptr, "other tools"},
    {"cursor left", 0x9D, nullptr, "other tools"},
    {"cursor right", 0x1D, nullptr, "other tools"},
    {"crsr up", 0x91, nullptr, "other tools"},
    {"crsr down", 0x11, nullptr, "other tools"},
    {"crsr left", 0x9D, nullptr, "other tools"},
    {"crsr right", 0x1D, nullptr, "other tools"},
    {"ins", 0x94, nullptr, "other tools"},
    {"light red", 0x96, nullptr, "other tools"},
    {"lt red", 0x96, nullptr, "other tools"},
    {"dark grey", 0x97, nullptr, "other tools"},
    {"gray 1", 0x97, nullptr, "other tools"},
    {"gray1", 0x97, nullptr, "other tools"},
    {"grey", 0x98, nullptr, "other tools"},
    {"medium grey", 0x98, nullptr, "other tools"},
    {"gray 2", 0x98, nullptr, "other tools"},
    {"gray2", 0x98, nullptr, "other tools"},
    {"light grey", 0x9B, nullptr, "other tools"},
    {"lt grey", 0x9B, nullptr, "other tools"},
    {"lt gray", 0x9B, nullptr, "other tools"},
    {"gray 3", 0x9B, nullptr, "other tools"},
    {"gray3", 0x9B, nullptr, "other tools"},
    {"lt blue", 0x9A, nullptr, "other tools"},
    {"cm o", 0xB9, nullptr, "petcat, other tools"},
    {"\\", 0x5C, nullptr, "petcat's character"},
    {"_", 0x5F, nullptr, "petcat's character"},
    {"up arrow", 0x5E, nullptr, "other tools"},
    {"arrow up", 0x5E, nullptr, "other tools"},
    {"left arrow", 0x5F, nullptr, "other tools"},
    {"sh ^", -1, "{222} in petcat or {pi} as the key types it", "petcat"},
    {"cm ^", -1, "{222} in petcat or {pi} as the key types it", "petcat"},
};

namespace {

// ASCII letters only, whatever the locale, and usable while compiling, which toupper is not: the
// search tables below are made in constant expressions.
constexpr unsigned char capital(char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 0x20) : static_cast<unsigned char>(c); }

// Whether two names are the same but for the case of ASCII letters, the test by which
// petcatnamesof finds repeats.
constexpr bool samenames(const char* a, const char* b)
{
    // Runs until both names have ended. Where one is shorter, its zero is compared with the
    // other's next character and differs, so "GREY" against "GREY1" returns false before either
    // pointer passes its end.
    for (; *a || *b; ++a, ++b)
        if (capital(*a) != capital(*b)) return false;
    return true;
}

// The characters in the order they have in memory, as hostword is given them.
struct wordbytes {
    unsigned char of[searchwordsize];
};

// Characters from..from + 7 of name as a word, the zeros behind it compared
// too, letters in either case.
constexpr searchword namewordof(const char* name, int length, int from)
{
    // Built as two rows of bytes: what to find, and which bits of the input count. For "f1" the
    // text is F, 1 and six zeros, and the mask is 0xDF followed by seven times 0xFF.
    wordbytes text = {};
    wordbytes mask = {};
    for (int i = 0; i < searchwordsize; ++i) {
        // Past the name's end the byte is 0 and, not being a letter, gets the full mask. The end
        // is thus part of the match, and "F1" cannot match the start of a longer name. A second
        // word that begins past the end is zeros throughout.
        unsigned char c = from + i < length ? static_cast<unsigned char>(name[from + i]) : 0;
        bool letter = capital(static_cast<char>(c)) >= 'A' && capital(static_cast<char>(c)) <= 'Z';
        text.of[i] = letter ? capital(static_cast<char>(c)) : c;
        // 0xDF clears bit 0x20, the one by which small and capital letters differ: "f", 0x66,
        // becomes 0x46, "F". Other characters keep all their bits, since clearing it would turn
        // "1", 0x31, into 0x11 and make "@" and 0x60 alike.
        mask.of[i] = letter ? 0xDF : 0xFF;
    }
    // An input word matches when, masked with the second, it equals the first. For that the text
    // must have its letters as capitals already, as a masked input can never hold a small one.
    return {hostword(text.of), hostword(mask.of)};
}

// The names of petcatquoted between their braces, but "{$hh}", and the
// aliases, each once whatever its case.
constexpr petcatnames petcatnamesof()
{
    // Starts as zeros throughout, as a constant expression may not read a value that was never
    // set.
    petcatnames names = {};
    struct seenname {
        char text[petcatnamemax + 1];
    };
    // The names as text, needed only while the table is made: what goes into the result is their
    // words, from which samenames could not compare.
    seenname seen[petcatnamecount + 1] = {};
    int n = 0;
    // Adds one name unless it is there already. A name longer than petcatnamemax would be written
    // past the array, which a constant expression does not allow, so the build would stop.
    auto add = [&](const char* from, unsigned char code) {
        char name[petcatnamemax + 1] = {};
        int length = 0;
        // Ends at the closing brace or at the string's end, so one loop serves both "{wht}",
        // passed from behind its opening brace, and an alias without braces.
        for (; from[length] && from[length] != '}'; ++length) name[length] = from[length];
        // The first to come keeps its place and its code. After "{wht}" from petcatquoted, the
        // alias "WHT" is dropped here; "WHITE" goes in, and "white" is dropped in turn.
        for (int i = 0; i < n; ++i)
            if (samenames(seen[i].text, name)) return;
        // Up to and including length, so that the closing zero is copied too.
        for (int i = 0; i <= length; ++i) seen[n].text[i] = name[i];
        // The first character as a capital, so a search that uses it must raise its input's first
        // letter as well.
        names.heads[n] = capital(name[0]);
        names.words[n][0] = namewordof(name, length, 0);
        // Two words cover 16 characters, enough for the longest name here, "shift return" with 12,
        // which splits into "SHIFT RE" and "TURN" with four zeros. Characters past the 16th would
        // not be compared at all.
        names.words[n][1] = namewordof(name, length, searchwordsize);
        names.codes[n++] = code;
    };
    // Names of the form "{$60}" are left out because they state their code themselves. This loop
    // runs before the aliases, so petcat's own spelling is the one that goes in where both have a
    // name.
    for (int code = 1; code < 256; ++code)
        if (petcatquoted[code][0] == '{' && petcatquoted[code][1] != '$') add(petcatquoted[code] + 1, static_cast<unsigned char>(code));
    for (const notationname& alias : petcataliases) add(alias.name, alias.code);
    names.count = n;
    return names;
}

// Sorted by character; no two codes that stand for characters share one.
constexpr unicodesearch unicodeentriesof(const std::uint32_t* characters)
{
    // Filled by insertion: entries 0 to count - 1 are in order after each pass. unicodecode halves
    // its way through them, so it depends on that order.
    unicodesearch e = {};
    for (int code = 0; code < 256; ++code) {
        // Without this test the repeated characters would go in twice, and which code a search
        // found would depend on chance of position.
        if (!unicodestandsfor(code)) continue;
        unicodeentry entry = {characters[code], static_cast<unsigned char>(code)};
        int at = e.count;
        // Larger characters move up one place to make room. In the graphics set 0x5C is U+00A3, so
        // when 0x5D comes with U+005D, the entry for 0x5C moves up and 0x5D goes in below it.
        // Equal characters end up side by side, where distinct finds them.
        while (at > 0 && e.entries[at - 1].character > entry.character) {
            e.entries[at] = e.entries[at - 1];
            --at;
        }
        e.entries[at] = entry;
        ++e.count;
    }
    return e;
}
constexpr bool distinct(const unicodesearch& e)
{
    // The entries are sorted, so comparing neighbours is enough to find a character that occurs
    // twice.
    for (int i = 1; i < e.count; ++i)
        if (e.entries[i - 1].character == e.entries[i].character) return false;
    // unicodecode searches exactly unicodeprintable entries. With fewer filled, the zeros behind
    // the last one would break the order it relies on.
    return e.count == unicodeprintable;
}
}  // namespace

// Worked out while compiling, like the two tables below, so a run spends no time on making them.
// The tables they are made from must therefore be defined above this point.
constexpr petcatnames petcatnamesearch = petcatnamesof();
// A new spelling in petcatquoted or petcataliases changes the count, and petcatnamecount must
// change with it. An alias that differs from another name only in case does not count.
static_assert(petcatnamesearch.count == petcatnamecount);
constexpr unicodesearch unicodegraphicssearch = unicodeentriesof(unicodegraphics);
constexpr unicodesearch unicodetextsearch = unicodeentriesof(unicodetext);
// Each character must lead back to one code, or a listing written in Unicode could not be read
// back to the same bytes. A slip in either character table that makes two of these codes share a
// character stops the build here.
static_assert(distinct(unicodegraphicssearch) && distinct(unicodetextsearch));

}  // namespace morvane
