// petcat's notation as its lister writes it.
#ifndef MORVANE_PETCATLISTER_H
#define MORVANE_PETCATLISTER_H

namespace morvane {

// A line as petcat's lister writes it (the line number in five places, a
// blank, the body), except where petcat's own text would read back as other
// bytes: there it writes what petcat reads back as these.
void petcatline(const unsigned char* line, char* text, int dialect);
// petcat's brace form of a code, as its lister writes it inside quotes.
const char* petcatname(unsigned char code);

}  // namespace morvane

#endif
