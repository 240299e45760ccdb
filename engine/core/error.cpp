/*
 * Gives errors their printable names and turns errno values into the engine's own error codes. The
 * two functions share no state: code that meets a failed system call maps it with errorFromErrno
 * and passes the Error up, and errorName can supply the text for it. The mapping loses detail,
 * since some errno values share a result and the unlisted ones become Unexpected.
 */
#include "core/error.h"

#include <cerrno>

namespace tarnix {

// The names are string literals, so the returned view stays valid for the life of the process and
// may be kept without copying. A new enumerator needs its own case here, otherwise it is named
// "Unexpected".
std::string_view errorName(Error e) noexcept {
    switch (e) {
        case Error::OutOfMemory:
            return "OutOfMemory";
        case Error::InvalidArg:
            return "InvalidArg";
        case Error::IndexInUse:
            return "IndexInUse";
        case Error::NoSnapshot:
            return "NoSnapshot";
        case Error::CorruptSnapshot:
            return "CorruptSnapshot";
        case Error::NoAppSupportDir:
            return "NoAppSupportDir";
        case Error::NameTooLong:
            return "NameTooLong";
        case Error::AccessDenied:
            return "AccessDenied";
        case Error::DimMismatch:
            return "DimMismatch";
        case Error::CoreServicesUnavailable:
            return "CoreServicesUnavailable";
        case Error::MissingSymbol:
            return "MissingSymbol";
        case Error::FileNotFound:
            return "FileNotFound";
        case Error::NotFound:
            return "NotFound";
        case Error::NotDir:
            return "NotDir";
        case Error::Unavailable:
            return "Unavailable";
        case Error::ShuttingDown:
            return "ShuttingDown";
        case Error::BadQuery:
            return "BadQuery";
        case Error::BadPattern:
            return "BadPattern";
        case Error::NoSpaceLeft:
            return "NoSpaceLeft";
        case Error::IoError:
            return "IoError";
        case Error::SqliteOpen:
            return "SqliteOpen";
        case Error::SqlitePrepare:
            return "SqlitePrepare";
        case Error::SqliteStep:
            return "SqliteStep";
        case Error::Unexpected:
            return "Unexpected";
        case Error::SystemResources:
            return "SystemResources";
        case Error::FileTooBig:
            return "FileTooBig";
        case Error::SqliteExec:
            return "SqliteExec";
        case Error::SqliteBind:
            return "SqliteBind";
        case Error::IsDir:
            return "IsDir";
        case Error::EndOfStream:
            return "EndOfStream";
        case Error::CorruptTags:
            return "CorruptTags";
        case Error::InotifyUnavailable:
            return "InotifyUnavailable";
        case Error::TooManyEngines:
            return "TooManyEngines";
        case Error::PermissionDenied:
            return "PermissionDenied";
        case Error::MappingAlreadyExists:
            return "MappingAlreadyExists";
        case Error::MemoryMappingNotSupported:
            return "MemoryMappingNotSupported";
        case Error::SystemFdQuotaExceeded:
            return "SystemFdQuotaExceeded";
        case Error::ProcessFdQuotaExceeded:
            return "ProcessFdQuotaExceeded";
        case Error::LockedMemoryLimitExceeded:
            return "LockedMemoryLimitExceeded";
        case Error::TimerUnsupported:
            return "TimerUnsupported";
        case Error::UnexpectedToken:
            return "UnexpectedToken";
        case Error::DuplicateField:
            return "DuplicateField";
        case Error::MissingField:
            return "MissingField";
        case Error::InvalidNumber:
            return "InvalidNumber";
        case Error::Overflow:
            return "Overflow";
        case Error::SyntaxError:
            return "SyntaxError";
        case Error::UnexpectedEndOfInput:
            return "UnexpectedEndOfInput";
        case Error::NoIndex:
            return "NoIndex";
        case Error::ParentNotIndexed:
            return "ParentNotIndexed";
        case Error::BadDim:
            return "BadDim";
        case Error::EmptyText:
            return "EmptyText";
        case Error::EmbedFailed:
            return "EmbedFailed";
        case Error::SymLinkLoop:
            return "SymLinkLoop";
        case Error::UnknownField:
            return "UnknownField";
        case Error::StreamTooLong:
            return "StreamTooLong";
        case Error::BrokenPipe:
            return "BrokenPipe";
        case Error::MissingServiceEntry:
            return "MissingServiceEntry";
    }
    // Reached for a value that matches no case, for example an integer cast to Error.
    // Error::Unexpected gives the same text, so the name alone does not tell the two apart.
    return "Unexpected";
}

// Takes the number as an argument and does not read errno itself, so the caller has to pick it up
// before another call overwrites it.
Error errorFromErrno(int err) noexcept {
    switch (err) {
        case ENOMEM:
            return Error::OutOfMemory;
        case EINVAL:
            return Error::InvalidArg;
        // A caller that tolerates a missing file has to compare with FileNotFound; NotFound is a
        // separate code that this function does not return.
        case ENOENT:
            return Error::FileNotFound;
        case ENOTDIR:
            return Error::NotDir;
        case ENAMETOOLONG:
            return Error::NameTooLong;
        // Both refusals become one code; PermissionDenied is a separate enumerator that is not
        // returned here.
        case EACCES:
        case EPERM:
            return Error::AccessDenied;
        case ENOSPC:
        case EDQUOT:
            return Error::NoSpaceLeft;
        // The same number as EAGAIN on Linux, which a non-blocking flock gives when the lock is
        // held elsewhere. Another call that fails with EAGAIN is reported as IndexInUse too.
        case EWOULDBLOCK:
            return Error::IndexInUse;
        case EIO:
            return Error::IoError;
        case EISDIR:
            return Error::IsDir;
        // An open with O_NOFOLLOW also fails with ELOOP when the name is a symbolic link, so this
        // code does not prove a loop.
        case ELOOP:
            return Error::SymLinkLoop;
        case EPIPE:
            return Error::BrokenPipe;
        // EMFILE, ENFILE and 0 land here too, so the result does not say which number came in.
        default:
            return Error::Unexpected;
    }
}

}  // namespace tarnix
