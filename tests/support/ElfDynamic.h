#pragma once

#include <string>
#include <vector>

// What a 64-bit ELF file (a shared library or a program) asks of the dynamic
// loader and offers to it, read from its own section headers: the libraries it
// needs and its dynamic symbols.
namespace kavo::test
{

struct ElfSymbol
{
    std::string name;
    int binding = 0;  // STB_LOCAL, STB_GLOBAL, STB_WEAK, STB_GNU_UNIQUE
    int type = 0;     // STT_FUNC, STT_OBJECT, ...
    bool defined = false;
};

struct ElfDynamic
{
    bool read = false;  // false: not a readable 64-bit ELF file with a dynamic section
    std::vector<std::string> needed;
    std::vector<ElfSymbol> symbols;
};

ElfDynamic readElfDynamic (const std::string& path);

} // namespace kavo::test
