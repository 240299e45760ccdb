// The open counts kept in the user defaults, on arbitrary bytes: either the
// stored value itself (the compact JSON the store writes) or a whole
// defaults.ini holding it. The store never crashes on them, keeps at most its
// capacity, and what it keeps, written and read again, gives every path the
// same count and time (to the microsecond). An undecodable value starts empty.
#include <QSettings>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "actions/delayed_call.h"
#include "actions/open_metrics_store.h"
#include "fuzz_qt_app.h"

using tarnix::actions::FakeDelayedCall;
using tarnix::actions::OpenMetricsStore;
using tarnix::fuzz::require;

namespace {

bool near(OpenMetricsStore::Record a, OpenMetricsStore::Record b) {
    const auto apart = a.lastOpen - b.lastOpen;
    return a.opens == b.opens && apart <= std::chrono::microseconds(1) &&
           apart >= -std::chrono::microseconds(1);
}

// The paths the stored JSON names, when it is an object.
std::vector<std::string> storedPaths(const QByteArray& value) {
    const auto doc = nlohmann::json::parse(value.begin(), value.end(), nullptr, false);
    std::vector<std::string> out;
    if (doc.is_object())
        for (const auto& [path, record] : doc.items()) out.push_back(path);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const QString file = tarnix::fuzz::freshSettingsFile();
    const bool wholeFile = data[0] & 1;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    if (wholeFile) tarnix::fuzz::writeFileAt(file.toStdString(), bytes);

    std::vector<std::string> paths;
    {
        QSettings defaults(file, QSettings::IniFormat);
        if (!wholeFile)
            defaults.setValue(
                QString::fromLatin1(OpenMetricsStore::kKey),
                QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
        paths =
            storedPaths(defaults.value(QString::fromLatin1(OpenMetricsStore::kKey)).toByteArray());
        OpenMetricsStore store(defaults, std::make_unique<FakeDelayedCall>());
        require(store.size() <= OpenMetricsStore::kCapacity && store.size() <= paths.size());
        store.flush();
        QSettings reread(file, QSettings::IniFormat);
        OpenMetricsStore again(reread, std::make_unique<FakeDelayedCall>());
        require(again.size() == store.size());
        for (const std::string& path : paths) {
            const auto first = store.recordFor(path);
            const auto second = again.recordFor(path);
            require(first.has_value() == second.has_value());
            if (first) require(near(*first, *second));
        }
    }
    return 0;
}
