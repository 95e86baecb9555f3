#include "support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

#include "morvane.h"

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

bytes linkedlines(int address, const std::vector<bytes>& lines, bool withaddress)
{
    bytes file;
    if (withaddress) file = {static_cast<unsigned char>(address & 0xFF), static_cast<unsigned char>(address >> 8 & 0xFF)};
    int current = address;
    for (const bytes& line : lines) {
        current += static_cast<int>(line.size()) + 2;
        file.push_back(static_cast<unsigned char>(current & 0xFF));
        file.push_back(static_cast<unsigned char>(current >> 8 & 0xFF));
        file.insert(file.end(), line.begin(), line.end());
    }
    file.push_back(0);
    file.push_back(0);
    return file;
}

bytes basicprogram(int address, const std::vector<std::pair<int, bytes>>& lines, bool withaddress)
{
    std::vector<bytes> tokenized;
    for (const auto& [number, body] : lines) {
        bytes line = {static_cast<unsigned char>(number & 0xFF), static_cast<unsigned char>(number >> 8 & 0xFF)};
        line.insert(line.end(), body.begin(), body.end());
        line.push_back(0);
        tokenized.push_back(line);
    }
    return linkedlines(address, tokenized, withaddress);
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

// Single quotes keep every byte of an argument as it is, for the shell.
static std::string quoted(const std::string& arg)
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

runresult runmorvane(const std::string& dir, const std::vector<std::string>& args)
{
    scratchdir capture;
    std::string command = "cd " + quoted(dir) + " && " + MORVANE_RUNNER + " " + quoted(MORVANE_PROGRAM);
    for (const std::string& arg : args) {
        command += ' ';
        command += quoted(arg);
    }
    command += " </dev/null >" + quoted(capture.file("out")) + " 2>" + quoted(capture.file("err"));
    int raw = std::system(command.c_str());
    runresult result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = readtext(capture.file("out"));
    result.err = readtext(capture.file("err"));
    return result;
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
