#pragma once
// Streams of bytes: the abstract TStream, a stream in memory and a stream on a file.

#include <windows.h>

#include "classlib/Classes.h"
#include "platform/UniqueAny.h"

#include <cstdint>
#include <string>
#include <vector>

namespace classlib {

class EStreamError : public Exception {
public:
    using Exception::Exception;
};
class EReadError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
// A file could not be opened or created; ErrorCode is the platform's reason.
class EFOpenError : public EStreamError {
public:
    EFOpenError(std::wstring Message, std::uint32_t ErrorCode) : EStreamError(std::move(Message)), fErrorCode(ErrorCode) {}
    std::uint32_t ErrorCode() const noexcept { return fErrorCode; }

private:
    std::uint32_t fErrorCode;
};

enum TSeekOrigin : std::uint8_t { soBeginning, soCurrent, soEnd };

class TStream : public TObject {
public:
    // Reads or writes up to Count bytes; returns how many were moved.
    virtual std::int64_t Read(void* Buffer, std::int64_t Count) = 0;
    virtual std::int64_t Write(const void* Buffer, std::int64_t Count) = 0;
    // Moves the position; returns the new one.
    virtual std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) = 0;
    virtual void SetSize(std::int64_t NewSize) = 0;

    std::int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(std::int64_t Value) { Seek(Value, soBeginning); }
    std::int64_t Size();
    // Read or write exactly Count bytes, raising EReadError / EWriteError otherwise.
    void ReadBuffer(void* Buffer, std::int64_t Count);
    void WriteBuffer(const void* Buffer, std::int64_t Count);
    // Copies Count bytes from Source's position (0: all of Source, from its start); returns the count.
    std::int64_t CopyFrom(TStream& Source, std::int64_t Count);
};

class TMemoryStream : public TStream {
public:
    std::int64_t Read(void* Buffer, std::int64_t Count) override;
    std::int64_t Write(const void* Buffer, std::int64_t Count) override;
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
    void SetSize(std::int64_t NewSize) override;
    void Clear();
    const std::uint8_t* Memory() const noexcept { return fData.data(); }
    std::uint8_t* Memory() noexcept { return fData.data(); }
    const std::vector<std::uint8_t>& Bytes() const noexcept { return fData; }
    void LoadFromStream(TStream& Stream);
    void LoadFromFile(const std::wstring& FileName);
    void SaveToStream(TStream& Stream);
    void SaveToFile(const std::wstring& FileName);

private:
    std::vector<std::uint8_t> fData;
    std::size_t fPosition = 0;
};

inline constexpr std::uint16_t fmCreate = 0xFF00;
inline constexpr std::uint16_t fmOpenRead = 0x0000;
inline constexpr std::uint16_t fmOpenWrite = 0x0001;
inline constexpr std::uint16_t fmOpenReadWrite = 0x0002;
inline constexpr std::uint16_t fmShareExclusive = 0x0010;
inline constexpr std::uint16_t fmShareDenyWrite = 0x0020;
inline constexpr std::uint16_t fmShareDenyNone = 0x0040;

// A stream on a file. fmCreate makes (or empties) the file; otherwise it must exist.
class TFileStream : public TStream {
public:
    TFileStream(const std::wstring& FileName, std::uint16_t Mode);
    ~TFileStream() override;
    std::int64_t Read(void* Buffer, std::int64_t Count) override;
    std::int64_t Write(const void* Buffer, std::int64_t Count) override;
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
    void SetSize(std::int64_t NewSize) override;
    const std::wstring& FileName() const noexcept { return fFileName; }

private:
    std::wstring fFileName;
    platform::UniqueHandle fHandle;
};

} // namespace classlib
