// What the C library's heap holds, as its allocator and the process's own mappings tell it.
#pragma once

#include <cstddef>
#include <fstream>
#include <string>

#include <malloc.h>

namespace dud::test {

// What the heap's allocations hold in bytes: those of every arena and the chunks mapped on their own.
inline std::size_t heapAllocatedBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The same in MiB.
inline double heapAllocatedMiB()
{
    return double(heapAllocatedBytes()) / (1024.0 * 1024.0);
}

// The resident part in MiB of the process's mappings whose header line ("start-end perms offset dev
// inode [name]" in /proc/self/smaps) the predicate takes.
template <typename Takes>
inline double residentMiBOf(Takes takes)
{
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool taken = false;
    double kib = 0;
    while (std::getline(smaps, line)) {
        const auto dash = line.find('-');
        if (dash != std::string::npos && dash > 0 && line.find_first_not_of("0123456789abcdef") == dash)
            taken = takes(line);
        else if (taken && line.rfind("Rss:", 0) == 0)
            kib += std::stod(line.substr(4));
    }
    return kib / 1024.0;
}

// The resident part of the main heap's mapping ("[heap]", where the small allocations live) in MiB:
// beside what its allocations hold, the pages it keeps between them.
inline double mainHeapResidentMiB()
{
    return residentMiBOf([](const std::string& mapping) {
        return mapping.size() >= 6 && mapping.compare(mapping.size() - 6, 6, "[heap]") == 0;
    });
}

// The resident part of every anonymous private mapping in MiB: the main heap's, the other arenas'
// (the threads' own heaps, which the allocator maps without a name), the chunks mapped on their own
// and the threads' stacks' pages; not the libraries', the files' nor the script engine's named
// mappings.
inline double anonymousResidentMiB()
{
    return residentMiBOf([](const std::string& mapping) {
        // No name, or the main heap's.
        std::size_t at = 0;
        for (int field = 0; field < 5 && at != std::string::npos; ++field)
            at = mapping.find_first_not_of(' ', mapping.find(' ', at));
        const std::string name = at == std::string::npos ? std::string() : mapping.substr(at);
        return mapping.find(" rw-p ") != std::string::npos && (name.empty() || name == "[heap]");
    });
}

// The resident part of the script engine's own heap in MiB: the mappings its collector allocates
// the script objects in, named "JSGCHeap" (none where the engine maps them without a name, and then 0).
inline double scriptHeapResidentMiB()
{
    return residentMiBOf(
        [](const std::string& mapping) { return mapping.find("/memfd:JSGCHeap") != std::string::npos; });
}

} // namespace dud::test
