/*
 * Converts settings between JSON text and the Settings record. Decoding takes two stages: a SAX
 * handler builds a tree that survives a break in the text, then a Reader walks that tree and
 * assigns field after field. A value that does not read throws Failure, which the nearest field or
 * list catches and turns into a noted problem. The break and these problems end up together in the
 * DecodeResult. Encoding builds one JSON object with the same keys the reader looks up, so a key
 * changed on one side must change on the other.
 */
#include "settings/settings_json.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

namespace tarnix::settings {

namespace {

using json = nlohmann::json;

// Thrown by a reader of one value, caught where that value falls back.
struct Failure {
    std::string message;
};

// The test for a fraction comes first because is_number() is true for fractions too, and
// type_name() says just "number" for both.
std::string typeName(const json& v) {
    if (v.is_number_float()) return "a fractional number";
    if (v.is_number()) return "an integer";
    return v.type_name();
}

[[noreturn]] void fail(const std::string& path, const std::string& what) {
    // Problems start with the key path; the settings store cuts the setting's name out of that
    // prefix.
    throw Failure{path + ": " + what};
}

[[noreturn]] void wrongType(const std::string& path, const char* expected, const json& v) {
    fail(path, std::string("expected ") + expected + ", found " + typeName(v));
}

// The empty path stands for the top level, so "version" gets no leading dot, while "roots[2]" and
// "path" give "roots[2].path".
std::string join(const std::string& path, std::string_view key) {
    return path.empty() ? std::string(key) : path + "." + std::string(key);
}

// A whole number that fits [lo, hi]; an integral JSON fraction such as 50.0
// counts, as the platform's decoders read it.
template <class Int>
Int readInteger(const json& v, const std::string& path, const char* expected) {
    constexpr auto lo = std::numeric_limits<Int>::min();
    constexpr auto hi = std::numeric_limits<Int>::max();
    // Unsigned goes first because is_number_integer() is true for unsigned values as well, and
    // reading one above the signed maximum as int64 would change its value.
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        // A value too large leaves the chain and reaches the fail at the end: 4294967296 does not
        // fit a uint32.
        if (u <= static_cast<std::uint64_t>(hi)) return static_cast<Int>(u);
    } else if (v.is_number_integer()) {
        // The comparison as unsigned is made only once i is known not to be negative; otherwise -1
        // would turn into the largest uint64. For an unsigned Int, lo is 0 and the first test
        // already rejects -1.
        auto i = v.get<std::int64_t>();
        if (i >= static_cast<std::int64_t>(lo) &&
            (i < 0 || static_cast<std::uint64_t>(i) <= static_cast<std::uint64_t>(hi)))
            return static_cast<Int>(i);
    } else if (v.is_number_float()) {
        // 50.0 gives 50, while 50.5 fails the trunc test. The range is checked before the cast
        // because casting a double outside the target's range is undefined. For int64 the upper
        // bound works out as 2^63 and, being exclusive, keeps that value out.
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
    // Integers pass as well, so 640 reads as 640.0.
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
    // The caller gets its own argument back by reference, so the result lives no longer than the
    // tree it points into.
    if (!v.is_object()) wrongType(path, "an object", v);
    return v;
}

// The value under `key` when it is present and not null.
const json* optionalMember(const json& obj, std::string_view key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return nullptr;
    return &*it;
}

// The value under `key`, which a nested record requires (null counts as missing).
const json& requiredMember(const json& obj, std::string_view key, const std::string& path) {
    // Missing and null both throw, with different messages. The throw also leaves the record's
    // reader, so the whole record is given up, not just this member.
    auto it = obj.find(key);
    if (it == obj.end()) fail(join(path, key), "key not found");
    if (it->is_null()) fail(join(path, key), "expected a value, found null");
    return *it;
}

// Reads a record field by field: a field that does not read keeps its
// default and is noted, so that one bad value (or a file cut short) costs
// that value alone, never the folders, snippets and plug-ins beside it.
class Reader {
  public:
    // Entries stand in the order the values were read, nested ones included.
    std::vector<std::string> problems;

