/*
 * Implements byte streams over a growable memory buffer and over a Win32 file. The shared TStream
 * methods are built on Read, Write and Seek alone, so they behave alike on both kinds and move the
 * same single position. Read and Write may move fewer bytes than asked; ReadBuffer and WriteBuffer
 * turn a short count into an exception, and copying, loading and saving go through them. A memory
 * stream loads or saves a file by opening a file stream and handing it to its stream-to-stream
 * methods.
 */
#include <windows.h>

#include "classlib/Streams.h"

#include <algorithm>
#include <cstring>

namespace classlib {

std::int64_t TStream::Size()
{
    // The size is found by seeking to the end, so the old position is noted first and put back;
    // callers can ask for the size in the middle of reading.
    std::int64_t pos = Seek(0, soCurrent);
    std::int64_t size = Seek(0, soEnd);
    Seek(pos, soBeginning);
    return size;
}

void TStream::ReadBuffer(void* Buffer, std::int64_t Count)
{
    // A count of zero never reaches Read, so an empty buffer is fine. After a short read the
    // position has already moved past the bytes that did arrive.
    if (Count > 0 && Read(Buffer, Count) != Count)
        throw EReadError(L"Stream read error");
}

void TStream::WriteBuffer(const void* Buffer, std::int64_t Count)
{
    if (Count > 0 && Write(Buffer, Count) != Count)
        throw EWriteError(L"Stream write error");
}

std::int64_t TStream::CopyFrom(TStream& Source, std::int64_t Count)
{
    if (Count == 0) {
        Source.SetPosition(0);
        Count = Source.Size();
    }
    // The buffer is at most 64 KiB and no larger than the copy itself: 150000 bytes go in pieces
    // of 65536, 65536 and 18928.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::int64_t>(Count, 64 * 1024)));
    std::int64_t left = Count;
    while (left > 0) {
        std::int64_t n = std::min<std::int64_t>(left, static_cast<std::int64_t>(buffer.size()));
        Source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        left -= n;
    }
    return Count;
}

// ---------------------------------------------------------------------------------------------------------
// TMemoryStream

std::int64_t TMemoryStream::Read(void* Buffer, std::int64_t Count)
{
    // A position at or past the end reads nothing; this check also keeps the unsigned subtraction
    // below from wrapping.
    if (Count <= 0 || fPosition >= fData.size())
        return 0;
    std::size_t n = std::min(static_cast<std::size_t>(Count), fData.size() - fPosition);
    std::memcpy(Buffer, fData.data() + fPosition, n);
    fPosition += n;
    return static_cast<std::int64_t>(n);
}

std::int64_t TMemoryStream::Write(const void* Buffer, std::int64_t Count)
{
    if (Count <= 0)
        return 0;
    std::size_t n = static_cast<std::size_t>(Count);
    // Grows only when the write passes the end. With 4 bytes held and the position at 10, writing
    // 2 bytes makes the size 12 and leaves bytes 4 to 9 zero.
    if (fPosition + n > fData.size())
        fData.resize(fPosition + n);
    std::memcpy(fData.data() + fPosition, Buffer, n);
    fPosition += n;
    return Count;
}

std::int64_t TMemoryStream::Seek(std::int64_t Offset, TSeekOrigin Origin)
{
    std::int64_t base = Origin == soBeginning ? 0 : Origin == soCurrent ? static_cast<std::int64_t>(fPosition)
                                                                        : static_cast<std::int64_t>(fData.size());
    std::int64_t target = base + Offset;
    // Only a target before the start is refused, and fPosition is then unchanged. Seeking past the
    // end is allowed and does not grow the data until something is written.
    if (target < 0)
        throw EStreamError(L"Seek before the start of a stream");
    fPosition = static_cast<std::size_t>(target);
    return target;
}

void TMemoryStream::SetSize(std::int64_t NewSize)
{
    if (NewSize < 0)
        throw EStreamError(L"Negative stream size");
    fData.resize(static_cast<std::size_t>(NewSize));
    // Shrinking pulls the position back to the new end; growing adds zero bytes and leaves it
    // alone.
    fPosition = std::min(fPosition, fData.size());
}

void TMemoryStream::Clear()
{
    fData.clear();
    fPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& Stream)
{
    Stream.SetPosition(0);
    std::int64_t size = Stream.Size();
    fData.resize(static_cast<std::size_t>(size));
    Stream.ReadBuffer(fData.data(), size);
    fPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::wstring& FileName)
{
    TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

void TMemoryStream::SaveToStream(TStream& Stream)
{
    // Writes all the data whatever fPosition is, starting at the target's current position.
    Stream.WriteBuffer(fData.data(), static_cast<std::int64_t>(fData.size()));
}

void TMemoryStream::SaveToFile(const std::wstring& FileName)
{
    TFileStream file(FileName, fmCreate);
    SaveToStream(file);
}

// ---------------------------------------------------------------------------------------------------------
// TFileStream

TFileStream::TFileStream(const std::wstring& FileName, std::uint16_t Mode) : fFileName(FileName)
{
    DWORD access = GENERIC_READ, disposition = OPEN_EXISTING;
    if (Mode == fmCreate || (Mode & 0xFF00) == fmCreate) {
        access = GENERIC_READ | GENERIC_WRITE;
        disposition = CREATE_ALWAYS;
    } else if ((Mode & 3) == fmOpenWrite) {
        access = GENERIC_WRITE;
    } else if ((Mode & 3) == fmOpenReadWrite) {
        access = GENERIC_READ | GENERIC_WRITE;
    }
    // Without a share flag, other openers may read but not write, which is also what
    // fmShareDenyWrite gives.
    DWORD share = FILE_SHARE_READ;
    if (Mode & fmShareExclusive)
        share = 0;
    else if (Mode & fmShareDenyNone)
        share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    fHandle.Reset(CreateFileW(FileName.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!fHandle) {
        // The error code is taken before the message is built, since later calls could overwrite
        // it.
        DWORD error = GetLastError();
        throw EFOpenError(std::wstring(disposition == CREATE_ALWAYS ? L"Cannot create file \"" : L"Cannot open file \"") +
                              FileName + L"\"",
                          error);
    }
}

TFileStream::~TFileStream() = default;

std::int64_t TFileStream::Read(void* Buffer, std::int64_t Count)
{
    std::int64_t total = 0;
    auto* p = static_cast<std::uint8_t*>(Buffer);
    while (Count > 0) {
        // ReadFile takes a 32-bit count, so larger requests are split into chunks of at most 1
        // GiB.
        DWORD chunk = static_cast<DWORD>(std::min<std::int64_t>(Count, 1 << 30)), done = 0;
        // Failure and end of file both end the loop, and the caller sees just the bytes read so
        // far.
        if (!ReadFile(fHandle.Get(), p, chunk, &done, nullptr) || done == 0)
            break;
        total += done;
        p += done;
        Count -= done;
    }
    return total;
}

std::int64_t TFileStream::Write(const void* Buffer, std::int64_t Count)
{
    std::int64_t total = 0;
    auto* p = static_cast<const std::uint8_t*>(Buffer);
    while (Count > 0) {
        DWORD chunk = static_cast<DWORD>(std::min<std::int64_t>(Count, 1 << 30)), done = 0;
        if (!WriteFile(fHandle.Get(), p, chunk, &done, nullptr) || done == 0)
            break;
        total += done;
        p += done;
        Count -= done;
    }
    return total;
}

std::int64_t TFileStream::Seek(std::int64_t Offset, TSeekOrigin Origin)
{
    LARGE_INTEGER distance, result;
    distance.QuadPart = Offset;
    DWORD method = Origin == soBeginning ? FILE_BEGIN : Origin == soCurrent ? FILE_CURRENT : FILE_END;
    if (!SetFilePointerEx(fHandle.Get(), distance, &result, method))
        RaiseLastOSError();
    return result.QuadPart;
}

void TFileStream::SetSize(std::int64_t NewSize)
{
    std::int64_t pos = Position();
    // SetEndOfFile cuts or extends the file at the current position, so the position must go there
    // first.
    SetPosition(NewSize);
    if (!SetEndOfFile(fHandle.Get()))
        RaiseLastOSError();
    // Returns to the old position unless it was cut off: from 100 with a new size of 40, it ends
    // at 40.
    SetPosition(std::min(pos, NewSize));
}

} // namespace classlib
