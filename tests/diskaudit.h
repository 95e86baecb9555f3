// A reader of D64, D71 and D81 images of the tests' own, written from the
// published layout apart from the program's code, for the tests and the fuzz
// targets: what an image's files hold, and whether its BAM and its files
// agree as any writer must leave them, however its run ended.
#ifndef MORVANE_TEST_DISKAUDIT_H
#define MORVANE_TEST_DISKAUDIT_H

#include <cstddef>
#include <map>
#include <string>
#include <vector>

// The first fault found, "" for none: a directory or a file chain that
// breaks, leaves the disk or runs into itself; a block of the directory or
// of a file (its chain, a REL file's side sectors, a GEOS file's info block
// and VLIR records, a 1581 partition) that the BAM calls free; a block in
// two files (two entries of one chain are one file); a free count that
// disagrees with its bitmap. Blocks allocated that no file owns are no fault.
std::string auditdisk(const unsigned char* data, std::size_t size);
inline std::string auditdisk(const std::vector<unsigned char>& image) { return auditdisk(image.data(), image.size()); }

// The data of every closed file along its chain, by its name as the
// directory holds it (shifted blanks behind it taken off); a name met twice
// keeps the first file's.
std::map<std::string, std::vector<unsigned char>> diskfiles(const std::vector<unsigned char>& image);

// The sectors a writer changes to make a file a file: the header, the BAM
// and the directory's, in that order; empty for no image.
std::vector<unsigned char> diskbookkeeping(const std::vector<unsigned char>& image);

// The sectors that hold the image's bookkeeping (header, BAM, directory),
// then those of each closed file in directory order (its chain as far as it
// holds together, REL side sectors, a GEOS file's info block and records,
// a 1581 partition), each once, by their index among the image's sectors;
// a file that would take them past budget ends the list before it.
std::vector<int> diskblocks(const std::vector<unsigned char>& image, std::size_t budget);

#endif
