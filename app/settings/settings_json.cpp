#include "settings/settings_json.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

namespace tarnix::settings {

namespace {

using json = nlohmann::json;

// Thrown inside the decoder only, caught by decodeSettings.
struct Failure {
    std::string message;
};

std::string typeName(const json& v) {
    if (v.is_number_float()) return "a fractional number";
    if (v.is_number()) return "an integer";
    return v.type_name();
}

[[noreturn]] void fail(const std::string& path, const std::string& what) {
    throw Failure{path + ": " + what};
}

[[noreturn]] void wrongType(const std::string& path, const char* expected, const json& v) {
    fail(path, std::string("expected ") + expected + ", found " + typeName(v));
}

std::string join(const std::string& path, std::string_view key) {
    return path.empty() ? std::string(key) : path + "." + std::string(key);
}

// A whole number that fits [lo, hi]; an integral JSON fraction such as 50.0
// counts, as the platform's decoders read it.
template <class Int>
Int readInteger(const json& v, const std::string& path, const char* expected) {
    constexpr auto lo = std::numeric_limits<Int>::min();
    constexpr auto hi = std::numeric_limits<Int>::max();
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(hi)) return static_cast<Int>(u);
    } else if (v.is_number_integer()) {
        auto i = v.get<std::int64_t>();
        if (i >= static_cast<std::int64_t>(lo) &&
            (i < 0 || static_cast<std::uint64_t>(i) <= static_cast<std::uint64_t>(hi)))
            return static_cast<Int>(i);
    } else if (v.is_number_float()) {
        double d = v.get<double>();
        // hi + 1 is a power of two, so the bound is exact in a double.
        if (std::isfinite(d) && std::trunc(d) == d && d >= static_cast<double>(lo) &&
            d < static_cast<double>(hi) + 1.0)
            return static_cast<Int>(d);
    } else {
        wrongType(path, expected, v);
    }
    fail(path, std::string("number does not fit ") + expected);
}

std::int64_t readInt64(const json& v, const std::string& path) {
    return readInteger<std::int64_t>(v, path, "a signed 64-bit integer");
}
std::uint32_t readUInt32(const json& v, const std::string& path) {
    return readInteger<std::uint32_t>(v, path, "an unsigned 32-bit integer");
}
double readDouble(const json& v, const std::string& path) {
    if (!v.is_number()) wrongType(path, "a number", v);
    return v.get<double>();
}
bool readBool(const json& v, const std::string& path) {
    if (!v.is_boolean()) wrongType(path, "a Boolean", v);
    return v.get<bool>();
}
std::string readString(const json& v, const std::string& path) {
    if (!v.is_string()) wrongType(path, "a string", v);
    return v.get<std::string>();
}
const json& readObject(const json& v, const std::string& path) {
    if (!v.is_object()) wrongType(path, "an object", v);
    return v;
}

template <class T, class F>
std::vector<T> readList(const json& v, const std::string& path, F element) {
    if (!v.is_array()) wrongType(path, "an array", v);
    std::vector<T> out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i)
        out.push_back(element(v[i], path + "[" + std::to_string(i) + "]"));
    return out;
}
std::vector<std::string> readStrings(const json& v, const std::string& path) {
    return readList<std::string>(v, path, readString);
}

// The value under `key` when it is present and not null.
const json* optionalMember(const json& obj, std::string_view key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return nullptr;
    return &*it;
}

// The value under `key`, which a nested record requires (null counts as missing).
const json& requiredMember(const json& obj, std::string_view key, const std::string& path) {
    auto it = obj.find(key);
    if (it == obj.end()) fail(join(path, key), "key not found");
    if (it->is_null()) fail(join(path, key), "expected a value, found null");
    return *it;
}

// Assigns the decoded value when the key is present and not null.
template <class T, class F>
void readOptional(const json& obj, std::string_view key, const std::string& path, T& field,
                  F read) {
    if (const json* v = optionalMember(obj, key)) field = read(*v, join(path, key));
}

Settings::Hotkey readHotkey(const json& v, const std::string& path) {
    const json& o = readObject(v, path);
    Settings::Hotkey h;
    h.keyCode = readUInt32(requiredMember(o, "keyCode", path), join(path, "keyCode"));
    h.modifierMask =
        readUInt32(requiredMember(o, "carbonModifiers", path), join(path, "carbonModifiers"));
    return h;
}

Settings::Panel readPanel(const json& v, const std::string& path) {
    const json& o = readObject(v, path);
    Settings::Panel p;
    p.width = readDouble(requiredMember(o, "width", path), join(path, "width"));
    p.height = readDouble(requiredMember(o, "height", path), join(path, "height"));
    return p;
}

Settings::Root readRoot(const json& v, const std::string& path) {
    const json& o = readObject(v, path);
    Settings::Root r;
    r.id = readString(requiredMember(o, "id", path), join(path, "id"));
    r.path = readString(requiredMember(o, "path", path), join(path, "path"));
    r.enabled = readBool(requiredMember(o, "enabled", path), join(path, "enabled"));
    r.isDefaultHome =
        readBool(requiredMember(o, "isDefaultHome", path), join(path, "isDefaultHome"));
    if (const json* k = optionalMember(o, "bookmarkKey"))
        r.bookmarkKey = readString(*k, join(path, "bookmarkKey"));
    return r;
}

