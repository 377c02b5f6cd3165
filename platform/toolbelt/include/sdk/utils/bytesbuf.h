// Stream buffers over a fixed byte range: a write or a read past the range fails the stream (overflow and
// underflow give end-of-file), and seeking by position inside the range is allowed.
#pragma once

#include <ios>
#include <span>
#include <streambuf>

namespace sdk::utils {

// Uses the caller's range directly as the put area without copying, so the range must outlive the
// buffer.
template <typename Byte> class writebytesbuf : public std::basic_streambuf<char>
{
    static_assert(sizeof(Byte) == 1);

public:
    explicit writebytesbuf(std::span<Byte> bytes)
    {
        char* begin = reinterpret_cast<char*>(bytes.data());
        setp(begin, begin + bytes.size());
    }
    // Bytes written so far.
    std::size_t written() const { return static_cast<std::size_t>(pptr() - pbase()); }

protected:
    // Reached only when the put area is full. Writing 6 bytes into a range of 4 stores the first
    // 4, then fails.
    int_type overflow(int_type) override { return traits_type::eof(); }
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override
    {
        if (!(which & std::ios_base::out))
            return pos_type(off_type(-1));
        const off_type offset = pos;
        // An offset equal to the size is accepted: it is the end position, where the next write
        // fails.
        if (offset < 0 || offset > epptr() - pbase())
            return pos_type(off_type(-1));
        char* begin = pbase();
        char* end = epptr();
        // setp puts the write pointer back at the start and pbump advances it, so after seeking
        // backwards written() gives the new, smaller position.
        setp(begin, end);
        pbump(static_cast<int>(offset));
        return pos;
    }
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override
    {
        if (!(which & std::ios_base::out))
            return pos_type(off_type(-1));
        // With 10 bytes and 4 written, an offset of -1 leads to 3 from the current position and to
        // 9 from the end; from the beginning it gives -1, which seekpos refuses.
        const off_type base = dir == std::ios_base::beg ? 0 : dir == std::ios_base::cur ? pptr() - pbase()
                                                                                       : epptr() - pbase();
        return seekpos(pos_type(base + off), which);
    }
};

// The reading counterpart: the whole range is the get area from the start, again without a copy.
template <typename Byte> class readbytesbuf : public std::basic_streambuf<char>
{
    static_assert(sizeof(Byte) == 1);

public:
    explicit readbytesbuf(std::span<const Byte> bytes)
    {
        // setg takes non-const pointers, hence the cast; this class writes nothing through them.
        char* begin = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
        setg(begin, begin, begin + bytes.size());
    }
    // Bytes not yet read.
    std::size_t remaining() const { return static_cast<std::size_t>(egptr() - gptr()); }

protected:
    // No refill exists, so reaching this means every byte up to the end was consumed; an empty
    // range gets here on the first read.
    int_type underflow() override { return traits_type::eof(); }
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override
    {
        if (!(which & std::ios_base::in))
            return pos_type(off_type(-1));
        const off_type offset = pos;
        if (offset < 0 || offset > egptr() - eback())
            return pos_type(off_type(-1));
        // Only the read pointer moves, so remaining() becomes the size minus the offset.
        setg(eback(), eback() + offset, egptr());
        return pos;
    }
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override
    {
        if (!(which & std::ios_base::in))
            return pos_type(off_type(-1));
        const off_type base = dir == std::ios_base::beg ? 0 : dir == std::ios_base::cur ? gptr() - eback()
                                                                                       : egptr() - eback();
        return seekpos(pos_type(base + off), which);
    }
};

} // namespace sdk::utils
