/*
 * Reads a whole 64-bit ELF file into memory and walks its section headers to collect two things:
 * the library names of the dynamic section's DT_NEEDED entries, and each dynamic symbol after the
 * first. Both readAt and stringAt check their bounds against the loaded bytes, so a truncated file
 * gives fewer entries or empty names. The result's read flag is set once a dynamic section is met.
 * A file that fails the header checks comes back with read false and empty lists.
 */
#include "support/ElfDynamic.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include <elf.h>

namespace kavo::test
{

namespace
{
// A copy of a T at offset, or false when the file is too short for one.
template <typename T>
bool readAt (const std::vector<char>& file, size_t offset, T& out)
{
    // Subtracting instead of adding offset and sizeof (T) keeps the test from wrapping around. An
    // offset equal to the file size passes the first check and fails the second.
    if (offset > file.size() || file.size() - offset < sizeof (T))
        return false;
    std::memcpy (&out, file.data() + offset, sizeof (T));
    return true;
}

// The text at offset within a string table section, or empty when outside it.
std::string stringAt (const std::vector<char>& file, const Elf64_Shdr& table, size_t offset)
{
    if (offset >= table.sh_size || table.sh_offset + table.sh_size > file.size())
        return {};
    const char* start = file.data() + table.sh_offset + offset;
    // strnlen stops at the table's end, so a name without its terminator is cut at the section
    // boundary.
    return std::string (start, strnlen (start, table.sh_size - offset));
}
} // namespace

ElfDynamic readElfDynamic (const std::string& path)
{
    ElfDynamic result;
    std::ifstream stream (path, std::ios::binary);
    const std::vector<char> file ((std::istreambuf_iterator<char> (stream)), std::istreambuf_iterator<char>());

    Elf64_Ehdr header {};
    // Checks the ELF magic, the 64-bit class, and that the section headers have the size they are
    // read as here.
    if (! readAt (file, 0, header) || std::memcmp (header.e_ident, ELFMAG, SELFMAG) != 0
        || header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof (Elf64_Shdr))
        return result;

    // The headers sit contiguously at e_shoff. If any one of them lies beyond the file, the whole
    // result is given up.
    std::vector<Elf64_Shdr> sections (header.e_shnum);
    for (size_t i = 0; i < sections.size(); ++i)
        if (! readAt (file, header.e_shoff + i * sizeof (Elf64_Shdr), sections[i]))
            return result;
    auto linkedTable = [&sections] (const Elf64_Shdr& section) -> const Elf64_Shdr*
    {
        // By the ELF rules, sh_link of a dynamic or dynamic symbol section is the index of its
        // string table. An index past the table gives null, and that section is skipped.
        return section.sh_link < sections.size() ? &sections[section.sh_link] : nullptr;
    };

    for (const auto& section : sections)
    {
        const Elf64_Shdr* strings = linkedTable (section);
        if (strings == nullptr)
            continue;
        if (section.sh_type == SHT_DYNAMIC)
        {
            result.read = true;
            Elf64_Dyn entry {};
            // Only whole entries inside sh_size are read. A trailing partial entry is ignored.
            for (size_t at = 0; at + sizeof (entry) <= section.sh_size; at += sizeof (entry))
                if (readAt (file, section.sh_offset + at, entry) && entry.d_tag == DT_NEEDED)
                    result.needed.push_back (stringAt (file, *strings, entry.d_un.d_val));
        }
        else if (section.sh_type == SHT_DYNSYM)
        {
            Elf64_Sym symbol {};
            // The first entry is the null symbol.
            for (size_t at = sizeof (symbol); at + sizeof (symbol) <= section.sh_size; at += sizeof (symbol))
                if (readAt (file, section.sh_offset + at, symbol))
                    result.symbols.push_back ({ stringAt (file, *strings, symbol.st_name), ELF64_ST_BIND (symbol.st_info),
                                                ELF64_ST_TYPE (symbol.st_info), symbol.st_shndx != SHN_UNDEF });
        }
    }
    return result;
}

} // namespace kavo::test