Settings::NamedScope readScope(const json& v, const std::string& path) {
    const json& o = readObject(v, path);
    return {readString(requiredMember(o, "name", path), join(path, "name")),
            readString(requiredMember(o, "path", path), join(path, "path"))};
}

Settings::Preview readPreview(const json& v, const std::string& path) {
    const json& o = readObject(v, path);
    Settings::Preview p;
    p.debounceMs = readInt64(requiredMember(o, "debounceMs", path), join(path, "debounceMs"));
    p.syntaxThemeLight =
        readString(requiredMember(o, "syntaxThemeLight", path), join(path, "syntaxThemeLight"));
    p.syntaxThemeDark =
        readString(requiredMember(o, "syntaxThemeDark", path), join(path, "syntaxThemeDark"));
    return p;
}

Snippet readSnippet(const json& v, const std::string& path) {
    const json& o = readObject(v, path);
    Snippet s;
    std::string idPath = join(path, "id");
    auto id = Uuid::parse(readString(requiredMember(o, "id", path), idPath));
    if (!id) fail(idPath, "not a UUID");
    s.id = *id;
    s.keyword = readString(requiredMember(o, "keyword", path), join(path, "keyword"));
    s.expansion = readString(requiredMember(o, "expansion", path), join(path, "expansion"));
    if (const json* t = optionalMember(o, "title")) s.title = readString(*t, join(path, "title"));
    return s;
}

AssistSettings readAssist(const json& v, const std::string& path) {
    const json& o = readObject(v, path);
    AssistSettings a;
    // Mode and runtime fall back quietly instead of failing the file.
    if (const json* m = optionalMember(o, "mode"); m && m->is_string())
        a.mode = assistModeFromRaw(m->get_ref<const std::string&>());
    if (const json* r = optionalMember(o, "localRuntime"); r && r->is_string())
        if (auto rt = localRuntimeFromRaw(r->get_ref<const std::string&>())) a.localRuntime = *rt;
    readOptional(o, "ollamaURL", path, a.ollamaURL, readString);
    readOptional(o, "ollamaModel", path, a.ollamaModel, readString);
    readOptional(o, "openAICompatibleURL", path, a.openAICompatibleURL, readString);
    readOptional(o, "openAICompatibleModel", path, a.openAICompatibleModel, readString);
    readOptional(o, "openAICompatibleImages", path, a.openAICompatibleImages, readBool);
    readOptional(o, "localContextTokens", path, a.localContextTokens, readInt64);
    readOptional(o, "cloudProvider", path, a.cloudProvider, readString);
    readOptional(o, "cloudModel", path, a.cloudModel, readString);
    readOptional(o, "cloudEffort", path, a.cloudEffort, readString);
    return a;
}

Settings readSettings(const json& top) {
    if (!top.is_object()) wrongType("top level", "an object", top);
    const std::string p;
    Settings s;
    readOptional(top, "version", p, s.version, readInt64);
    readOptional(top, "hotkey", p, s.hotkey, readHotkey);
    readOptional(top, "panel", p, s.panel, readPanel);
    readOptional(top, "maxResults", p, s.maxResults, readInt64);
    readOptional(top, "showFolders", p, s.showFolders, readBool);
    // Layouts before 3 indexed the applications without a switch for it.
    s.indexApplications = s.version < Settings::kCurrentVersion;
    readOptional(top, "indexApplications", p, s.indexApplications, readBool);
    readOptional(top, "indexHiddenFiles", p, s.indexHiddenFiles, readBool);
    readOptional(top, "indexEntireDisk", p, s.indexEntireDisk, readBool);
    readOptional(top, "indexContent", p, s.indexContent, readBool);
    readOptional(top, "indexSemantic", p, s.indexSemantic, readBool);
    readOptional(top, "keepOfflineVolumes", p, s.keepOfflineVolumes, readBool);
    readOptional(top, "useAccessibilityContext", p, s.useAccessibilityContext, readBool);
    readOptional(top, "launchAtLogin", p, s.launchAtLogin, readBool);
    readOptional(top, "roots", p, s.roots, [](const json& v, const std::string& path) {
        return readList<Settings::Root>(v, path, readRoot);
    });
    readOptional(top, "excludeNames", p, s.excludeNames, readStrings);
    readOptional(top, "excludePaths", p, s.excludePaths, readStrings);
    readOptional(top, "includeExtensions", p, s.includeExtensions, readStrings);
    readOptional(top, "excludeExtensions", p, s.excludeExtensions, readStrings);
    readOptional(top, "sourceExtensionsMigrated", p, s.sourceExtensionsMigrated, readBool);
    readOptional(top, "photoExtensionsMigrated", p, s.photoExtensionsMigrated, readBool);
    if (const json* v = optionalMember(top, "ignoreFilePath"))
        s.ignoreFilePath = readString(*v, "ignoreFilePath");
    readOptional(top, "scopes", p, s.scopes, [](const json& v, const std::string& path) {
        return readList<Settings::NamedScope>(v, path, readScope);
    });
    readOptional(top, "preview", p, s.preview, readPreview);
    readOptional(top, "clipboardHistory", p, s.clipboardHistory, readBool);
    readOptional(top, "snippets", p, s.snippets, [](const json& v, const std::string& path) {
        return readList<Snippet>(v, path, readSnippet);
    });
    readOptional(top, "enabledPlugins", p, s.enabledPlugins, readStrings);
    readOptional(top, "suggestions", p, s.suggestions, readBool);
    readOptional(top, "showRecents", p, s.showRecents, readBool);
    readOptional(top, "historySidebar", p, s.historySidebar, readBool);
    readOptional(top, "overlayPinned", p, s.overlayPinned, readBool);
    readOptional(top, "assist", p, s.assist, readAssist);
    return s;
}

