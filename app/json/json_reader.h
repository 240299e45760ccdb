// JsonReader: strict reading of JSON texts through simdjson, for the texts
// read in bulk (the photo caches, a model server's streamed answer), each
// value handed on as it comes instead of built into a document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace tarnix::json {

// Reads JSON texts (RFC 8259) with simdjson's On-Demand parser and hands
// every value to an `Events` handler in document order. It takes what
// nlohmann-json's parser takes and gives the values it gives: a byte-order
// mark is skipped; an integer that fits 64 bits comes as `integer` when
// written with a minus, else as `natural`; any other number as the nearest
// double (a longer integer too), a number beyond a double's range being no
// JSON. Anything else that is not JSON (a stray byte, bad UTF-8, a control
// character or a lone surrogate in a string, trailing text) stops it, and so
// does a handler that refuses an event.
//
// The parser and a padded copy of the text are kept from text to text, so
// one reader for many short texts allocates only when a longer one comes.
// One thread at a time.
class JsonReader {
  public:
    // What a reader hands on; each call answers whether to go on.
    class Events {
      public:
        virtual bool null() = 0;
        virtual bool boolean(bool value) = 0;
        virtual bool integer(std::int64_t value) = 0;
        virtual bool natural(std::uint64_t value) = 0;
        virtual bool real(double value) = 0;
        // `text` is UTF-8 with its escapes read, valid during the call.
        virtual bool string(std::string_view text) = 0;
        virtual bool startObject() = 0;
        // A member's name; its value follows.
        virtual bool key(std::string_view name) = 0;
        virtual bool endObject() = 0;
        virtual bool startArray() = 0;
        virtual bool endArray() = 0;

      protected:
        ~Events() = default;
    };

    // Objects and arrays nested deeper than this are refused (as deep as
    // Qt's reader goes); the walk over them holds one frame per level.
    static constexpr std::size_t kMaxDepth = 1024;

    JsonReader();
    ~JsonReader();
    JsonReader(const JsonReader&) = delete;
    JsonReader& operator=(const JsonReader&) = delete;

    // True when `text` is one JSON text, read to its end with every event
    // taken.
    bool read(std::string_view text, Events& events);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tarnix::json
