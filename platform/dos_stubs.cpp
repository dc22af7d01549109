// Placeholders for the DOS services that are still being built; each ends the program
// the moment it is called, so nothing can seem to work that does not.
#include <stdexcept>

#include "platform/dos.h"

namespace {
[[noreturn]] void NotBuilt(const char* what) { throw std::logic_error(std::string(what) + " is not built yet"); }
}  // namespace

void Assign(FileVar&, std::string_view) { NotBuilt("Assign"); }
void Reset(FileVar&) { NotBuilt("Reset"); }
void Rewrite(FileVar&) { NotBuilt("Rewrite"); }
void Close(FileVar&) { NotBuilt("Close"); }
void Erase(FileVar&) { NotBuilt("Erase"); }
void Rename(FileVar&, std::string_view) { NotBuilt("Rename"); }
std::string ReadChars(TextFile&, std::size_t) { NotBuilt("ReadChars"); }
void ReadLineEnd(TextFile&) { NotBuilt("ReadLineEnd"); }
void FindFirst(std::string_view, std::uint8_t, SearchRec&) { NotBuilt("FindFirst"); }
void FindNext(SearchRec&) { NotBuilt("FindNext"); }
std::string FSearch(std::string_view, std::string_view) { NotBuilt("FSearch"); }
void FSplit(std::string_view, DirStr&, NameStr&, ExtStr&) { NotBuilt("FSplit"); }
void Exec(std::string_view, std::string_view) { NotBuilt("Exec"); }
void SwapVectors() {}