json writeRoot(const Settings::Root& r) {
    json o = {
        {"id", r.id}, {"path", r.path}, {"enabled", r.enabled}, {"isDefaultHome", r.isDefaultHome}};
    if (r.bookmarkKey) o["bookmarkKey"] = *r.bookmarkKey;
    return o;
}

json writeSnippet(const Snippet& s) {
    json o = {{"id", s.id.text()}, {"keyword", s.keyword}, {"expansion", s.expansion}};
    if (s.title) o["title"] = *s.title;
    return o;
}

json writeAssist(const AssistSettings& a) {
    json o = {
        {"localRuntime", rawValue(a.localRuntime)},
        {"ollamaURL", a.ollamaURL},
        {"ollamaModel", a.ollamaModel},
        {"openAICompatibleURL", a.openAICompatibleURL},
        {"openAICompatibleModel", a.openAICompatibleModel},
        {"openAICompatibleImages", a.openAICompatibleImages},
        {"localContextTokens", a.localContextTokens},
        {"cloudProvider", a.cloudProvider},
        {"cloudModel", a.cloudModel},
        {"cloudEffort", a.cloudEffort},
    };
    if (a.mode) o["mode"] = rawValue(*a.mode);
    return o;
}

template <class T, class F>
json writeList(const std::vector<T>& list, F write) {
    json a = json::array();
    for (const T& e : list) a.push_back(write(e));
    return a;
}

}  // namespace

DecodeResult decodeSettings(std::string_view text) {
    json top = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (top.is_discarded()) return {std::nullopt, "the data is not valid JSON"};
    try {
        return {readSettings(top), {}};
    } catch (const Failure& f) {
        return {std::nullopt, f.message};
    }
}

std::string encodeSettings(const Settings& s) {
    // nlohmann's object keeps its keys in a std::map, so every object comes out sorted.
    json o = {
        {"version", s.version},
        {"hotkey", {{"keyCode", s.hotkey.keyCode}, {"carbonModifiers", s.hotkey.modifierMask}}},
        {"panel", {{"width", s.panel.width}, {"height", s.panel.height}}},
        {"maxResults", s.maxResults},
        {"showFolders", s.showFolders},
        {"indexApplications", s.indexApplications},
        {"indexHiddenFiles", s.indexHiddenFiles},
        {"indexEntireDisk", s.indexEntireDisk},
        {"indexContent", s.indexContent},
        {"indexSemantic", s.indexSemantic},
        {"keepOfflineVolumes", s.keepOfflineVolumes},
        {"useAccessibilityContext", s.useAccessibilityContext},
        {"launchAtLogin", s.launchAtLogin},
        {"roots", writeList(s.roots, writeRoot)},
        {"excludeNames", s.excludeNames},
        {"excludePaths", s.excludePaths},
        {"includeExtensions", s.includeExtensions},
        {"excludeExtensions", s.excludeExtensions},
        {"sourceExtensionsMigrated", s.sourceExtensionsMigrated},
        {"photoExtensionsMigrated", s.photoExtensionsMigrated},
        {"scopes", writeList(s.scopes,
                             [](const Settings::NamedScope& n) {
                                 return json{{"name", n.name}, {"path", n.path}};
                             })},
        {"preview",
         {{"debounceMs", s.preview.debounceMs},
          {"syntaxThemeLight", s.preview.syntaxThemeLight},
          {"syntaxThemeDark", s.preview.syntaxThemeDark}}},
        {"clipboardHistory", s.clipboardHistory},
        {"snippets", writeList(s.snippets, writeSnippet)},
        {"enabledPlugins", s.enabledPlugins},
        {"suggestions", s.suggestions},
        {"showRecents", s.showRecents},
        {"historySidebar", s.historySidebar},
        {"overlayPinned", s.overlayPinned},
        {"assist", writeAssist(s.assist)},
    };
    if (s.ignoreFilePath) o["ignoreFilePath"] = *s.ignoreFilePath;
    return o.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace tarnix::settings