    // Assigns the decoded value when the key is present and not null.
    template <class T, class F>
    void field(const json& obj, std::string_view key, const std::string& path, T& out, F read) {
        const json* v = optionalMember(obj, key);
        // Leaving out untouched is how the defaults set by the record's constructor survive.
        if (!v) return;
        try {
            // The assignment happens after read returns, so a record that throws halfway changes
            // nothing: a hotkey without "keyCode" keeps its default modifier mask too.
            out = read(*v, join(path, key));
        } catch (const Failure& f) {
            problems.push_back(f.message);
        }
    }

    // A list whose elements that do not read are left out, each noted.
    template <class T, class F>
    std::vector<T> list(const json& v, const std::string& path, F element) {
        // This throw ends in the enclosing field, so a value that is no list keeps the default
        // list. An empty array, or one whose elements all fail, gives an empty list instead.
        if (!v.is_array()) wrongType(path, "an array", v);
        std::vector<T> out;
        out.reserve(v.size());
        for (std::size_t i = 0; i < v.size(); ++i) {
            try {
                // The index is that of the source array, so it still matches the file after
                // earlier elements were left out.
                out.push_back(element(v[i], path + "[" + std::to_string(i) + "]"));
            } catch (const Failure& f) {
                problems.push_back(f.message);
            }
        }
        return out;
    }
    template <class T, class F>
    void listField(const json& obj, std::string_view key, const std::string& path,
                   std::vector<T>& out, F element) {
        // Capturing by reference works because field runs the reader before it returns.
        field(obj, key, path, out,
              [&](const json& v, const std::string& at) { return list<T>(v, at, element); });
    }
};

// Either key missing or unreadable fails the pair, so a stored key code is never combined with a
// default modifier mask.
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
    // An absent key is fine, but one of the wrong type throws and costs the whole root.
    if (const json* k = optionalMember(o, "bookmarkKey"))
        r.bookmarkKey = readString(*k, join(path, "bookmarkKey"));
    return r;
}

Settings::NamedScope readScope(const json& v, const std::string& path) {
    const json& o = readObject(v, path);
    // Braced initialisers run left to right, so a bad name is reported before a bad path.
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
    // The list that reads the snippets catches this, so a malformed id drops one snippet and keeps
    // the others.
    if (!id) fail(idPath, "not a UUID");
    s.id = *id;
    s.keyword = readString(requiredMember(o, "keyword", path), join(path, "keyword"));
    s.expansion = readString(requiredMember(o, "expansion", path), join(path, "expansion"));
    if (const json* t = optionalMember(o, "title")) s.title = readString(*t, join(path, "title"));
    return s;
}

// Takes the Reader, unlike the other record readers, so that nested fields fall back one by one: a
// bad "ollamaURL" is noted as "assist.ollamaURL" and the rest of the record stays. Only a value
// that is no object fails as a whole.
AssistSettings readAssist(Reader& r, const json& v, const std::string& path) {
    const json& o = readObject(v, path);
    AssistSettings a;
    // Mode and runtime fall back quietly: values of other builds.
    if (const json* m = optionalMember(o, "mode"); m && m->is_string())
        a.mode = assistModeFromRaw(m->get_ref<const std::string&>());
    // An unknown runtime keeps the default, whereas an unknown mode string sets the mode to
    // nullopt. A value that is no string is skipped for both.
    if (const json* rt = optionalMember(o, "localRuntime"); rt && rt->is_string())
        if (auto runtime = localRuntimeFromRaw(rt->get_ref<const std::string&>()))
            a.localRuntime = *runtime;
    r.field(o, "ollamaURL", path, a.ollamaURL, readString);
    r.field(o, "ollamaModel", path, a.ollamaModel, readString);
    r.field(o, "openAICompatibleURL", path, a.openAICompatibleURL, readString);
    r.field(o, "openAICompatibleModel", path, a.openAICompatibleModel, readString);
    r.field(o, "openAICompatibleImages", path, a.openAICompatibleImages, readBool);
    r.field(o, "localContextTokens", path, a.localContextTokens, readInt64);
    r.field(o, "cloudProvider", path, a.cloudProvider, readString);
    r.field(o, "cloudModel", path, a.cloudModel, readString);
    r.field(o, "cloudEffort", path, a.cloudEffort, readString);
    return a;
}

Settings readSettings(Reader& r, const json& top) {
    const std::string p;
    Settings s;
    // The version has to be read first because the fallback of indexApplications is derived from
    // it below.
    r.field(top, "version", p, s.version, readInt64);
    r.field(top, "hotkey", p, s.hotkey, readHotkey);
    r.field(top, "panel", p, s.panel, readPanel);
    r.field(top, "maxResults", p, s.maxResults, readInt64);
    r.field(top, "showFolders", p, s.showFolders, readBool);
    // Layouts before 3 indexed the applications without a switch for it.
    s.indexApplications = s.version < Settings::kCurrentVersion;
    // A stored value replaces the one just derived: an older file without the key ends with true
    // here, and one that holds false keeps false.
    r.field(top, "indexApplications", p, s.indexApplications, readBool);
    r.field(top, "indexHiddenFiles", p, s.indexHiddenFiles, readBool);
    r.field(top, "indexEntireDisk", p, s.indexEntireDisk, readBool);
    r.field(top, "indexContent", p, s.indexContent, readBool);
    r.field(top, "indexSemantic", p, s.indexSemantic, readBool);
    r.field(top, "keepOfflineVolumes", p, s.keepOfflineVolumes, readBool);
    r.field(top, "useAccessibilityContext", p, s.useAccessibilityContext, readBool);
    r.field(top, "launchAtLogin", p, s.launchAtLogin, readBool);
    r.listField(top, "roots", p, s.roots, readRoot);
    r.listField(top, "excludeNames", p, s.excludeNames, readString);
    r.listField(top, "excludePaths", p, s.excludePaths, readString);
    r.listField(top, "includeExtensions", p, s.includeExtensions, readString);
    r.listField(top, "excludeExtensions", p, s.excludeExtensions, readString);
    r.field(top, "sourceExtensionsMigrated", p, s.sourceExtensionsMigrated, readBool);
    r.field(top, "photoExtensionsMigrated", p, s.photoExtensionsMigrated, readBool);
    r.field(top, "ignoreFilePath", p, s.ignoreFilePath,
            [](const json& v, const std::string& at) -> std::optional<std::string> {
                return readString(v, at);
            });
    r.listField(top, "scopes", p, s.scopes, readScope);
    r.field(top, "preview", p, s.preview, readPreview);
    r.field(top, "clipboardHistory", p, s.clipboardHistory, readBool);
    r.listField(top, "snippets", p, s.snippets, readSnippet);
    r.listField(top, "enabledPlugins", p, s.enabledPlugins, readString);
    r.field(top, "suggestions", p, s.suggestions, readBool);
    r.field(top, "showRecents", p, s.showRecents, readBool);
    r.field(top, "historySidebar", p, s.historySidebar, readBool);
    r.field(top, "overlayPinned", p, s.overlayPinned, readBool);
    // The lambda hands the same Reader down, so nested problems join the same list.
    r.field(top, "assist", p, s.assist,
            [&r](const json& v, const std::string& at) { return readAssist(r, v, at); });
    return s;
}

// Builds the document from SAX events and keeps what was complete when the
// text broke off (a file cut short by a crash or a full disk): every value
// delivered up to there stays, in the containers open at that moment.
class PartialDocument final : public nlohmann::json_sax<json> {
  public:
    // Stays null until the first event, so empty text leaves a root that is no object.
    json root;
    std::optional<std::string> brokeOff;  // the parser's message, when it failed

