// Named engine errors and a small result type.
//
// Inside the engine every failure is one of these names; log lines print the
// name (errorName) and the C interface maps them to tarnix_err codes.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace tarnix {

// Keep errorName() in error.cpp in step with this list.
enum class Error : std::uint16_t {
    OutOfMemory,
    InvalidArg,
    IndexInUse,
    NoSnapshot,
    CorruptSnapshot,
    NoAppSupportDir,
    NameTooLong,
    AccessDenied,
    DimMismatch,
    CoreServicesUnavailable,
    MissingSymbol,
    FileNotFound,
    NotFound,
    NotDir,
    Unavailable,
    ShuttingDown,
    BadQuery,
    BadPattern,
    NoSpaceLeft,
    IoError,
    SqliteOpen,
    SqlitePrepare,
    SqliteStep,
    Unexpected,
    FileTooBig,
    SqliteExec,
    SqliteBind,
    IsDir,
    EndOfStream,
    CorruptTags,
    SystemResources,
    InotifyUnavailable,
    TooManyEngines,
    PermissionDenied,
    MappingAlreadyExists,
    MemoryMappingNotSupported,
    SystemFdQuotaExceeded,
    ProcessFdQuotaExceeded,
    LockedMemoryLimitExceeded,
    TimerUnsupported,
    UnexpectedToken,
    DuplicateField,
    MissingField,
    InvalidNumber,
    Overflow,
    SyntaxError,
    UnexpectedEndOfInput,
    NoIndex,
    ParentNotIndexed,
    BadDim,
    EmptyText,
    EmbedFailed,
    SymLinkLoop,          // ELOOP: a loop of symbolic links, or one where none may be
    UnknownField,         // a JSON object key the reader does not know
    StreamTooLong,        // a line longer than its reader's limit
    BrokenPipe,           // EPIPE: the reading end of a pipe has gone
    MissingServiceEntry,  // the bridge library lacks its service entry
};

std::string_view errorName(Error e) noexcept;

// Maps errors that came from errno onto the named values.
Error errorFromErrno(int err) noexcept;

// A value or a named error. Deliberately small: the engine does not throw.
template <class T>
class [[nodiscard]] Result {
  public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT implicit
    Result(Error e) : v_(std::in_place_index<1>, e) {}                 // NOLINT implicit

    bool ok() const noexcept { return v_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }
    Error error() const noexcept { return std::get<1>(v_); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

  private:
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Error e) : err_(e), failed_(true) {}  // NOLINT implicit
    bool ok() const noexcept { return !failed_; }
    explicit operator bool() const noexcept { return ok(); }
    Error error() const noexcept { return err_; }

  private:
    Error err_{};
    bool failed_ = false;
};

using Status = Result<void>;

}  // namespace tarnix
