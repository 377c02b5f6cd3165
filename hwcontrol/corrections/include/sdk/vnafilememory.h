// The instrument's file memory, reached over the analyzer's USB I/O. Its file operations come with the
// file memory's own build; until then the objects that read files through it refuse the read.
#pragma once

#include <memory>

namespace sdk {

class IVnaIO;

class IVnaFileMemory
{
public:
    virtual ~IVnaFileMemory() = default;
};

class VnaFileMemory : public IVnaFileMemory
{
public:
    explicit VnaFileMemory(IVnaIO* io) : m_io(io) {}
    IVnaIO* io() const { return m_io; }

private:
    IVnaIO* m_io;
};

// A file memory over the I/O; null when the I/O is null.
inline std::unique_ptr<IVnaFileMemory> makeFileMemory(IVnaIO* io)
{
    return io ? std::make_unique<VnaFileMemory>(io) : nullptr;
}

} // namespace sdk
