#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "morvane/morvane.h"
#include "modes.h"
#include "platform.h"
#include "safefile.h"

using namespace morvane;

namespace fs = std::filesystem;

scratchdir::scratchdir()
{
    std::string pattern = (fs::temp_directory_path() / "morvane-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path = pattern;
}

scratchdir::~scratchdir()
{
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

morvane::workspace& testspace()
{
    static morvane::workspace space;
    return space;
}

std::string plaintext(const bytes& line, int dialect, int strict)
{
    std::vector<char> text(linetextmax);
    detokenize(line.data(), text.data(), dialect, strict);
    return text.data();
}

std::string exacttext(const bytes& line, int dialect, int strict, int* result)
{
    std::vector<char> text(linetextmax);
    int lost = detokenizeexact(line.data(), text.data(), dialect, strict);
    if (result) *result = lost;
    return text.data();
}

tokenizedline tokenizeline(const std::string& text, int dialect)
{
    unsigned char area[tokenizedmax];
    int length = 0;
    tokenizedline result;
    const messagesink messages = {[](void* context, const message& said) { *static_cast<std::string*>(context) += said.text; },
                                  &result.messages};
    tokenize(text.c_str(), area, &length, dialect, messages);
    result.line.assign(area, area + length);
    return result;
}

bytes readbytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string readtext(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writebytes(const std::string& path, const bytes& data)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

void writetext(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

bool exists(const std::string& path) { return fs::exists(path); }

std::string basename(const std::string& path) { return path.substr(path.rfind('/') + 1); }

bool installed(const char* tool)
{
    return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<bytes> cbmconverted(const char* flag, const std::string& file)
{
    scratchdir dir;
    std::string command = "cd " + shellquoted(dir.path) + " && cbmconvert -N " + flag + " " + shellquoted(file) + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << command;
    std::vector<std::string> names;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(dir.path))
        if (entry.is_regular_file()) names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    std::vector<bytes> files;
    for (const std::string& name : names) files.push_back(readbytes(name));
    return files;
}

bool samefiles(const std::vector<bytes>& expected, std::vector<bytes> files)
{
    for (const bytes& file : expected) {
        auto at = std::find(files.begin(), files.end(), file);
        if (at == files.end()) return false;
        files.erase(at);
    }
    return files.empty();
}

std::string hex(const bytes& b)
{
    std::string text;
    char digits[4];
    for (unsigned char c : b) {
        std::snprintf(digits, sizeof digits, "%02X ", c);
        text += digits;
    }
    if (!text.empty()) text.pop_back();
    return text;
}

// Single quotes keep every byte of an argument as it is, for the shell.
std::string shellquoted(const std::string& arg)
{
    std::string q = "'";
    for (char c : arg) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

std::string opt(const char* letters)
{
    std::string option = letters;
    option[0] = optionswitch;
    return option;
}

runresult runmorvane(const std::string& dir, const std::vector<std::string>& args, const std::string& piped)
{
    scratchdir capture;
    std::string command = "cd " + shellquoted(dir) + " && ";
    if (!piped.empty()) command += "cat " + shellquoted(piped) + " | ";
    command += std::string(MORVANE_RUNNER) + " " + shellquoted(MORVANE_PROGRAM);
    for (const std::string& arg : args) {
        command += ' ';
        command += shellquoted(arg);
    }
    command += std::string(piped.empty() ? " </dev/null" : "") + " >" + shellquoted(capture.file("out")) + " 2>" + shellquoted(capture.file("err"));
    int raw = std::system(command.c_str());
    runresult result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = readtext(capture.file("out"));
    result.err = readtext(capture.file("err"));
    return result;
}

void expectrun(const runcase& c)
{
    SCOPED_TRACE(c.what);
    scratchdir dir;
    for (const auto& [name, content] : c.files) writetext(dir.file(name), content);
    scratchdir feed;
    if (!c.piped.empty()) writetext(feed.file("in"), c.piped);
    runresult r = runmorvane(dir.path, c.args, c.piped.empty() ? "" : feed.file("in"));
    EXPECT_EQ(c.status, r.status);
    EXPECT_EQ(c.out, r.out);
    EXPECT_EQ(c.err, r.err);
    std::map<std::string, std::string> expected(c.after.begin(), c.after.end());
    std::map<std::string, std::string> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir.path))
        if (!entry.is_directory()) found[fs::relative(entry.path(), dir.path).string()] = readtext(entry.path().string());
    EXPECT_EQ(expected, found);
}

void expectmodedrun(const modedcase& c)
{
    SCOPED_TRACE(c.what);
    scratchdir dir;
    for (const modedfile& file : c.files) {
        fs::path path = fs::path(dir.path) / file.name;
        fs::create_directories(path.parent_path());
        writetext(path.string(), file.content);
        ASSERT_EQ(0, chmod(path.c_str(), static_cast<mode_t>(file.mode)));
    }
    mode_t saved = umask(static_cast<mode_t>(c.umask));
    runresult r = runmorvane(dir.path, c.args);
    umask(saved);
    EXPECT_EQ(c.status, r.status);
    EXPECT_EQ(c.out, r.out);
    EXPECT_EQ(c.err, r.err);
    std::map<std::string, std::pair<std::string, unsigned>> expected;
    for (const modedfile& file : c.after) expected[file.name] = {file.content, file.mode};
    std::map<std::string, std::pair<std::string, unsigned>> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir.path)) {
        struct stat info;
        if (entry.is_directory() || lstat(entry.path().c_str(), &info) != 0) continue;
        found[fs::relative(entry.path(), dir.path).string()] = {readtext(entry.path().string()),
                                                                info.st_mode & 07777};
    }
    EXPECT_EQ(expected, found);
}

std::string capturestderr(const std::function<void()>& body)
{
    std::fflush(stderr);
    scratchdir capture;
    std::string path = capture.file("err");
    int saved = dup(fileno(stderr));
    std::FILE* sink = std::fopen(path.c_str(), "wb");
    dup2(fileno(sink), fileno(stderr));
    body();
    std::fflush(stderr);
    dup2(saved, fileno(stderr));
    close(saved);
    std::fclose(sink);
    return readtext(path);
}

listed listfile(const std::string& path, bool archive, int exact, int convertall)
{
    listed result;
    scratchdir capture;
    std::string listingpath = capture.file("listing.txt");
    result.messages = capturestderr([&] {
        std::FILE* listing = std::fopen(listingpath.c_str(), "w");
        workingin here(path.substr(0, path.rfind('/') + 1));
        std::string name = basename(path);
        listinput(name.c_str(),
                  {.input = archive ? inputkind::archive : inputkind::programfile,
                   .convertall = convertall != 0,
                   .exact = exact != 0},
                  listing);
        std::fclose(listing);
    });
    result.listing = readtext(listingpath);
    return result;
}

std::string readlisting(const std::string& listingpath, int forced, int t64, const std::string& dir)
{
    return capturestderr([&] {
        workingin here(dir);
        beginrun(nullptr, 0);
        forgetnames();
        txt2bas(listingpath.c_str(), {.output = t64 ? outputkind::archive : outputkind::programfiles,
                                      .dialect = static_cast<basicdialect>(forced)});
    });
}

std::vector<sectionfound> sections(const std::string& listing)
{
    std::vector<sectionfound> found;
    bool inside = false;
    for (std::size_t at = 0; at < listing.size();) {
        std::size_t end = listing.find('\n', at);
        if (end == std::string::npos) end = listing.size();
        std::string line = listing.substr(at, end - at);
        at = end + 1;
        if (!inside) {
            inside = line.rfind("start tok64 ", 0) == 0 || line.rfind("start tok128 ", 0) == 0;
            if (inside) found.push_back({line, {}});
        } else if (line.rfind("stop tok", 0) == 0) {
            inside = false;
        } else {
            found.back().lines.push_back(line);
        }
    }
    return found;
}

std::string datafile(const std::string& name) { return std::string(MORVANE_TESTDATA) + "/" + name; }

std::string corpusdir()
{
    return fs::is_directory(MORVANE_CORPUS) ? std::string(MORVANE_CORPUS) : std::string();
}

std::vector<std::string> corpusfiles(const std::string& sub)
{
    std::vector<std::string> files;
    std::string root = corpusdir();
    if (root.empty() || !fs::is_directory(root + "/" + sub)) return files;
    for (const fs::directory_entry& entry : fs::directory_iterator(root + "/" + sub))
        if (entry.is_regular_file()) files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}