    // The second argument of put marks numbers, the one kind of value whose text can be cut short
    // and still parse.
    bool null() override { return put(json(nullptr), false); }
    bool boolean(bool v) override { return put(json(v), false); }
    bool number_integer(number_integer_t v) override { return put(json(v), true); }
    bool number_unsigned(number_unsigned_t v) override { return put(json(v), true); }
    bool number_float(number_float_t v, const string_t&) override { return put(json(v), true); }
    bool string(string_t& v) override { return put(json(std::move(v)), false); }
    bool binary(binary_t& v) override { return put(json::binary(std::move(v)), false); }
    bool start_object(std::size_t) override { return open(json::object()); }
    bool key(string_t& k) override {
        // Held until the value or container that follows is stored under it.
        key_ = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(json::array()); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& e) override {
        brokeOff = e.what();
        // A number just before the break may be the front of a longer one
        // ("5" of "50"): it is not taken for the value.
        if (lastWasNumber_ && !stack_.empty()) {
            // The number sits in the innermost open container: {"a": 1, "b": 5 loses "b" and keeps
            // "a", and [10, 5 keeps 10. A lone number at the top level has no container and stays,
            // which does no harm because a root that is no object gives no settings.
            json& in = *stack_.back();
            if (in.is_object())
                in.erase(lastKey_);
            else if (in.is_array() && !in.empty())
                in.erase(in.size() - 1);
        }
        // Returning false ends the parse with the tree as it stands.
        return false;
    }

