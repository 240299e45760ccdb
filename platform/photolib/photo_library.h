// The desktop's photo library as this program reads it: the photos a user
// sees in it (never the hidden, rejected, trashed or offline ones), newest
// first, narrowed by date, by the flagged mark and by one album (an event or
// a tag); the albums with their titles; the pictures the library keeps of
// its photos. Reading never changes the library.
//
// A reader is one opening of the library for one search; it may be used
// from any one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnix::platform::photolib {

struct LibraryPhoto {
    std::int64_t id = 0;
    std::string path;        // the original file, as the library records it
    std::string editedPath;  // the edited version the library keeps; empty without one
    std::optional<std::int64_t> exposureTime;  // seconds since 1970 UTC
    std::optional<std::int64_t> fileTime;      // the original's modification time, seconds
    int width = 0;
    int height = 0;
    bool flagged = false;
    bool raw = false;  // stored in the library's RAW format
    bool operator==(const LibraryPhoto&) const = default;
};

struct LibraryAlbum {
    enum class Kind { event, tag };
    Kind kind = Kind::event;
    std::int64_t id = 0;
    std::string title;  // never empty: untitled events are not albums
    bool operator==(const LibraryAlbum&) const = default;
};

struct LibraryFetch {
    // Seconds since 1970 UTC, start inclusive and end exclusive, on the
    // photo's date: its exposure time, else its file's time.
    std::optional<std::int64_t> from;
    std::optional<std::int64_t> until;
    bool flaggedOnly = false;
    std::optional<LibraryAlbum> album;  // only the photos in it
    // Not empty: only photos whose path has a component starting with one
    // of these (ASCII letters in any case), a coarse narrowing done by the
    // library; the caller still checks the file name itself.
    std::vector<std::string> namePrefixes;
};

class PhotoLibraryReader {
  public:
    virtual ~PhotoLibraryReader() = default;
    // The photos of the fetch, newest first by date (undated last, then by
    // id), each handed to `take` until it returns false. False when the
    // library could not be read to the end.
    virtual bool photos(const LibraryFetch& fetch,
                        const std::function<bool(const LibraryPhoto&)>& take) = 0;
    // The titled events, then the tags (a nested tag by its own name), each
    // in the library's order; none when the library could not be read.
    virtual std::optional<std::vector<LibraryAlbum>> albums() = 0;
    // One visible photo; none when there is no such photo or it cannot be read.
    virtual std::optional<LibraryPhoto> photo(std::int64_t id) = 0;
    // Why the last failing call failed, for the log.
    virtual std::string error() const = 0;
};

class PhotoLibrary {
  public:
    struct Opened {
        std::unique_ptr<PhotoLibraryReader> reader;  // none: no library this time
        std::string error;                           // why, when there is a library file
    };
    virtual ~PhotoLibrary() = default;
    // Whether the library's file is there at all.
    virtual bool exists() const = 0;
    virtual Opened open() = 0;
    // The smallest picture the library keeps of the photo whose longer side
    // is at least `side`; none when it keeps none that large.
    virtual std::optional<std::string> cachedPicture(std::int64_t id, int side) const = 0;
};

}  // namespace tarnix::platform::photolib
