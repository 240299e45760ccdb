/*
 * Turns the policy text into a Policy without building a JSON tree, and answers path questions
 * against the result. The parser calls Reader once per token; key() records which field comes
 * next, and the value callbacks accept only the token type that field takes. The first violation
 * is kept and stops the parse, and parsePolicy returns either that error or the finished policy.
 * contentAdmits then works on the policy alone and changes nothing.
 */
#include "helper/policy.h"

#include <nlohmann/json.hpp>

#include <array>
#include <new>

#include "core/fsutil.h"

namespace tarnix::helper {
namespace {

using Json = nlohmann::json;

// The order must match kKeys, because key() casts an index in that table to a Field. kFields is
// both the number of keys and the mark for "no value expected".
enum Field : unsigned {
    Roots,
    Bookmarks,
    ExcludeNames,
    ExcludePaths,
    IncludeExts,
    ExcludeExts,
    IndexHidden,
    IgnoreFile,
    ContentRoots,
    ContentExclude,
    kFields
};

constexpr std::array<std::string_view, kFields> kKeys = {
    "roots",        "bookmarks",          "exclude_names", "exclude_paths", "include_exts",
    "exclude_exts", "index_hidden_files", "ignore_file",   "content_roots", "content_exclude",
};

// Follows the SAX events with exact token types:
//   depth 0  before the object      depth 1  inside it
//   depth 2  inside an array value (strings only)
class Reader final : public nlohmann::json_sax<Json> {
  public:
    explicit Reader(std::size_t textSize) : size_(textSize) {}

    Policy policy;
    Error error = Error::SyntaxError;
    bool failed = false;

    // Only two keys take null, and both leave their optional unset. For content_roots that means
    // no restriction, unlike an empty list.
    bool null() override {
        if (depth_ != 1) return fail(Error::UnexpectedToken);
        if (field_ == IgnoreFile) return done(), true;
        if (field_ == ContentRoots) return done(), true;
        return fail(Error::UnexpectedToken);
    }
    bool boolean(bool v) override {
        if (depth_ != 1 || field_ != IndexHidden) return fail(Error::UnexpectedToken);
        policy.index_hidden_files = v;
        done();
        return true;
    }
    bool number_integer(number_integer_t) override { return fail(Error::UnexpectedToken); }
    bool number_unsigned(number_unsigned_t) override { return fail(Error::UnexpectedToken); }
    bool number_float(number_float_t, const string_t&) override {
        return fail(Error::UnexpectedToken);
    }
    bool binary(binary_t&) override { return fail(Error::UnexpectedToken); }
    bool string(string_t& v) override {
        // Inside an array the target was already chosen by start_array, so the field is not looked
        // at again.
        if (depth_ == 2) {
            list_->push_back(std::move(v));
            return true;
        }
        if (depth_ == 1 && field_ == IgnoreFile) {
            policy.ignore_file = std::move(v);
            done();
            return true;
        }
        return fail(Error::UnexpectedToken);
    }
    bool start_object(std::size_t) override {
        // Refuses nested objects and objects inside arrays; only the outermost one is accepted.
        if (depth_ != 0 || closed_) return fail(Error::UnexpectedToken);
        depth_ = 1;
        return true;
    }
    bool key(string_t& k) override {
        for (unsigned i = 0; i < kFields; ++i) {
            if (kKeys[i] != k) continue;
            // One bit per key: ignore_file has index 7, so its first use sets bit 128 in seen_,
            // and a second finds it set, even if the first value was null.
            if (seen_ & (1u << i)) return fail(Error::DuplicateField);
            seen_ |= 1u << i;
            field_ = static_cast<Field>(i);
            return true;
        }
        return fail(Error::UnknownField);
    }
    bool end_object() override {
        depth_ = 0;
        closed_ = true;
        return true;
    }
    bool start_array(std::size_t) override {
        if (depth_ != 1) return fail(Error::UnexpectedToken);
        // Picked once per array. Nested arrays never get here, as depth_ is then 2, and the
        // pointer stays valid because Policy's members do not move during the parse.
        list_ = listFor(field_);
        if (list_ == nullptr) return fail(Error::UnexpectedToken);
        depth_ = 2;
        return true;
    }
    bool end_array() override {
        depth_ = 1;
        done();
        return true;
    }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception&) override {
        // Keeps an error a callback has already recorded. For the text "{" the size is 1 and the
        // parser fails at position 2, so the text counts as cut off.
        if (failed) return false;
        failed = true;
        // A position past the text: it ended before the value was complete.
        error = position > size_ ? Error::UnexpectedEndOfInput : Error::SyntaxError;
        return false;
    }

  private:
    // Returning false makes the parser stop, so callers can return this result directly.
    bool fail(Error e) {
        if (!failed) {
            failed = true;
            error = e;
        }
        return false;
    }
    void done() noexcept { field_ = kFields; }

    std::vector<std::string>* listFor(Field f) {
        switch (f) {
            case Roots:
                return &policy.roots;
            case Bookmarks:
                return &policy.bookmarks;
            case ExcludeNames:
                return &policy.exclude_names;
            case ExcludePaths:
                return &policy.exclude_paths;
            case IncludeExts:
                return &policy.include_exts;
            case ExcludeExts:
                return &policy.exclude_exts;
            case ContentRoots:
                // Creating the list as soon as the array opens is what makes [] differ from null:
                // an empty list then admits no path.
                policy.content_roots.emplace();
                return &*policy.content_roots;
            case ContentExclude:
                return &policy.content_exclude;
            // The fields that hold a flag or a single string have no list, so an array given for
            // them is refused.
            default:
                return nullptr;
        }
    }

    std::size_t size_;
    // These members follow the parser's place in the text: nesting depth, keys seen, whether the
    // object has closed, and the field and list awaiting values.
    unsigned depth_ = 0;
    unsigned seen_ = 0;
    bool closed_ = false;
    Field field_ = kFields;
    std::vector<std::string>* list_ = nullptr;
};

}  // namespace

Result<Policy> parsePolicy(std::string_view text) {
    try {
        Reader r(text.size());
        const bool ok = Json::sax_parse(text.begin(), text.end(), &r, Json::input_format_t::json,
                                        /*strict=*/true, /*ignore_comments=*/false);
        // A refusal without a recorded error still counts as a syntax error, so a half-filled
        // policy is never returned.
        if (!ok || r.failed) return r.failed ? r.error : Error::SyntaxError;
        return std::move(r.policy);
    } catch (const std::bad_alloc&) {
        // Has to come before the std::exception handler, which would otherwise catch it and report
        // lack of memory as bad syntax.
        return Error::OutOfMemory;
    } catch (const std::exception&) {
        return Error::SyntaxError;
    }
}

bool pathIsUnder(std::string_view path, std::string_view root) noexcept {
    return pathWithin(trimSlashes(path), trimSlashes(root));
}

// Exclusions win over roots. With root "/a" and exclusion "/a/b", "/a/c" is admitted and "/a/b/c"
// is not. Without content_roots the first test is skipped, while an empty list leaves inside false
// and refuses every path.
bool contentAdmits(const Policy& policy, std::string_view path) noexcept {
    if (policy.content_roots) {
        bool inside = false;
        for (const std::string& root : *policy.content_roots) {
            if (pathIsUnder(path, root)) {
                inside = true;
                break;
            }
        }
        if (!inside) return false;
    }
    for (const std::string& ex : policy.content_exclude)
        if (pathIsUnder(path, ex)) return false;
    return true;
}

}  // namespace tarnix::helper