  private:
    // A finished value goes into the innermost open container, or becomes the root when none is
    // open.
    bool put(json v, bool number) {
        lastWasNumber_ = number;
        if (stack_.empty()) {
            root = std::move(v);
            return true;
        }
        json& in = *stack_.back();
        if (in.is_object()) {
            // Remembers where this value went, since key_ may already hold the next key when the
            // break comes.
            lastKey_ = key_;
            // Assignment replaces an earlier value, so {"a": 1, "a": 2} gives 2.
            in[key_] = std::move(v);
        } else {
            in.push_back(std::move(v));
        }
        return true;
    }
    bool open(json container) {
        lastWasNumber_ = false;
        if (stack_.empty()) {
            root = std::move(container);
            stack_.push_back(&root);
            return true;
        }
        json& in = *stack_.back();
        json* child;
        if (in.is_object()) {
            child = &(in[key_] = std::move(container));
        } else {
            in.push_back(std::move(container));
            child = &in.back();
        }
        // Pointers on the stack stay valid because only the innermost container grows: an outer
        // array gets no further element, and so does not reallocate, until the inner one is closed
        // and popped.
        stack_.push_back(child);
        return true;
    }
    bool close() {
        // A closing bracket proves the number before it complete, so a later break must not erase
        // it.
        lastWasNumber_ = false;
        // Only the pointer goes; the container itself stays in the tree under root.
        stack_.pop_back();
        return true;
    }

    // The open containers from the root to the innermost. They point into root, so this object
    // must not be moved or copied during a parse.
    std::vector<json*> stack_;
    std::string key_, lastKey_;
    bool lastWasNumber_ = false;
};

json writeRoot(const Settings::Root& r) {
    // nlohmann turns a braced list of pairs whose first parts are strings into an object.
    json o = {
        {"id", r.id}, {"path", r.path}, {"enabled", r.enabled}, {"isDefaultHome", r.isDefaultHome}};
    // An absent optional writes no key at all, which optionalMember reads back as absent.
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
    // Leaving the key out keeps "not chosen" distinct from both modes.
    if (a.mode) o["mode"] = rawValue(*a.mode);
    return o;
}

template <class T, class F>
json writeList(const std::vector<T>& list, F write) {
    // Starting from an array matters for an empty list: a default json is null, and null in the
    // file would bring back the default list on the next read.
    json a = json::array();
    for (const T& e : list) a.push_back(write(e));
    return a;
}

}  // namespace

DecodeResult decodeSettings(std::string_view text) {
    PartialDocument doc;
    // Strict JSON, as written; a duplicate key takes the last value, as the
    // DOM reader did.
    (void)json::sax_parse(text.begin(), text.end(), &doc, json::input_format_t::json, true, false);
    // The strict parse also reports text after the closing brace; the object before it is complete
    // then and is still read.
    DecodeResult out;
    if (doc.brokeOff)
        out.problems.push_back(text.empty() ? "the file is empty"
                                            : std::string(kNotJson) + ": " + *doc.brokeOff);
    if (!doc.root.is_object()) {
        // After a break the type of the leftover root says nothing useful, so it is named for
        // valid JSON only: [1] gives "top level: expected an object, found array".
        if (!doc.brokeOff)
            out.problems.push_back("top level: expected an object, found " + typeName(doc.root));
    } else {
        // An object that broke off is read like a whole one: what lay beyond the break is simply a
        // missing key and keeps its default.
        Reader reader;
        out.settings = readSettings(reader, doc.root);
        // The break, if there was one, stays ahead of the single fields.
        out.problems.insert(out.problems.end(), reader.problems.begin(), reader.problems.end());
    }
    for (const std::string& p : out.problems) {
        if (!out.error.empty()) out.error += "; ";
        out.error += p;
    }
    return out;
}

// Lists are written even when empty, so a list that was cleared stays cleared instead of returning
// to its default.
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
    // The replace handler keeps dump from throwing on bytes that are not valid UTF-8, as its
    // strict default would. The false before it leaves other non-ASCII characters as they are
    // instead of escaping them.
    return o.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace tarnix::settings
