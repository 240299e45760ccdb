#include "json/json_reader.h"

#include <simdjson.h>

#include <string>
#include <utility>

namespace tarnix::json {

namespace ondemand = simdjson::ondemand;

struct JsonReader::State {
    // The walk refuses a value past kMaxDepth before entering it, but a value
    // at kMaxDepth sits one level below the document itself: the parser must
    // hold one level more than the limit (simdjson asserts it in its checked
    // builds). The first text's size replaces the capacity given here; if
    // even this allocation failed, read() refuses every text.
    State() {
        if (parser.allocate(4096, JsonReader::kMaxDepth + 1) != simdjson::SUCCESS) return;
    }
    ondemand::parser parser;
    // The text, then the padding simdjson reads past its end (blanks).
    std::string padded;
};

namespace {

// One text's values handed on in document order. The parser checks each
// value only as it is read, so every value is read, none skipped: what the
// walk does not read is not checked.
class Walk {
  public:
    explicit Walk(JsonReader::Events& events) : events_(events) {}

    bool document(ondemand::document& doc) {
        ondemand::json_type type{};
        if (doc.type().get(type) != simdjson::SUCCESS) return false;
        const bool read = type == ondemand::json_type::object  ? object(doc.get_object(), 0)
                          : type == ondemand::json_type::array ? array(doc.get_array(), 0)
                                                               : scalar(doc, type);
        // Nothing may follow the text's value but blanks.
        return read && doc.current_location().error() == simdjson::OUT_OF_BOUNDS;
    }

  private:
    bool value(ondemand::value value, std::size_t depth) {
        ondemand::json_type type{};
        if (value.type().get(type) != simdjson::SUCCESS) return false;
        if (type == ondemand::json_type::object) return object(value.get_object(), depth);
        if (type == ondemand::json_type::array) return array(value.get_array(), depth);
        return scalar(value, type);
    }

    // `depth`: the objects and arrays around this one.
    bool object(simdjson::simdjson_result<ondemand::object> result, std::size_t depth) {
        ondemand::object members;
        if (depth == JsonReader::kMaxDepth || std::move(result).get(members) != simdjson::SUCCESS ||
            !events_.startObject())
            return false;
        for (auto each : members) {
            ondemand::field member;
            std::string_view name;
            if (std::move(each).get(member) != simdjson::SUCCESS ||
                member.unescaped_key().get(name) != simdjson::SUCCESS || !events_.key(name) ||
                !value(member.value(), depth + 1))
                return false;
        }
        return events_.endObject();
    }

    bool array(simdjson::simdjson_result<ondemand::array> result, std::size_t depth) {
        ondemand::array elements;
        if (depth == JsonReader::kMaxDepth ||
            std::move(result).get(elements) != simdjson::SUCCESS || !events_.startArray())
            return false;
        for (auto each : elements) {
            ondemand::value element;
            if (std::move(each).get(element) != simdjson::SUCCESS || !value(element, depth + 1))
                return false;
        }
        return events_.endArray();
    }

    // A value that is no object or array (`Value`: a value inside one, or
    // the document itself).
    template <class Value>
    bool scalar(Value& value, ondemand::json_type type) {
        switch (type) {
            case ondemand::json_type::number:
                return number(value);
            case ondemand::json_type::string: {
                std::string_view text;
                return value.get_string().get(text) == simdjson::SUCCESS && events_.string(text);
            }
            case ondemand::json_type::boolean: {
                bool flag = false;
                return value.get_bool().get(flag) == simdjson::SUCCESS && events_.boolean(flag);
            }
            case ondemand::json_type::null: {
                bool null = false;
                return value.is_null().get(null) == simdjson::SUCCESS && null && events_.null();
            }
            default:
                return false;
        }
    }

    template <class Value>
    bool number(Value& value) {
        // The sign is read from the token before the number is.
        const bool negative = value.is_negative();
        ondemand::number_type type{};
        if (value.get_number_type().get(type) != simdjson::SUCCESS) return false;
        // Each kind through its own reading: the reading of any number
        // (`get_number`) gives 0 for a fraction of more than 19 digits.
        if (type == ondemand::number_type::signed_integer) {
            std::int64_t integer = 0;
            if (value.get_int64().get(integer) == simdjson::SUCCESS)
                return negative ? events_.integer(integer)
                                : events_.natural(static_cast<std::uint64_t>(integer));
        } else if (type == ondemand::number_type::unsigned_integer) {
            std::uint64_t natural = 0;
            if (value.get_uint64().get(natural) == simdjson::SUCCESS)
                return events_.natural(natural);
        }
        // A fraction, or an integer too long for 64 bits, which nlohmann-json
        // reads as the nearest double; anything that fails here is no number.
        double real = 0;
        return value.get_double().get(real) == simdjson::SUCCESS && events_.real(real);
    }

    JsonReader::Events& events_;
};

}  // namespace

JsonReader::JsonReader() : state_(std::make_unique<State>()) {}

JsonReader::~JsonReader() = default;

bool JsonReader::read(std::string_view text, Events& events) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // as nlohmann-json does
    std::string& padded = state_->padded;
    padded.assign(text);
    padded.append(simdjson::SIMDJSON_PADDING, ' ');
    if (state_->parser.max_depth() <= kMaxDepth) return false;
    ondemand::document doc;
    if (state_->parser.iterate(padded.data(), text.size(), padded.size()).get(doc) !=
        simdjson::SUCCESS)
        return false;
    return Walk(events).document(doc);
}

}  // namespace tarnix::json
