// bindings.h over the whole program until the core library is there: each
// run is the program's main in a fresh folder of the module's memory file
// system, its standard streams sent to files there. Built with main renamed
// to morvanemain and exit to webexit (interim.h), so that a fatal message
// ends the run and not the module.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bindings.h"

// Each run call turns its options into an argument vector and hands it to run, which saves the
// input as a file, points descriptors 1 and 2 at capture files and calls the program. What was
// captured is then read back into file-scope state: the listing, the messages cut from the error
// stream, and the files left in the folder. The getters only read that state, so their pointers
// last until the next run frees it. The page has to call webinput and fill the buffer before a
// run.
int morvanemain(int argc, char* argv[]);

namespace {

constexpr int maxmessages = 4096;
constexpr int maxfiles = 1024;
constexpr int maxarguments = 16;
constexpr int maxname = 255;

struct webfile {
    char name[maxname + 1];
    unsigned char* bytes;
    int size;
};

struct webmessage {
    int kind;
    int line;
    char* text;
};

// Kept between runs and not touched by forget; inputroom is the allocated size, inputsize the part
// the current run uses.
unsigned char* input;
int inputroom;
int inputsize;

char* text;  // all the run wrote to the standard output
int textsize;
char* errors;  // all it wrote to the standard error stream, cut into messages
webmessage messages[maxmessages];
int messagecount;
webfile files[maxfiles];
int filecount;

// Set in run just before the program starts; webexit may jump to it only while that call of run is
// active.
std::jmp_buf ending;
int runcount;

// The whole of a file of the memory file system, or null.
unsigned char* slurp(const char* path, int* size)
{
    *size = 0;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return nullptr;
    std::fseek(f, 0, SEEK_END);
    long length = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    // The extra byte holds a terminating zero, so that captured output can be used as a C string.
    unsigned char* bytes = static_cast<unsigned char*>(std::malloc(length + 1));
    if (bytes && std::fread(bytes, 1, length, f) == static_cast<std::size_t>(length)) {
        bytes[length] = 0;
        *size = static_cast<int>(length);
    }
    std::fclose(f);
    return bytes;
}

// Leaves the message texts alone but zeroes messagecount, which freemessages loops over, so
// freemessages has to come first.
void forget()
{
    std::free(text);
    std::free(errors);
    text = errors = nullptr;
    textsize = messagecount = 0;
    for (int i = 0; i < filecount; ++i) std::free(files[i].bytes);
    filecount = 0;
}

// The number of a check finding, "name:LINE: text", or 0.
int findingline(const char* message, const char* name)
{
    // With name "a.txt", the message "a.txt:12: text" has its colon at index 5, and atoi reads 12
    // and stops at the next colon. Without a number after the colon atoi gives 0, which counts as
    // no finding.
    std::size_t length = std::strlen(name);
    if (std::strncmp(message, name, length) != 0 || message[length] != ':') return 0;
    return std::atoi(message + length + 1);
}

void cutmessages(const char* name, int checking, int status)
{
    char* line = errors;
    while (line && *line && messagecount < maxmessages) {
        char* end = std::strchr(line, '\n');
        // Steps past the newline so that the message keeps it; a last line without one runs to the
        // terminating zero.
        end = end ? end + 1 : line + std::strlen(line);
        char* copy = static_cast<char*>(std::malloc(end - line + 1));
        std::memcpy(copy, line, end - line);
        copy[end - line] = 0;
        webmessage& m = messages[messagecount++];
        m.text = copy;
        m.line = checking ? findingline(copy, name) : 0;
        m.kind = m.line ? webfinding
                 : std::strncmp(copy, "Processing: ", 12) == 0 || std::strncmp(copy, "Tokenizing: ", 12) == 0
                         || std::strncmp(copy, "Converting: ", 12) == 0
                     ? webprogress
                     : webnotice;
        line = end;
    }
    // Outside check mode, status 1 marks the last message as the one that ended the run, whatever
    // kind its text gave it.
    if (status == 1 && !checking && messagecount > 0) messages[messagecount - 1].kind = webfatal;
}

void freemessages()
{
    for (int i = 0; i < messagecount; ++i) std::free(messages[i].text);
}

// One run of the program on the input, saved under name in a fresh folder.
int run(const char* name, int argc, const char** argv, int checking)
{
    freemessages();
    forget();
    char folder[64];
    std::snprintf(folder, sizeof folder, "/run%d", ++runcount);
    mkdir(folder, 0700);
    chdir(folder);
    std::FILE* in = std::fopen(name, "wb");
    if (!in || std::fwrite(input, 1, inputsize, in) != static_cast<std::size_t>(inputsize) || std::fclose(in) != 0)
        return 1;

    // Text still buffered from before the run must go to the old streams, not into the capture
    // files.
    std::fflush(stdout);
    std::fflush(stderr);
    // The leading dot keeps the capture files apart from the program's output, as the folder scan
    // skips such names.
    int out = open(".out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(".err", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int savedout = dup(1);
    int savederr = dup(2);
    dup2(out, 1);
    dup2(err, 2);
    close(out);
    close(err);

    // One slot more than the arguments can fill, zeroed, so that the vector always ends in a null
    // pointer.
    char* arguments[maxarguments + 1] = {};
    for (int i = 0; i < argc && i < maxarguments; ++i) arguments[i] = const_cast<char*>(argv[i]);
    // getopt keeps its position between calls; 0 makes it start afresh for this run's arguments.
    optind = 0;
    // setjmp gives 0 at first, and the program runs. After webexit it gives the exit status plus
    // one, so exit(1) arrives as 2 and is taken back to 1.
    int status = setjmp(ending);
    if (status == 0) status = morvanemain(argc, arguments);
    else status -= 1;
    // Must come before the descriptors are restored, or the buffered end of the output would miss
    // the capture files.
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedout, 1);
    dup2(savederr, 2);
    close(savedout);
    close(savederr);

    text = reinterpret_cast<char*>(slurp(".out", &textsize));
    int size = 0;
    errors = reinterpret_cast<char*>(slurp(".err", &size));
    cutmessages(name, checking, status);
    unlink(".out");
    unlink(".err");
    // The input goes before the scan, which would otherwise count it among the results.
    unlink(name);

    // Whatever is left is what the run wrote.
    DIR* d = opendir(".");
    while (dirent* entry = d ? readdir(d) : nullptr) {
        if (entry->d_name[0] == '.' || filecount == maxfiles) continue;
        webfile& f = files[filecount++];
        std::snprintf(f.name, sizeof f.name, "%s", entry->d_name);
        f.bytes = slurp(entry->d_name, &f.size);
        // Removed once read, since rmdir takes only an empty folder.
        unlink(entry->d_name);
    }
    if (d) closedir(d);
    chdir("/");
    rmdir(folder);
    return status;
}

// Indexed by dialect code, so 2 gives "-5"; for 0 or a code out of range the null tells the
// callers to add no option.
const char* dialectoption(int dialect)
{
    static const char* const options[] = {nullptr, "-2", "-5", "-3", "-7", "-1"};
    return dialect > 0 && dialect <= 5 ? options[dialect] : nullptr;
}

}  // namespace

