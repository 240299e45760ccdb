// A plug-in's output and its manifest on arbitrary bytes. The output of a
// run (any bytes, any status) gives one footer line: never empty, at most 200
// characters, no line break, valid UTF-8, and the failure mark of a failed
// run. A manifest decodes or is refused with a reason, and a decoded one
// keeps its time limit within 1 to 30 seconds.
#include <fuzzer/FuzzedDataProvider.h>

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "launcher/plugins/plugin_manager.h"

using namespace tarnix::launcher;
using tarnix::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    tarnix::platform::BoundedRunResult run;
    run.status = input.ConsumeIntegral<std::uint8_t>() % 4 == 0 ? 0 : input.ConsumeIntegral<int>();
    const std::string name = input.ConsumeRandomLengthString(64);
    const std::string manifest = input.ConsumeRandomLengthString(4096);
    run.output = input.ConsumeRemainingBytesAsString();

    const LauncherOutcome outcome = pluginOutcome(name, run);
    require(outcome.message.has_value());
    if (run.status != 0) require(outcome.failed);
    const std::string& message = *outcome.message;
    if (QString::fromStdString(run.output).trimmed().isEmpty()) {
        require(message == name + (run.status != 0 ? " failed" : " done"));
    } else {
        const QString text = QString::fromStdString(message);
        require(!text.isEmpty() && text.toStdString() == message);
        require(text.toUcs4().size() <= 200);
        for (const char16_t c : {u'\n', u'\r', u'\u2028', u'\u2029', u'\u0085'})
            require(!text.contains(QChar(c)));
    }

    const auto decoded = decodeManifest(manifest);
    if (const auto* error = std::get_if<PluginLoadError>(&decoded)) {
        require(error->kind == PluginLoadError::Kind::badManifest && !error->message().empty());
    } else {
        const auto limit = pluginTimeLimit(std::get<PluginManifest>(decoded).timeout);
        require(limit >= std::chrono::seconds(1) && limit <= std::chrono::seconds(30));
    }
    return 0;
}
