// A frame another program of the user hands the running instance, on
// arbitrary bytes: the reader never crashes nor takes more arguments than
// the limit, and what it accepts, written out again, reads back the same.
#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QStringList>

#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "shell/single_instance.h"

using tarnix::fuzz::require;
using tarnix::shell::SingleInstance;
using tarnix::shell::SingleInstanceLimits;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SingleInstanceLimits limits;
    limits.arguments = 16;
    const QByteArray frame(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<QStringList> arguments = SingleInstance::readArguments(frame, limits);
    if (!arguments) return 0;
    require(arguments->size() <= qsizetype(limits.arguments));
    QByteArray again;
    {
        QDataStream out(&again, QIODevice::WriteOnly);
        out << *arguments;
    }
    require(SingleInstance::readArguments(again, limits) == arguments);
    return 0;
}
