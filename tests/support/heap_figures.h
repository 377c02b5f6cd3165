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

// The resident part of the main heap's mapping ("[heap]", where the small allocations live) in MiB:
// beside what its allocations hold, the pages it keeps between them.
inline double mainHeapResidentMiB()
{
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inHeap = false;
    while (std::getline(smaps, line)) {
        const auto dash = line.find('-');
        if (dash != std::string::npos && dash > 0 && line.find_first_not_of("0123456789abcdef") == dash) {
            inHeap = line.size() >= 6 && line.compare(line.size() - 6, 6, "[heap]") == 0;
        } else if (inHeap && line.rfind("Rss:", 0) == 0) {
            return std::stod(line.substr(4)) / 1024.0;
        }
    }
    return 0;
}

// The resident part of every anonymous private mapping in MiB: the main heap's, the other arenas'
// (the threads' own heaps, which the allocator maps without a name), the chunks mapped on their own
// and the threads' stacks' pages; not the libraries', the files' nor the script engine's named
// mappings.
inline double anonymousResidentMiB()
{
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool anonymous = false;
    double kib = 0;
    while (std::getline(smaps, line)) {
        const auto dash = line.find('-');
        if (dash != std::string::npos && dash > 0 && line.find_first_not_of("0123456789abcdef") == dash) {
            // "start-end perms offset dev inode [name]": no name, or the main heap's.
            std::size_t at = 0;
            for (int field = 0; field < 5 && at != std::string::npos; ++field)
                at = line.find_first_not_of(' ', line.find(' ', at));
            const std::string name = at == std::string::npos ? std::string() : line.substr(at);
            const bool writable = line.size() > dash + 2 && line.find(" rw-p ") != std::string::npos;
            anonymous = writable && (name.empty() || name == "[heap]");
        } else if (anonymous && line.rfind("Rss:", 0) == 0) {
            kib += std::stod(line.substr(4));
        }
    }
    return kib / 1024.0;
}

// The resident part of the script engine's own heap in MiB: the mappings its collector allocates
// the script objects in, named "JSGCHeap" (none where the engine maps them without a name, and then 0).
inline double scriptHeapResidentMiB()
{
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inScriptHeap = false;
    double kib = 0;
    while (std::getline(smaps, line)) {
        const auto dash = line.find('-');
        if (dash != std::string::npos && dash > 0 && line.find_first_not_of("0123456789abcdef") == dash) {
            inScriptHeap = line.find("/memfd:JSGCHeap") != std::string::npos;
        } else if (inScriptHeap && line.rfind("Rss:", 0) == 0) {
            kib += std::stod(line.substr(4));
        }
    }
    return kib / 1024.0;
}

} // namespace dud::test
