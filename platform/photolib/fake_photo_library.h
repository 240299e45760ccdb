// A photo library held in memory for the tests of its users: the photos in
// the order given (the fake sorts them as the library would), the albums
// with their photo ids, pictures by id, and a switch that makes it unreadable.
#pragma once

#include <algorithm>
#include <map>
#include <set>

#include "platform/photolib/photo_library.h"

namespace tarnix::platform::photolib {

// Tests fill the public members directly and read the recorded calls back from them. Readers work
// on the live members, so a change made after open() shows in the next call of a reader already
// handed out.
class FakePhotoLibrary final : public PhotoLibrary {
  public:
    struct Album {
        LibraryAlbum album;
        std::set<std::int64_t> photos;
    };

    std::vector<LibraryPhoto> photos;  // the visible ones
    std::vector<Album> albums;
    std::map<std::int64_t, std::string> pictures;  // cached picture files by photo id
    // One size stands for all pictures: with 360, a request for side 360 is answered and one for
    // 361 gets none.
    int pictureSide = 360;
    bool present = true;
    std::string failure;  // not empty: the library cannot be opened
    // Counts attempts, including those that give no reader.
    mutable int opens = 0;
    std::vector<LibraryFetch> fetches;  // every fetch asked, in order
    // Runs parallel to `fetches`: the entry at an index belongs to the fetch at the same index.
    std::vector<int> delivered;         // photos handed out by each fetch

    bool exists() const override { return present; }
    // An absent library gives neither reader nor error; a failing one gives the error alone.
    // Absence is tested first, so `failure` has no effect while `present` is false.
    Opened open() override {
        ++opens;
        if (!present) return {};
        if (!failure.empty()) return {nullptr, failure};
        return {std::make_unique<Reader>(*this), {}};
    }
    std::optional<std::string> cachedPicture(std::int64_t id, int side) const override {
        const auto it = pictures.find(id);
        if (it == pictures.end() || side > pictureSide) return std::nullopt;
        return it->second;
    }

  private:
    static std::optional<std::int64_t> date(const LibraryPhoto& p) {
        return p.exposureTime ? p.exposureTime : p.fileTime;
    }

    // Holds a reference to the library, which must therefore outlive its readers.
    class Reader final : public PhotoLibraryReader {
      public:
        explicit Reader(FakePhotoLibrary& library) : library_(library) {}
        bool photos(const LibraryFetch& fetch,
                    const std::function<bool(const LibraryPhoto&)>& take) override {
            library_.fetches.push_back(fetch);
            int& handed = library_.delivered.emplace_back(0);
            // Sorting a copy leaves the order the test gave untouched.
            std::vector<LibraryPhoto> sorted = library_.photos;
            // Dated photos come before undated ones, later dates first, and equal dates by higher
            // id. Ids 1 to 4 dated 100, 200, none and 200 come out as 4, 2, 1, 3.
            std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
                const auto da = date(a), db = date(b);
                if (da.has_value() != db.has_value()) return da.has_value();
                if (da != db) return *da > *db;
                return a.id > b.id;
            });
            for (const LibraryPhoto& p : sorted) {
                const auto d = date(p);
                // Either bound drops undated photos. From 100 until 200 keeps a photo dated 100
                // and drops one dated 200.
                if (fetch.from && (!d || *d < *fetch.from)) continue;
                if (fetch.until && (!d || *d >= *fetch.until)) continue;
                if (fetch.flaggedOnly && !p.flagged) continue;
                if (fetch.album && !inAlbum(*fetch.album, p.id)) continue;
                if (!fetch.namePrefixes.empty() && !named(p.path, fetch.namePrefixes)) continue;
                // Counted before the call, so the photo at which `take` stops the fetch is
                // included.
                ++handed;
                if (!take(p)) break;
            }
            return true;
        }
        std::optional<std::vector<LibraryAlbum>> albums() override {
            std::vector<LibraryAlbum> out;
            for (const Album& a : library_.albums) out.push_back(a.album);
            return out;
        }
        std::optional<LibraryPhoto> photo(std::int64_t id) override {
            for (const LibraryPhoto& p : library_.photos)
                if (p.id == id) return p;
            return std::nullopt;
        }
        std::string error() const override { return {}; }

      private:
        static bool named(const std::string& path, const std::vector<std::string>& prefixes) {
            // Only the path is lowered; prefixes are compared as they come, in lower case. The
            // slash ties a match to the start of a component: "img_" matches "/Pics/IMG_1.jpg" but
            // not "/Pics/my_img_1.jpg".
            std::string lower = path;
            for (char& c : lower)
                if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            for (const std::string& prefix : prefixes)
                if (lower.find("/" + prefix) != std::string::npos) return true;
            return false;
        }
        bool inAlbum(const LibraryAlbum& album, std::int64_t id) const {
            // Albums are equal only when kind, id and title all agree, so an event and a tag
            // sharing an id stay apart. An album not in the list holds no photos.
            for (const Album& a : library_.albums)
                if (a.album == album) return a.photos.contains(id);
            return false;
        }
        FakePhotoLibrary& library_;
    };
};

}  // namespace tarnix::platform::photolib