extern "C" [[noreturn]] void webexit(int status)
{
    // longjmp cannot deliver 0: it would arrive as 1, like exit(1). Adding one keeps the two
    // apart.
    std::longjmp(ending, status + 1);
}

extern "C" {

unsigned char* webinput(int size)
{
    if (size + 1 > inputroom) {
        // The block may move, so pointers from earlier calls are no longer valid; on failure the
        // old block and its size stay as they were.
        unsigned char* room = static_cast<unsigned char*>(std::realloc(input, size + 1));
        if (!room) return nullptr;
        input = room;
        inputroom = size + 1;
    }
    inputsize = size;
    return input;
}

int weblist(const char* name, int kind, int size, int options)
{
    inputsize = size;
    const char* argv[maxarguments] = {"morvane", "-i"};
    int argc = 2;
    if (kind == webarchive) argv[argc++] = "-t";
    if (kind == webdisk) argv[argc++] = "--disk";
    if (options & weball) argv[argc++] = "-a";
    if (options & webstrict) argv[argc++] = "-s";
    if (options & webexact) argv[argc++] = "--exact";
    argv[argc++] = name;
    return run(name, argc, argv, 0);
}

int webwrite(const char* name, int size, int dialect, int options, int make)
{
    static const char* const images[] = {"--disk=morvane.d64", "--disk=morvane.d71", "--disk=morvane.d81"};
    inputsize = size;
    const char* argv[maxarguments] = {"morvane", "-o"};
    int argc = 2;
    if (const char* option = dialectoption(dialect)) argv[argc++] = option;
    if (options & webauto) argv[argc++] = "--auto";
    if (make == webt64) argv[argc++] = "-t";
    // webd64 is 2, so webd81, 4, picks index 2. The image is made in the run's folder and
    // collected like any other file.
    if (make >= webd64 && make <= webd81) argv[argc++] = images[make - webd64];
    argv[argc++] = name;
    return run(name, argc, argv, 0);
}

int webcheck(const char* name, int size, int dialect, int options)
{
    inputsize = size;
    const char* argv[maxarguments] = {"morvane", "-o", "--check"};
    int argc = 3;
    if (const char* option = dialectoption(dialect)) argv[argc++] = option;
    if (options & webauto) argv[argc++] = "--auto";
    argv[argc++] = name;
    // The final 1 makes cutmessages look for line numbers and keeps status 1 from turning the last
    // finding into a fatal message.
    return run(name, argc, argv, 1);
}

const char* webtext() { return text ? text : ""; }
int webtextsize() { return textsize; }
int webmessagecount() { return messagecount; }
int webmessagekind(int i) { return i >= 0 && i < messagecount ? messages[i].kind : 0; }
int webmessageline(int i) { return i >= 0 && i < messagecount ? messages[i].line : 0; }
const char* webmessagetext(int i) { return i >= 0 && i < messagecount ? messages[i].text : ""; }
int webfilecount() { return filecount; }
const char* webfilename(int i) { return i >= 0 && i < filecount ? files[i].name : ""; }
const unsigned char* webfilebytes(int i) { return i >= 0 && i < filecount ? files[i].bytes : nullptr; }
int webfilesize(int i) { return i >= 0 && i < filecount ? files[i].size : 0; }
const char* webversion() { return "morvane 1.0"; }
}
